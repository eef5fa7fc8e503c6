/*
** ODBC source access: the data-source registration through the installer
** library, the one connection slot, and the fallbacks that make the mdbtools
** driver behave as the conversion expects. See odbc_source.h for the contracts.
*/
#include "odbc_source.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

const char *const kAccessDriverName = "Microsoft Access Driver (*.mdb)";
const char *const kMdbSourceName = "LegacyMdb_DSN";
const char *const kOdbcInstallerLibrary = "libodbcinst.so.2";

namespace {

/* The driver gets no real server; this fixed word stands in its place. */
const char *const kServerPlaceholder = "LocalMdb";
constexpr SQLLEN kChunk = 4096;
/* SQLConfigDataSource's request to add or overwrite a data source. */
constexpr WORD kOdbcAddDsn = 1;

/* One row read ahead of the caller, for a result the layer sorts itself. */
struct BufferedRow {
    std::string bytes;               /* the row's values, one after another */
    std::vector<std::uint32_t> ends; /* end offset of each value in bytes */
    std::vector<char> isNull;        /* 1 where the value is NULL */
    std::vector<double> numbers;     /* the value of each numeric sort key, parsed once */
};

/* How a column of a buffered result compares when sorting. */
struct SortKey {
    int column;   /* 0-based column */
    bool numeric; /* compare as numbers, else as text ignoring letter case */
};

/* The connection slot and the state of its current result. */
struct Slot {
    SQLHDBC dbc = SQL_NULL_HDBC;          /* connection, or none */
    SQLHSTMT stmt = SQL_NULL_HSTMT;       /* statement of the current result */
    bool ended = false;                   /* the rows ran out; stays so until the next query */
    bool buffered = false;                /* rows come from `rows`, not from the driver */
    std::vector<BufferedRow> rows;        /* the sorted rows of a buffered result */
    std::size_t next = 0;                 /* index of the next buffered row */
    int columns = 0;                      /* column count of a buffered result */
    bool lastCut = false;                 /* the last value read may have been cut */
};

SQLHENV g_env = SQL_NULL_HENV; /* the process's environment, to process end */
Slot g_slot;
std::string g_lastError;       /* why the last registration, read-back, connect or lock failed */

bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

void releaseConnection(SQLHDBC dbc, SQLHSTMT stmt)
{
    if (stmt != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

/* Reads one value whole in 4096-byte pieces; NULL gives `isNull`. */
std::string readDriverValue(SQLHSTMT stmt, SQLUSMALLINT column, bool &isNull)
{
    std::string value;
    isNull = false;
    char chunk[kChunk + 1];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
        if (!succeeded(rc))
            break;
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            break;
        }
        const bool cutHere = rc == SQL_SUCCESS_WITH_INFO;
        std::size_t length = cutHere || indicator == SQL_NO_TOTAL || indicator > kChunk
                                 ? std::strlen(chunk)
                                 : static_cast<std::size_t>(indicator);
        value.append(chunk, length);
        if (!cutHere)
            break;
    }
    return value;
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

/* Windows-1252 letter without regard to case: the lower-case form. */
unsigned char foldCase(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A; /* Š */
    case 0x8C: return 0x9C; /* Œ */
    case 0x8E: return 0x9E; /* Ž */
    case 0x9F: return 0xFF; /* Ÿ */
    default: return c;
    }
}

int compareText(const char *a, std::size_t na, const char *b, std::size_t nb)
{
    std::size_t n = std::min(na, nb);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = foldCase(static_cast<unsigned char>(a[i]));
        unsigned char y = foldCase(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

/*
** The statement forms the driver refuses but the layer can serve:
** SELECT * from <table> [ORDER BY <column>, ...][;]. Names may stand in
** brackets. True with the table and the ORDER BY columns when `sql` has that form.
*/
class SelectParser {
public:
    explicit SelectParser(const std::string &sql) : s_(sql) {}

    bool parse(std::string &table, std::vector<std::string> &orderBy)
    {
        if (!keyword("SELECT") || !symbol('*') || !keyword("FROM") || !name(table))
            return false;
        if (keyword("ORDER")) {
            if (!keyword("BY"))
                return false;
            do {
                std::string column;
                if (!name(column))
                    return false;
                orderBy.push_back(column);
            } while (symbol(','));
        }
        symbol(';');
        skipSpace();
        return pos_ == s_.size();
    }

private:
    void skipSpace()
    {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
    }
    bool symbol(char c)
    {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool keyword(const char *word)
    {
        skipSpace();
        std::size_t n = std::strlen(word);
        if (upper(s_.substr(pos_, n)) != word)
            return false;
        if (pos_ + n < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_ + n])) || s_[pos_ + n] == '_'))
            return false;
        pos_ += n;
        return true;
    }
    bool name(std::string &out)
    {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '[') {
            std::size_t close = s_.find(']', pos_ + 1);
            if (close == std::string::npos || close == pos_ + 1)
                return false;
            out = s_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            return true;
        }
        std::size_t start = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
            ++pos_;
        out = s_.substr(start, pos_ - start);
        return !out.empty();
    }

    const std::string &s_;
    std::size_t pos_ = 0;
};

