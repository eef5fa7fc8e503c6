/*
** ODBC source access: the one connection slot and its results, with the fallbacks that make the mdbtools driver behave as the
** conversion expects (statement forms it refuses served from memory, every
** value whole, its output on standard error taken as its word). The driver
** itself runs in a process of its own (driver_process.h); the registration
** lives in odbc_registration.cpp. See odbc_source.h for the contracts.
*/
#include "odbc_source.h"

#include "driver_process.h"
#include "odbc_internal.h"
#include "served_query.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

const char *const kAccessDriverName = "Microsoft Access Driver (*.mdb)";
const char *const kMdbSourceName = "LegacyMdb_DSN";
const char *const kOdbcInstallerLibrary = "libodbcinst.so.2";

namespace {

/* Asked while the driver connects and reads; see OdbcSetStopCheck. */
std::function<bool()> g_stopCheck;

/* The connection slot and the state of its current result. */
struct Slot {
    std::unique_ptr<DriverProcess> driver; /* the driver's process, connected; none: no connection */
    bool ended = false;                   /* the rows ran out; stays so until the next query */
    bool buffered = false;                /* a result is there: rows come from `table` */
    RowTable table;                       /* the rows the driver delivered for `keptQuery` */
    std::string keptQuery;                /* the plain query whose rows `table` holds; empty: none */
    bool keptReadFailed = false;          /* the driver reported a problem while reading `table` */
    std::string keptMessages;             /* what the driver wrote while reading `table` */
    std::vector<std::size_t> order;       /* rows of `table` in the order the current result delivers them */
    std::size_t next = 0;                 /* index in `order` of the next row */
    bool readFailed = false;              /* the driver reported a problem while reading the current result */
    std::string driverMessages;           /* what the driver wrote for the current result */
    bool lastCut = false;                 /* the last value read may have been cut */
};

/* The driver manager's ODBC 3 environment, made once: OdbcInit's proof that
   ODBC is there (the driver's process makes its own). */
SQLHENV g_env = SQL_NULL_HENV;
Slot g_slot;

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

/* What the driver said, less its notes that it formats no OLE value (it
   delivers them empty, and says so for each): no problem of the file. */
std::string WithoutOleNotes(const std::string &said)
{
    std::string rest;
    for (std::size_t start = 0; start < said.size();) {
        std::size_t end = said.find('\n', start);
        end = end == std::string::npos ? said.size() : end + 1;
        const std::string_view line(said.data() + start, end - start);
        if (line.find("mdb_col_to_string called on unsupported data type 11.") == std::string_view::npos)
            rest.append(line);
        start = end;
    }
    return rest;
}

/*
** Runs `sql` in the driver's process and takes every row into the slot's
** table, in the driver's order, with what the driver said. False when the
** driver refused the query or its process ended (OdbcLastError says why);
** the slot then keeps no rows.
*/
bool readAllRows(const std::string &sql,
                 const std::function<bool(const RowTable &)> &eachRow = nullptr)
{
    forgetKeptRows();
    if (!g_slot.driver)
        return false;
    DriverQuery query;
    if (!g_slot.driver->Query(sql, g_slot.table, query, g_stopCheck, eachRow)) {
        g_odbcLastError = g_slot.driver->Error();
        g_driverEnded = g_slot.driver->Ended();
        g_slot.driverMessages = query.queryWords;
        forgetKeptRows();
        return false;
    }
    // A damaged page ends the rows as if the table ended: only the driver's
    // words, or a value it could not deliver, tell.
    const std::string rowWords = WithoutOleNotes(query.rowWords);
    g_slot.keptReadFailed = !query.complete || !rowWords.empty();
    g_slot.keptMessages = query.queryWords + rowWords;
    return true;
}

} // namespace

std::string g_odbcLastError;
bool g_driverEnded = false;

