/*
** The driver-setup library of the Access data source. unixODBC's
** SQLConfigDataSource does not write a data source itself: it loads the Setup
** library that odbcinst.ini names for the driver and calls its ConfigDSN. The
** mdbtools driver ships none, so this one writes the user data source with the
** installer's own calls, and adds the key mdbtools reads the file from
** (Database=) beside the standard DBQ=.
**
** Usage (odbcinst.ini):
**     [Microsoft Access Driver (*.mdb)]
**     Driver = /usr/lib/x86_64-linux-gnu/odbc/libmdbodbc.so
**     Setup  = /usr/local/lib/cfconvert/libcfconvert_odbcsetup.so
*/
#include <odbcinst.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pair = std::pair<std::string, std::string>;

std::string trimmed(const std::string &text)
{
    const char *space = " \t";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

/* Splits the installer's list ("k=v\0k=v\0\0") into trimmed keys and their values. */
std::vector<Pair> parseAttributes(LPCSTR attributes)
{
    std::vector<Pair> pairs;
    for (const char *entry = attributes; entry && *entry; entry += std::strlen(entry) + 1) {
        std::string text = entry;
        std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        pairs.emplace_back(trimmed(text.substr(0, equals)), text.substr(equals + 1));
    }
    return pairs;
}

bool sameKey(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND, WORD request, LPCSTR driver,
                                                                         LPCSTR attributes)
{
    std::vector<Pair> pairs = parseAttributes(attributes);
    std::string dsn;
    for (const Pair &pair : pairs) {
        // One data source per request, and no value that could break a line of the file.
        if (sameKey(pair.first, "DSN")) {
            if (!dsn.empty())
                return 0;
            dsn = pair.second;
        }
        if (pair.second.find_first_of("\r\n") != std::string::npos ||
            pair.first.find_first_of("[]\r\n") != std::string::npos)
            return 0;
    }
    if (dsn.empty() || dsn.find_first_of("[]") != std::string::npos)
        return 0;

    if (request == ODBC_REMOVE_DSN)
        return SQLRemoveDSNFromIni(dsn.c_str());
    if (request != ODBC_ADD_DSN && request != ODBC_CONFIG_DSN)
        return 0;

    // Writing the data source anew drops the keys of an earlier one of the same name.
    if (!SQLWriteDSNToIni(dsn.c_str(), driver))
        return 0;
    for (const Pair &pair : pairs) {
        if (pair.first.empty() || sameKey(pair.first, "DSN") || sameKey(pair.first, "Driver"))
            continue;
        if (!SQLWritePrivateProfileString(dsn.c_str(), pair.first.c_str(), pair.second.c_str(), "ODBC.INI"))
            return 0;
        if (sameKey(pair.first, "DBQ") &&
            !SQLWritePrivateProfileString(dsn.c_str(), "Database", pair.second.c_str(), "ODBC.INI"))
            return 0;
    }
    return 1;
}