bool freshStatement()
{
    if (g_slot.stmt != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, g_slot.stmt);
    g_slot.stmt = SQL_NULL_HSTMT;
    g_slot.ended = false;
    g_slot.buffered = false;
    g_slot.rows.clear();
    g_slot.rows.shrink_to_fit();
    g_slot.next = 0;
    g_slot.lastCut = false;
    if (SQLAllocHandle(SQL_HANDLE_STMT, g_slot.dbc, &g_slot.stmt) != SQL_SUCCESS) {
        g_slot.stmt = SQL_NULL_HSTMT;
        return false;
    }
    SQLSetStmtAttr(g_slot.stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0);
    return true;
}

bool execute(const std::string &sql)
{
    if (!freshStatement())
        return false;
    SQLRETURN rc = SQLExecDirect(g_slot.stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.data())),
                                 static_cast<SQLINTEGER>(sql.size()));
    return succeeded(rc);
}

bool isNumericType(SQLSMALLINT type)
{
    switch (type) {
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER: case SQL_SMALLINT:
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: case SQL_TINYINT:
    case SQL_BIGINT: case SQL_BIT:
        return true;
    default:
        return false;
    }
}

/* Maps the ORDER BY names to columns of the current result; false for an unknown name. */
bool sortKeys(const std::vector<std::string> &orderBy, int columns, std::vector<SortKey> &keys)
{
    for (const std::string &wanted : orderBy) {
        bool found = false;
        for (int c = 0; c < columns && !found; ++c) {
            SQLCHAR name[256];
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!succeeded(SQLDescribeCol(g_slot.stmt, static_cast<SQLUSMALLINT>(c + 1), name, sizeof name,
                                          &nameLength, &type, &size, &digits, &nullable)))
                return false;
            if (upper(reinterpret_cast<char *>(name)) == upper(wanted)) {
                keys.push_back({c, isNumericType(type)});
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

int compareRows(const BufferedRow &a, const BufferedRow &b, const SortKey &key, std::size_t keyIndex)
{
    const bool nullA = a.isNull[key.column], nullB = b.isNull[key.column];
    if (nullA || nullB)
        return nullA == nullB ? 0 : (nullA ? -1 : 1);
    if (key.numeric) {
        const double x = a.numbers[keyIndex], y = b.numbers[keyIndex];
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const std::uint32_t startA = key.column ? a.ends[key.column - 1] : 0;
    const std::uint32_t startB = key.column ? b.ends[key.column - 1] : 0;
    return compareText(a.bytes.data() + startA, a.ends[key.column] - startA, b.bytes.data() + startB,
                       b.ends[key.column] - startB);
}

/* Reads every row of the current driver result and sorts it by `orderBy`. */
bool bufferSorted(const std::vector<std::string> &orderBy)
{
    SQLSMALLINT count = 0;
    if (SQLNumResultCols(g_slot.stmt, &count) != SQL_SUCCESS)
        return false;
    std::vector<SortKey> keys;
    if (!sortKeys(orderBy, count, keys))
        return false;
    std::vector<BufferedRow> rows;
    while (succeeded(SQLFetch(g_slot.stmt))) {
        BufferedRow row;
        row.ends.reserve(count);
        row.isNull.reserve(count);
        for (int c = 0; c < count; ++c) {
            bool isNull = false;
            row.bytes += readDriverValue(g_slot.stmt, static_cast<SQLUSMALLINT>(c + 1), isNull);
            row.ends.push_back(static_cast<std::uint32_t>(row.bytes.size()));
            row.isNull.push_back(isNull ? 1 : 0);
        }
        row.numbers.assign(keys.size(), 0.0);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int c = keys[k].column;
            if (keys[k].numeric && !row.isNull[c]) {
                const std::uint32_t start = c ? row.ends[c - 1] : 0;
                row.numbers[k] = std::strtod(row.bytes.substr(start, row.ends[c] - start).c_str(), nullptr);
            }
        }
        row.bytes.shrink_to_fit();
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [&keys](const BufferedRow &a, const BufferedRow &b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            int order = compareRows(a, b, keys[k], k);
            if (order != 0)
                return order < 0;
        }
        return false;
    });
    g_slot.rows = std::move(rows);
    g_slot.columns = count;
    g_slot.buffered = true;
    g_slot.next = 0;
    return true;
}

using ConfigDataSourceFn = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);
using InstallerErrorFn = SQLRETURN (*)(WORD, DWORD *, LPSTR, WORD, WORD *);
using GetProfileStringFn = int (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);

struct LibraryCloser {
    void operator()(void *handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

/* Loads the installer library; on failure the loader's reason is the last error. */
Library loadInstaller()
{
    Library installer(dlopen(kOdbcInstallerLibrary, RTLD_NOW | RTLD_LOCAL));
    if (!installer) {
        const char *reason = dlerror();
        g_lastError = std::string("the ODBC installer library could not be loaded: ") +
                      (reason ? reason : kOdbcInstallerLibrary);
    }
    return installer;
}

/* Looks up `name` in the installer library; on failure that is the last error. */
void *installerFunction(const Library &installer, const char *name)
{
    void *function = dlsym(installer.get(), name);
    if (!function)
        g_lastError = std::string("the ODBC installer library has no ") + name;
    return function;
}

/* The installer's own messages about its last call, one per line. */
std::string installerMessages(const Library &installer)
{
    auto installerError = reinterpret_cast<InstallerErrorFn>(dlsym(installer.get(), "SQLInstallerError"));
    std::string text;
    for (WORD record = 1; installerError && record <= 8; ++record) {
        DWORD code = 0;
        char message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        WORD length = 0;
        if (!succeeded(installerError(record, &code, message, sizeof message - 1, &length)))
            break;
        text += (text.empty() ? "" : "; ") + std::string(message);
    }
    return text;
}

/* The driver manager's or driver's messages about a handle, joined by "; ". */
std::string diagnosticMessages(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string text;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        SQLSMALLINT length = 0;
        if (!succeeded(SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message - 1, &length)))
            break;
        text += (text.empty() ? "" : "; ") + std::string(reinterpret_cast<char *>(message));
    }
    return text;
}

} // namespace

