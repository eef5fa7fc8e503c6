/*
** ODBC source access: the data-source registration through the installer
** library, the one connection slot, and the fallbacks that make the mdbtools
** driver behave as the conversion expects. See odbc_source.h for the contracts.
*/
#include "odbc_source.h"

#include "odbc_user_ini.h"

#include "windows1252.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
/* The first buffer for a value: the driver never hands over more than
   kDriverValueLimit bytes, so one call takes every value whole (each further
   call would make the driver read and convert the value again). */
constexpr std::size_t kValueBuffer = kDriverValueLimit + 1;
/* SQLConfigDataSource's request to add or overwrite a data source. */
constexpr WORD kOdbcAddDsn = 1;

/* Every row of one driver result, read once and kept in memory. */
struct RowTable {
    int columns = 0;                     /* values per row */
    std::vector<std::string> names;      /* column names, as the driver describes them */
    std::vector<char> numeric;           /* 1 where the column's type is a number */
    std::string values;                  /* all values, row after row, column after column */
    std::vector<std::size_t> ends;       /* end offset in `values` of each value, in the same order */
    std::vector<char> isNull;            /* 1 where the value is NULL, in the same order */

    std::size_t RowCount() const { return columns ? ends.size() / static_cast<std::size_t>(columns) : 0; }
    std::size_t Start(std::size_t value) const { return value ? ends[value - 1] : 0; }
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
    bool buffered = false;                /* rows come from `table`, not from the driver */
    RowTable table;                       /* the rows the driver delivered for `keptQuery` */
    std::string keptQuery;                /* the plain query whose rows `table` holds; empty: none */
    bool keptReadFailed = false;          /* the driver reported a problem while reading `table` */
    std::string keptMessages;             /* what the driver wrote while reading `table` */
    std::vector<std::size_t> order;       /* rows of `table` in the order the current result delivers them */
    std::size_t next = 0;                 /* index in `order` of the next row */
    long long fetched = 0;                /* rows fetched from the driver's own cursor */
    bool readFailed = false;              /* the driver reported a problem while reading the current result */
    std::string driverMessages;           /* what the driver wrote for the current result */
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

/*
** What the driver writes on the process's standard error during one of the
** layer's calls: mdbtools reports refused statements and damaged pages there,
** never through the ODBC error calls. While it lives, descriptor 2 points at an
** in-memory file of the process; Take() restores descriptor 2 and returns the
** text. Nothing the driver writes reaches the user's terminal.
*/
class DriverOutput {
public:
    DriverOutput()
    {
        static const int capture = memfd_create("cfconvert-driver-output", MFD_CLOEXEC);
        capture_ = capture;
        if (capture_ < 0)
            return;
        saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved_ >= 0 && dup2(capture_, 2) < 0) {
            close(saved_);
            saved_ = -1;
        }
    }
    ~DriverOutput() { Take(); }
    DriverOutput(const DriverOutput &) = delete;
    DriverOutput &operator=(const DriverOutput &) = delete;

    std::string Take()
    {
        std::string text;
        if (saved_ < 0)
            return text;
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        struct stat info;
        if (fstat(capture_, &info) == 0 && info.st_size > 0) {
            text.resize(static_cast<std::size_t>(info.st_size));
            const ssize_t got = pread(capture_, &text[0], text.size(), 0);
            text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            if (ftruncate(capture_, 0) != 0 || lseek(capture_, 0, SEEK_SET) != 0)
                text += "(the driver's output could not be cleared)";
        }
        return text;
    }

private:
    int capture_ = -1; /* the process's in-memory capture file */
    int saved_ = -1;   /* descriptor 2 as it was, while captured */
};

/* The lines of a driver's output joined by "; ", without empty lines. */
std::string oneLine(const std::string &text)
{
    std::string joined, line;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            if (!line.empty())
                joined += (joined.empty() ? "" : "; ") + line;
            line.clear();
        } else {
            line += text[i];
        }
    }
    return joined;
}

/* Appends one value to `out` whole, setting `isNull` for NULL; false when the
   driver could not deliver it. A value longer than the buffer comes in
   further pieces (SQL_SUCCESS_WITH_INFO). */
