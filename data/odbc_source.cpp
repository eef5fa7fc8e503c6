/*
** ODBC source access: the process's environment, the one connection slot and
** its results, with the fallbacks that make the mdbtools driver behave as the
** conversion expects (statement forms it refuses served from memory, every
** value whole, its output on standard error taken as its word). The
** registration lives in odbc_registration.cpp. See odbc_source.h for the
** contracts.
*/
#include "odbc_source.h"

#include "driver_output.h"
#include "odbc_internal.h"
#include "served_query.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

const char *const kAccessDriverName = "Microsoft Access Driver (*.mdb)";
const char *const kMdbSourceName = "LegacyMdb_DSN";
const char *const kOdbcInstallerLibrary = "libodbcinst.so.2";

/* Asked while the rows of a table are read; see OdbcSetStopCheck. */
std::function<bool()> g_stopCheck;

namespace {

/* The first buffer for a value: the driver never hands over more than
   kDriverValueLimit bytes, so one call takes every value whole (each further
   call would make the driver read and convert the value again). */
constexpr std::size_t kValueBuffer = kDriverValueLimit + 1;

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

void releaseConnection(SQLHDBC dbc, SQLHSTMT stmt)
{
    if (stmt != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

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
        if (!OdbcSucceeded(rc))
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
    return OdbcSucceeded(rc);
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
        if (!OdbcSucceeded(SQLDescribeCol(g_slot.stmt, static_cast<SQLUSMALLINT>(c + 1), name, sizeof name, &nameLength,
                                      &type, &size, &digits, &nullable)))
            return false;
        table.names.emplace_back(reinterpret_cast<char *>(name));
        table.numeric.push_back(isNumericType(type) ? 1 : 0);
    }
    DriverOutput output;
    SQLRETURN rc;
    bool valuesRead = true;
    std::size_t fetched = 0;
    while (valuesRead && OdbcSucceeded(rc = SQLFetch(g_slot.stmt))) {
        // A stop asked for ends the reading of a long table between its rows.
        if (++fetched % 1000 == 0 && g_stopCheck && g_stopCheck()) {
            output.Take();
            return false;
        }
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

/* The driver manager's or driver's messages about a handle, joined by "; ". */
std::string diagnosticMessages(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string text;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        SQLSMALLINT length = 0;
        if (!OdbcSucceeded(SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message - 1, &length)))
            break;
        text += (text.empty() ? "" : "; ") + std::string(reinterpret_cast<char *>(message));
    }
    return text;
}

} // namespace

std::string g_odbcLastError;

void OdbcSetStopCheck(std::function<bool()> stopRequested)
{
    g_stopCheck = std::move(stopRequested);
}

std::string OdbcLastError()
{
    return g_odbcLastError;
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
    g_odbcLastError.clear();
    DriverOutput output;
    const bool connected = OdbcSucceeded(SQLConnect(dbc, text(dsn), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS));
    const std::string written = output.Take();
    if (!connected) {
        g_odbcLastError = diagnosticMessages(SQL_HANDLE_DBC, dbc);
        const std::string said = oneLine(written);
        if (!said.empty())
            g_odbcLastError += (g_odbcLastError.empty() ? "" : "; ") + said;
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
    if (!ParseServedQuery(sql, table, orderBy)) {
        // Not a form the layer serves: the driver's own cursor, as it comes.
        forgetKeptRows();
        return execute(sql);
    }
    // The driver's plain form, read once; a query of the same plain form that
    // follows on the same connection is served from the rows already read.
    // In brackets: a table may bear a reserved word's name ("Table").
    const std::string plain = "SELECT * from [" + table + "]";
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
    if (!SortKeys(orderBy, g_slot.table, keys)) {
        endResult(); // no rows, sorted or not, from a query the layer refused
        return false;
    }
    if (keys.empty()) {
        g_slot.order.resize(g_slot.table.RowCount());
        for (std::size_t r = 0; r < g_slot.order.size(); ++r)
            g_slot.order[r] = r;
    } else {
        g_slot.order = SortedOrder(g_slot.table, keys);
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
        g_slot.readFailed |= !written.empty() || (rc != SQL_NO_DATA && !OdbcSucceeded(rc));
        if (OdbcSucceeded(rc)) {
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