std::string MdbSourceAttributes(const std::string &mdbPath)
{
    return std::string("Server=") + kServerPlaceholder + "; Description=Description For LM MDB-ODBC;DSN=" +
           kMdbSourceName + ";DBQ=" + mdbPath + ";UID=User$;";
}

bool MdbPathCanBeRegistered(const std::string &mdbPath)
{
    for (unsigned char c : mdbPath) {
        if (c == ';' || c < 0x20 || c == 0x7F)
            return false;
    }
    return !mdbPath.empty();
}

bool RegisterMdbSource(const std::string &driverName, const std::string &attributes)
{
    g_lastError.clear();
    Library installer = loadInstaller();
    if (!installer)
        return false;
    auto configDataSource =
        reinterpret_cast<ConfigDataSourceFn>(installerFunction(installer, "SQLConfigDataSource"));
    if (!configDataSource)
        return false;
    // The installer takes "key=value" pairs each ended by a NUL, and one more NUL.
    std::string list = attributes;
    std::replace(list.begin(), list.end(), ';', '\0');
    list.push_back('\0');
    list.push_back('\0');
    if (configDataSource(nullptr, kOdbcAddDsn, driverName.c_str(), list.data()))
        return true;
    g_lastError = installerMessages(installer);
    if (g_lastError.empty())
        g_lastError = "the ODBC installer refused the data source for the driver \"" + driverName + "\"";
    return false;
}

std::string RegisteredMdbFile()
{
    g_lastError.clear();
    Library installer = loadInstaller();
    if (!installer)
        return std::string();
    auto getProfileString =
        reinterpret_cast<GetProfileStringFn>(installerFunction(installer, "SQLGetPrivateProfileString"));
    if (!getProfileString)
        return std::string();
    // Room for more than unixODBC keeps of a value, so that a cut shows as a difference.
    std::vector<char> value(8192, '\0');
    const int length = getProfileString(kMdbSourceName, "Database", "", value.data(),
                                        static_cast<int>(value.size()), "ODBC.INI");
    if (length <= 0) {
        g_lastError = "the data source " + std::string(kMdbSourceName) + " names no file in " + OdbcUserIniPath();
        return std::string();
    }
    return std::string(value.data(), std::min<std::size_t>(static_cast<std::size_t>(length), std::strlen(value.data())));
}