bool OdbcQueryEachRow(const std::string &sql, const std::function<bool(const RowTable &, long long)> &eachRow)
{
    g_driverEnded = false;
    g_slot.driverMessages.clear();
    g_slot.lastCut = false;
    endResult();
    long long taken = 0; // rows handed over and taken
    if (!readAllRows(sql, [&](const RowTable &rows) {
            if (!eachRow(rows, taken))
                return false;
            taken += static_cast<long long>(rows.RowCount());
            return true;
        }))
        return false;
    if (taken == 0) {
        // None taken: the rows are kept, and served as OdbcQuery serves them.
        g_slot.keptQuery = sql;
        return OdbcQuery(sql);
    }
    g_slot.readFailed = g_slot.keptReadFailed;
    g_slot.driverMessages = g_slot.keptMessages;
    const int columns = g_slot.table.columns;
    forgetKeptRows();
    g_slot.table.columns = columns; // for OdbcColumnCount; no rows to move to
    g_slot.buffered = true;
    g_slot.ended = true;
    return true;
}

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

bool OdbcConnect(const std::string &dsn, const std::string &user, const std::string &password,
                 std::uint64_t sourceBytes)
{
    if (g_env == SQL_NULL_HENV)
        return false;
    g_odbcLastError.clear();
    auto driver = std::make_unique<DriverProcess>();
    if (!driver->Connect(dsn, user, password, sourceBytes, g_stopCheck)) {
        g_odbcLastError = driver->Error();
        g_driverEnded = driver->Ended();
        return false;
    }
    OdbcShutdown();
    g_slot.driver = std::move(driver);
    g_driverEnded = false;
    return true;
}

bool OdbcDriverHasOpen(std::uint64_t device, std::uint64_t inode)
{
    return g_slot.driver && g_slot.driver->HasOpen(device, inode);
}

bool OdbcQuery(const std::string &sql)
{
    g_driverEnded = false;
    g_slot.readFailed = false;
    g_slot.driverMessages.clear();
    g_slot.lastCut = false;
    g_slot.ended = false;
    g_slot.next = 0;
    std::string table;
    std::vector<std::string> orderBy;
    const bool served = ParseServedQuery(sql, table, orderBy);
    // The driver's plain form, read once; a query of the same plain form that
    // follows on the same connection is served from the rows already read. A
    // form the layer does not serve goes to the driver as it is, its rows in
    // the driver's order. In brackets: a table may bear a reserved word's name ("Table").
    const std::string plain = served ? "SELECT * from [" + table + "]" : sql;
    if (!served || plain != g_slot.keptQuery) {
        if (!readAllRows(plain)) {
            endResult();
            return false;
        }
        g_slot.keptQuery = served ? plain : std::string();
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
    return g_slot.buffered ? g_slot.table.columns : 0;
}

bool OdbcNextRow()
{
    if (g_slot.ended || !g_slot.buffered)
        return false;
    if (g_slot.next < g_slot.order.size()) {
        ++g_slot.next;
        return true;
    }
    // The driver would start over with the first row; the end stays the end.
    g_slot.ended = true;
    return false;
}

std::string OdbcColumnText(int column)
{
    g_slot.lastCut = false;
    const RowTable &table = g_slot.table;
    if (!g_slot.buffered || g_slot.ended || g_slot.next == 0 || column < 0 || column >= table.columns)
        return std::string();
    const std::size_t v = g_slot.order[g_slot.next - 1] * static_cast<std::size_t>(table.columns) +
                          static_cast<std::size_t>(column);
    std::string value(table.values, table.Start(v), table.ends[v] - table.Start(v));
    g_slot.lastCut = value.size() >= kDriverValueLimit;
    return value;
}

long long OdbcRowNumber()
{
    if (g_slot.ended || !g_slot.buffered || g_slot.next == 0)
        return -1;
    return static_cast<long long>(g_slot.order[g_slot.next - 1]);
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

void OdbcEndDriver()
{
    if (g_slot.driver)
        g_slot.driver->Stop();
}

bool OdbcDriverEnded()
{
    return g_driverEnded;
}

void OdbcShutdown()
{
    g_slot = Slot{};
}