bool appendDriverValue(SQLHSTMT stmt, SQLUSMALLINT column, std::string &out, bool &isNull)
{
    static std::vector<char> buffer(kValueBuffer);
    isNull = false;
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()),
                                  &indicator);
        // The driver says "no data" for a memo of no characters, and after the
        // last piece of a value it had called cut.
        if (rc == SQL_NO_DATA)
            return true;
        if (!succeeded(rc))
            return false;
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        const bool cutHere = rc == SQL_SUCCESS_WITH_INFO;
        const std::size_t length = cutHere || indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(buffer.size())
                                       ? std::strlen(buffer.data())
                                       : static_cast<std::size_t>(indicator);
        out.append(buffer.data(), length);
        if (!cutHere)
            return true;
    }
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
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
        while (pos_ < s_.size() && isSpace(s_[pos_]))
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
        if (UpperAscii(s_.substr(pos_, n)) != word)
            return false;
        if (pos_ + n < s_.size() && isNameCharacter(s_[pos_ + n]))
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
        while (pos_ < s_.size() && isNameCharacter(s_[pos_]))
            ++pos_;
        out = s_.substr(start, pos_ - start);
        return !out.empty();
    }

    const std::string &s_;
    std::size_t pos_ = 0;
};

/* Ends the current result: no rows are delivered until the next query. */
void endResult()
{
    g_slot.buffered = false;
    g_slot.ended = true;
    g_slot.order.clear();
    g_slot.next = 0;
}

/* Forgets the rows kept from an earlier query. */
void forgetKeptRows()
{
    g_slot.table = RowTable{};
    g_slot.keptQuery.clear();
    g_slot.keptReadFailed = false;
    g_slot.keptMessages.clear();
}

bool freshStatement()
{
    if (g_slot.stmt != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, g_slot.stmt);
    g_slot.stmt = SQL_NULL_HSTMT;
    g_slot.ended = false;
    g_slot.buffered = false;
    g_slot.order.clear();
    g_slot.next = 0;
    g_slot.fetched = 0;
    g_slot.readFailed = false;
    g_slot.driverMessages.clear();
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
    DriverOutput output;
    SQLRETURN rc = SQLExecDirect(g_slot.stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.data())),
                                 static_cast<SQLINTEGER>(sql.size()));
    g_slot.driverMessages += output.Take();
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

/*
** Reads every row of the driver's current result into `table`, in the
** driver's order, with the driver's output captured. False when the columns
** cannot be described; `readFailed` when a fetch failed or the driver wrote
** anything while the rows were read (a damaged page ends the rows as if the
** table ended).
*/
bool readAllRows(RowTable &table, bool &readFailed, std::string &messages)
{
    SQLSMALLINT count = 0;
    if (SQLNumResultCols(g_slot.stmt, &count) != SQL_SUCCESS)
        return false;
    table = RowTable{};
    table.columns = count;
    for (int c = 0; c < count; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!succeeded(SQLDescribeCol(g_slot.stmt, static_cast<SQLUSMALLINT>(c + 1), name, sizeof name, &nameLength,
                                      &type, &size, &digits, &nullable)))
            return false;
        table.names.emplace_back(reinterpret_cast<char *>(name));
        table.numeric.push_back(isNumericType(type) ? 1 : 0);
    }
    DriverOutput output;
    SQLRETURN rc;
    bool valuesRead = true;
    while (valuesRead && succeeded(rc = SQLFetch(g_slot.stmt))) {
        for (int c = 0; c < count && valuesRead; ++c) {
            bool isNull = false;
            valuesRead = appendDriverValue(g_slot.stmt, static_cast<SQLUSMALLINT>(c + 1), table.values, isNull);
            table.ends.push_back(table.values.size());
            table.isNull.push_back(isNull ? 1 : 0);
        }
    }
    const std::string written = output.Take();
    messages += written;
    readFailed = !valuesRead || rc != SQL_NO_DATA || !written.empty();
    return true;
}