std::string OdbcLastError()
{
    return g_lastError;
}

std::string OdbcUserIniPath()
{
    if (const char *ini = std::getenv("ODBCINI"); ini && *ini)
        return ini;
    const passwd *account = getpwuid(getuid());
    return std::string(account && account->pw_dir ? account->pw_dir : "") + "/.odbc.ini";
}

bool MdbSourceLock::Acquire(const std::function<void()> &whileWaiting)
{
    Release();
    const std::string path = OdbcUserIniPath() + ".cfconvert-lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        g_lastError = "the lock file " + path + " could not be opened: " + std::strerror(errno);
        return false;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            g_lastError = "the lock file " + path + " could not be locked: " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (whileWaiting)
            whileWaiting();
        usleep(100 * 1000);
    }
    fd_ = fd;
    return true;
}

void MdbSourceLock::Release()
{
    if (fd_ >= 0)
        close(fd_); // closing the only descriptor of the lock file releases the lock
    fd_ = -1;
}

bool OdbcInit()
{
    // The driver converts Access text to this charset; v1 values are Windows-1252.
    setenv("MDBICONV", "WINDOWS-1252", 1);
    if (g_env != SQL_NULL_HENV)
        return true;
    SQLHENV env = SQL_NULL_HENV;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS)
        return false;
    if (SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER) !=
        SQL_SUCCESS) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return false;
    }
    g_env = env;
    return true;
}

bool OdbcConnect(const std::string &dsn, const std::string &user, const std::string &password)
{
    if (g_env == SQL_NULL_HENV)
        return false;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_DBC, g_env, &dbc) != SQL_SUCCESS)
        return false;
    auto text = [](const std::string &s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s.c_str())); };
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    g_lastError.clear();
    if (!succeeded(SQLConnect(dbc, text(dsn), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS))) {
        g_lastError = diagnosticMessages(SQL_HANDLE_DBC, dbc);
        releaseConnection(dbc, SQL_NULL_HSTMT);
        return false;
    }
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
        releaseConnection(dbc, SQL_NULL_HSTMT);
        return false;
    }
    OdbcShutdown();
    g_slot.dbc = dbc;
    g_slot.stmt = stmt;
    return true;
}

bool OdbcQuery(const std::string &sql)
{
    if (g_slot.dbc == SQL_NULL_HDBC)
        return false;
    if (execute(sql))
        return true;
    std::string table;
    std::vector<std::string> orderBy;
    if (!SelectParser(sql).parse(table, orderBy))
        return false;
    if (!execute("SELECT * from " + table))
        return false;
    return orderBy.empty() || bufferSorted(orderBy);
}

int OdbcColumnCount()
{
    if (g_slot.buffered)
        return g_slot.columns;
    SQLSMALLINT count = 0;
    if (g_slot.stmt == SQL_NULL_HSTMT || SQLNumResultCols(g_slot.stmt, &count) != SQL_SUCCESS)
        return 0;
    return count;
}

bool OdbcNextRow()
{
    if (g_slot.ended || g_slot.stmt == SQL_NULL_HSTMT)
        return false;
    if (g_slot.buffered) {
        if (g_slot.next < g_slot.rows.size()) {
            ++g_slot.next;
            return true;
        }
    } else if (succeeded(SQLFetch(g_slot.stmt))) {
        return true;
    }
    // The driver would start over with the first row; the end stays the end.
    g_slot.ended = true;
    g_slot.rows.clear();
    return false;
}

std::string OdbcColumnText(int column)
{
    g_slot.lastCut = false;
    if (g_slot.stmt == SQL_NULL_HSTMT || g_slot.ended || column < 0)
        return std::string();
    std::string value;
    if (g_slot.buffered) {
        if (g_slot.next == 0 || column >= g_slot.columns)
            return std::string();
        const BufferedRow &row = g_slot.rows[g_slot.next - 1];
        const std::uint32_t start = column ? row.ends[column - 1] : 0;
        value.assign(row.bytes, start, row.ends[column] - start);
    } else {
        bool isNull = false;
        value = readDriverValue(g_slot.stmt, static_cast<SQLUSMALLINT>(column + 1), isNull);
    }
    g_slot.lastCut = value.size() >= kDriverValueLimit;
    return value;
}

bool OdbcLastValueMayBeCut()
{
    return g_slot.lastCut;
}

void OdbcShutdown()
{
    if (g_slot.dbc != SQL_NULL_HDBC)
        releaseConnection(g_slot.dbc, g_slot.stmt);
    g_slot = Slot{};
}
