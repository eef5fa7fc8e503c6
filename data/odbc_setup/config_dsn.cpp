/*
** The driver-setup library of the Access data source. unixODBC's
** SQLConfigDataSource does not write a data source itself: it loads the Setup
** library that odbcinst.ini names for the driver and calls its ConfigDSN. The
** mdbtools driver ships none, so this one writes the user data source, with
** the key mdbtools reads the file from (Database=) beside the standard DBQ=.
**
** It edits the user's configuration itself instead of through the installer's
** write calls, which rewrite the whole file and drop the user's comments and
** blank lines: only the data source's own section and its entry in an
** existing [ODBC Data Sources] section change, every other byte stays, and the
** new file replaces the old one at once (a temporary file in the same folder,
** then a rename). Callers hold the conversion's lock on the configuration.
**
** Usage (odbcinst.ini):
**     [Microsoft Access Driver (*.mdb)]
**     Driver = /usr/lib/x86_64-linux-gnu/odbc/libmdbodbc.so
**     Setup  = /usr/local/lib/cfconvert/libcfconvert_odbcsetup.so
*/
#include "odbc_user_ini.h"

#include <odbcinst.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

/* The name of a "[name]" section header line (ending kept off); empty for any other line. */
std::string sectionName(const std::string &line)
{
    const std::string text = trimmed(line.substr(0, line.find_last_not_of("\r\n") + 1));
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return std::string();
    return trimmed(text.substr(1, text.size() - 2));
}

/* The key of a "key = value" line; empty for blank lines, comments and headers. */
std::string keyOf(const std::string &line)
{
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#' || text[0] == ';' || text[0] == '[')
        return std::string();
    const std::size_t equals = text.find('=');
    return equals == std::string::npos ? std::string() : trimmed(text.substr(0, equals));
}

/* The file's lines, each with its line end. */
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

/*
** `text` (the user's configuration) with the section of `dsn` replaced by
** `section` (header and key lines; empty: removed) and the entry of `dsn` in
** an existing [ODBC Data Sources] section set to `driver` (empty: removed).
** Key lines of an earlier section of that name go; every other line
** (comments and blank lines in it included) stays as it is.
*/
std::string withDataSource(const std::string &text, const std::string &dsn, const std::string &section,
                           const std::string &driver)
{
    std::string out;
    std::string current;          // the section the line belongs to
    bool placed = section.empty(); // the new section is in
    for (const std::string &line : linesOf(text)) {
        const std::string name = sectionName(line);
        if (!name.empty())
            current = name;
        if (sameKey(current, dsn.c_str())) {
            if (!name.empty() && !placed) {
                out += section;
                placed = true;
            } else if (name.empty() && keyOf(line).empty()) {
                out += line; // a comment or blank line of the user's
            }
            continue;
        }
        if (sameKey(current, "ODBC Data Sources") && sameKey(keyOf(line), dsn.c_str()))
            continue; // written anew below its header
        if (!out.empty() && out.back() != '\n' && !name.empty())
            out += '\n';
        out += line;
        if (!name.empty() && sameKey(name, "ODBC Data Sources") && !driver.empty())
            out += (line.back() == '\n' ? "" : "\n") + dsn + "=" + driver + "\n";
    }
    if (!placed) {
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") != 0)
            out += '\n';
        out += section;
    }
    return out;
}

/* The whole configuration file into `text` (empty when there is none yet).
   False with errno set when it cannot be read to its end: a part of it must
   never replace it. */
bool readConfiguration(const std::string &path, std::string &text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int reason = errno;
            close(fd);
            errno = reason;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}

/* Tells the installer why the request failed; SQLInstallerError hands it on. */
void fail(const std::string &why)
{
    SQLPostInstallerError(ODBC_ERROR_REQUEST_FAILED, why.c_str());
}

/*
** Replaces the user's configuration with `text`: a temporary file beside the
** real one (a link is followed, so the link stays), with its permissions,
** written, synced and renamed over it. False after fail() with the reason.
*/
bool replaceConfiguration(const std::string &path, const std::string &text)
{
    std::string real = path;
    struct stat link;
    if (char *resolved = realpath(path.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    } else if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A link to a file not made yet: the file is made where the link leads.
        std::vector<char> target(4096);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
        if (length > 0) {
            real.assign(target.data(), static_cast<std::size_t>(length));
            if (real[0] != '/')
                real = path.substr(0, path.find_last_of('/') + 1) + real;
        }
    }
    struct stat info;
    const bool exists = stat(real.c_str(), &info) == 0;
    const mode_t mask = umask(0);
    umask(mask);
    std::string temp = real + ".cfconvert-XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        fail("the ODBC configuration " + path + " could not be written: " + std::strerror(errno));
        return false;
    }
    bool written = fchmod(fd, exists ? (info.st_mode & 07777) : (0666 & ~mask)) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        written = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    written = written && fsync(fd) == 0;
    int reason = written ? 0 : errno; // of the step that failed
    if (close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (!written || rename(temp.c_str(), real.c_str()) != 0) {
        if (written)
            reason = errno;
        unlink(temp.c_str());
        fail("the ODBC configuration " + path + " could not be written: " + std::strerror(reason));
        return false;
    }
    // unixODBC keeps what it read of its configuration for a while, and forgets
    // it after a write of its own: a write to /dev/null changes no file.
    SQLWritePrivateProfileString("CFConvert", "forget", nullptr, "/dev/null");
    return true;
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

    if (request != ODBC_ADD_DSN && request != ODBC_CONFIG_DSN && request != ODBC_REMOVE_DSN)
        return 0;

    std::string section;
    if (request != ODBC_REMOVE_DSN) {
        section = "[" + dsn + "]\nDriver=" + driver + "\n";
        for (const Pair &pair : pairs) {
            if (pair.first.empty() || sameKey(pair.first, "DSN") || sameKey(pair.first, "Driver"))
                continue;
            section += pair.first + "=" + pair.second + "\n";
            if (sameKey(pair.first, "DBQ"))
                section += "Database=" + pair.second + "\n";
        }
    }
    const std::string path = UserOdbcIniPath();
    std::string text;
    if (!readConfiguration(path, text)) {
        fail("the ODBC configuration " + path + " could not be read: " + std::strerror(errno));
        return 0;
    }
    const std::string entry = request == ODBC_REMOVE_DSN ? "" : driver;
    return replaceConfiguration(path, withDataSource(text, dsn, section, entry)) ? 1 : 0;
}