/* Maps the ORDER BY names to columns of `table`; false for an unknown name. */
bool sortKeys(const std::vector<std::string> &orderBy, const RowTable &table, std::vector<SortKey> &keys)
{
    for (const std::string &wanted : orderBy) {
        bool found = false;
        for (int c = 0; c < table.columns && !found; ++c) {
            if (UpperAscii(table.names[c]) == UpperAscii(wanted)) {
                keys.push_back({c, table.numeric[c] != 0});
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

/* The delivery order of `table`'s rows sorted by `keys`: stable, NULL first,
   numbers by value, text without regard to letter case. Each row's keys are
   worked out once (text folded to one letter case), not in every comparison. */
std::vector<std::size_t> sortedOrder(const RowTable &table, const std::vector<SortKey> &keys)
{
    const std::size_t rows = table.RowCount(), columns = static_cast<std::size_t>(table.columns);
    std::vector<std::vector<double>> numbers(keys.size());
    std::vector<std::vector<std::string>> folded(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        (keys[k].numeric ? numbers[k].resize(rows) : folded[k].resize(rows));
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t v = r * columns + static_cast<std::size_t>(keys[k].column);
            const char *start = table.values.data() + table.Start(v);
            const std::size_t length = table.ends[v] - table.Start(v);
            if (keys[k].numeric) {
                numbers[k][r] = std::strtod(std::string(start, length).c_str(), nullptr);
            } else {
                std::string &key = folded[k][r];
                key.resize(length);
                for (std::size_t i = 0; i < length; ++i)
                    key[i] = static_cast<char>(FoldCase1252(static_cast<unsigned char>(start[i])));
            }
        }
    }
    std::vector<std::size_t> order(rows);
    for (std::size_t r = 0; r < rows; ++r)
        order[r] = r;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::size_t column = static_cast<std::size_t>(keys[k].column);
            const bool nullA = table.isNull[a * columns + column], nullB = table.isNull[b * columns + column];
            int compared;
            if (nullA || nullB)
                compared = nullA == nullB ? 0 : (nullA ? -1 : 1);
            else if (keys[k].numeric)
                compared = numbers[k][a] < numbers[k][b] ? -1 : (numbers[k][a] > numbers[k][b] ? 1 : 0);
            else // folded bytes compare as unsigned, like the letters they stand for
                compared = folded[k][a].compare(folded[k][b]);
            if (compared != 0)
                return compared < 0;
        }
        return false;
    });
    return order;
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

/* What the installer's own message leaves out, as far as it can be found:
   the driver not registered, its setup library missing, or the user's ODBC
   configuration that cannot be written. */
std::string whyRegistrationFailed(const Library &installer, const std::string &driverName)
{
    auto getProfileString = reinterpret_cast<GetProfileStringFn>(dlsym(installer.get(), "SQLGetPrivateProfileString"));
    std::vector<char> setup(4096, '\0');
    if (getProfileString)
        getProfileString(driverName.c_str(), "Setup", "", setup.data(), static_cast<int>(setup.size()),
                         "ODBCINST.INI");
    if (!setup[0])
        return "the ODBC driver \"" + driverName + "\" is not registered with a setup library in odbcinst.ini";
    if (void *library = dlopen(setup.data(), RTLD_NOW | RTLD_LOCAL)) {
        dlclose(library);
    } else {
        const char *reason = dlerror();
        return "the driver's setup library cannot be loaded: " + std::string(reason ? reason : setup.data());
    }
    const std::string ini = OdbcUserIniPath();
    struct stat info;
    if (stat(ini.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "the ODBC configuration " + ini + " is a folder";
    if (access(ini.c_str(), W_OK) != 0 && errno != ENOENT)
        return "the ODBC configuration " + ini + " cannot be written: " + std::strerror(errno);
    return "the ODBC installer refused the data source for the driver \"" + driverName + "\"";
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

std::string MdbPathProblem(const std::string &mdbPath)
{
    for (unsigned char c : mdbPath) {
        if (c == ';' || c < 0x20 || c == 0x7F)
            return "Its path holds a \";\" or a control character, which the ODBC configuration cannot hold.";
    }
    if (mdbPath.size() > kMdbPathLimit)
        return "Its path is too long for the ODBC configuration: " + std::to_string(mdbPath.size()) +
               " bytes, and unixODBC reads back " + std::to_string(kMdbPathLimit) + " at the most.";
    return mdbPath.empty() ? "It has no path." : "";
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
    const std::string why = whyRegistrationFailed(installer, driverName);
    g_lastError += g_lastError.empty() ? why : " (" + why + ")";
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
    return UserOdbcIniPath();
}

bool MdbSourceLock::Acquire(const std::function<bool()> &whileWaiting)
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
        if (!whileWaiting()) {
            g_lastError = "the wait for the lock file " + path + " was given up";
            close(fd);
            return false;
        }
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
    // The driver's library takes options from these (debug output, another
    // search path for files), which would change what is read.
    unsetenv("MDBOPTS");
    unsetenv("MDBPATH");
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
    DriverOutput output;
    const bool connected = succeeded(SQLConnect(dbc, text(dsn), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS));
    const std::string written = output.Take();
    if (!connected) {
        g_lastError = diagnosticMessages(SQL_HANDLE_DBC, dbc);
        const std::string said = oneLine(written);
        if (!said.empty())
            g_lastError += (g_lastError.empty() ? "" : "; ") + said;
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
    std::string table;
    std::vector<std::string> orderBy;
    if (!SelectParser(sql).parse(table, orderBy)) {
        // Not a form the layer serves: the driver's own cursor, as it comes.
        forgetKeptRows();
        return execute(sql);
    }
    // The driver's plain form, read once; a query of the same plain form that
    // follows on the same connection is served from the rows already read.
    const std::string plain = "SELECT * from " + table;
    if (plain != g_slot.keptQuery) {
        forgetKeptRows();
        if (!execute(plain)) {
            endResult();
            return false;
        }
        if (!readAllRows(g_slot.table, g_slot.keptReadFailed, g_slot.keptMessages)) {
            forgetKeptRows();
            endResult();
            return false;
        }
        g_slot.keptMessages = g_slot.driverMessages + g_slot.keptMessages;
        g_slot.keptQuery = plain;
    } else if (!freshStatement()) {
        return false;
    }
    std::vector<SortKey> keys;
    if (!sortKeys(orderBy, g_slot.table, keys)) {
        endResult(); // no rows, sorted or not, from a query the layer refused
        return false;
    }
    if (keys.empty()) {
        g_slot.order.resize(g_slot.table.RowCount());
        for (std::size_t r = 0; r < g_slot.order.size(); ++r)
            g_slot.order[r] = r;
    } else {
        g_slot.order = sortedOrder(g_slot.table, keys);
    }
    g_slot.buffered = true;
    g_slot.readFailed = g_slot.keptReadFailed;
    g_slot.driverMessages = g_slot.keptMessages;
    return true;
}

int OdbcColumnCount()
{
    if (g_slot.buffered)
        return g_slot.table.columns;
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
        if (g_slot.next < g_slot.order.size()) {
            ++g_slot.next;
            return true;
        }
    } else {
        DriverOutput output;
        const SQLRETURN rc = SQLFetch(g_slot.stmt);
        const std::string written = output.Take();
        g_slot.driverMessages += written;
        g_slot.readFailed |= !written.empty() || (rc != SQL_NO_DATA && !succeeded(rc));
        if (succeeded(rc)) {
            ++g_slot.fetched;
            return true;
        }
    }
    // The driver would start over with the first row; the end stays the end.
    g_slot.ended = true;
    return false;
}

std::string OdbcColumnText(int column)
{
    g_slot.lastCut = false;
    if (g_slot.stmt == SQL_NULL_HSTMT || g_slot.ended || column < 0)
        return std::string();
    std::string value;
    if (g_slot.buffered) {
        const RowTable &table = g_slot.table;
        if (g_slot.next == 0 || column >= table.columns)
            return std::string();
        const std::size_t v = g_slot.order[g_slot.next - 1] * static_cast<std::size_t>(table.columns) +
                              static_cast<std::size_t>(column);
        value.assign(table.values, table.Start(v), table.ends[v] - table.Start(v));
    } else {
        DriverOutput output;
        bool isNull = false;
        const bool read = appendDriverValue(g_slot.stmt, static_cast<SQLUSMALLINT>(column + 1), value, isNull);
        const std::string written = output.Take();
        g_slot.driverMessages += written;
        g_slot.readFailed |= !read || !written.empty();
    }
    g_slot.lastCut = value.size() >= kDriverValueLimit;
    return value;
}

long long OdbcRowNumber()
{
    if (g_slot.ended || g_slot.stmt == SQL_NULL_HSTMT)
        return -1;
    if (g_slot.buffered)
        return g_slot.next == 0 ? -1 : static_cast<long long>(g_slot.order[g_slot.next - 1]);
    return g_slot.fetched - 1;
}

bool OdbcLastValueMayBeCut()
{
    return g_slot.lastCut;
}

bool OdbcReadFailed()
{
    return g_slot.readFailed;
}

std::string OdbcDriverMessages()
{
    return g_slot.driverMessages;
}

void OdbcShutdown()
{
    if (g_slot.dbc != SQL_NULL_HDBC)
        releaseConnection(g_slot.dbc, g_slot.stmt);
    g_slot = Slot{};
}
