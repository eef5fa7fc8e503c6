/*
** ODBC source access: a connection and its results, with the fallbacks that make the mdbtools driver behave as the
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

namespace {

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

} // namespace

OdbcConnection::OdbcConnection() = default;
OdbcConnection::~OdbcConnection() = default;

void OdbcConnection::endResult()
{
    buffered_ = false;
    ended_ = true;
    order_.clear();
    next_ = 0;
}

void OdbcConnection::forgetKeptRows()
{
    table_ = RowTable{};
    keptQuery_.clear();
    keptReadFailed_ = false;
    keptMessages_.clear();
}

bool OdbcConnection::readAllRows(const std::string &sql, const std::function<bool(const RowTable &)> &eachRow)
{
    forgetKeptRows();
    if (!driver_)
        return false;
    DriverQuery query;
    if (!driver_->Query(sql, table_, query, stopCheck_, eachRow)) {
        lastError_ = driver_->Error();
        driverEnded_ = driver_->Ended();
        driverMessages_ = query.queryWords;
        forgetKeptRows();
        return false;
    }
    // A damaged page ends the rows as if the table ended: only the driver's
    // words, or a value it could not deliver, tell.
    const std::string rowWords = WithoutOleNotes(query.rowWords);
    keptReadFailed_ = !query.complete || !rowWords.empty();
    keptMessages_ = query.queryWords + rowWords;
    return true;
}


bool OdbcConnection::QueryEachRow(const std::string &sql, const std::function<bool(const RowTable &, long long)> &eachRow)
{
    driverEnded_ = false;
    driverMessages_.clear();
    lastCut_ = false;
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
        // None taken: the rows are kept, and served as Query serves them.
        keptQuery_ = sql;
        return Query(sql);
    }
    readFailed_ = keptReadFailed_;
    driverMessages_ = keptMessages_;
    const int columns = table_.columns;
    forgetKeptRows();
    table_.columns = columns; // for ColumnCount; no rows to move to
    buffered_ = true;
    ended_ = true;
    return true;
}

void OdbcConnection::SetStopCheck(std::function<bool()> stopRequested)
{
    stopCheck_ = std::move(stopRequested);
}

std::string OdbcConnection::LastError() const
{
    return lastError_;
}

bool OdbcInit()
{
    // The driver converts Access text to this charset; v1 values are Windows-1252.
    setenv("MDBICONV", "WINDOWS-1252", 1);
    // The driver's library takes options from these (debug output, another
    // search path for files), which would change what is read.
    unsetenv("MDBOPTS");
    unsetenv("MDBPATH");
    SQLHENV env = SQL_NULL_HENV;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS)
        return false;
    const bool version3 = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                                        SQL_IS_INTEGER) == SQL_SUCCESS;
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return version3;
}

bool OdbcConnection::Connect(const std::string &dsn, const std::string &user, const std::string &password,
                             std::uint64_t sourceBytes)
{
    lastError_.clear();
    auto driver = std::make_unique<DriverProcess>();
    if (!driver->Connect(dsn, user, password, sourceBytes, stopCheck_)) {
        lastError_ = driver->Error();
        driverEnded_ = driver->Ended();
        return false;
    }
    Close();
    driver_ = std::move(driver);
    driverEnded_ = false;
    return true;
}

bool OdbcConnection::DriverHasOpen(std::uint64_t device, std::uint64_t inode) const
{
    return driver_ && driver_->HasOpen(device, inode);
}

bool OdbcConnection::Query(const std::string &sql)
{
    driverEnded_ = false;
    readFailed_ = false;
    driverMessages_.clear();
    lastCut_ = false;
    ended_ = false;
    next_ = 0;
    std::string table;
    std::vector<std::string> orderBy;
    const bool served = ParseServedQuery(sql, table, orderBy);
    // The driver's plain form, read once; a query of the same plain form that
    // follows on the same connection is served from the rows already read. A
    // form the layer does not serve goes to the driver as it is, its rows in
    // the driver's order. In brackets: a table may bear a reserved word's name ("Table").
    const std::string plain = served ? "SELECT * from [" + table + "]" : sql;
    if (!served || plain != keptQuery_) {
        if (!readAllRows(plain)) {
            endResult();
            return false;
        }
        keptQuery_ = served ? plain : std::string();
    }
    std::vector<SortKey> keys;
    if (!SortKeys(orderBy, table_, keys)) {
        endResult(); // no rows, sorted or not, from a query the layer refused
        return false;
    }
    if (keys.empty()) {
        order_.resize(table_.RowCount());
        for (std::size_t r = 0; r < order_.size(); ++r)
            order_[r] = r;
    } else {
        order_ = SortedOrder(table_, keys);
    }
    buffered_ = true;
    readFailed_ = keptReadFailed_;
    driverMessages_ = keptMessages_;
    return true;
}

int OdbcConnection::ColumnCount() const
{
    return buffered_ ? table_.columns : 0;
}

bool OdbcConnection::NextRow()
{
    if (ended_ || !buffered_)
        return false;
    if (next_ < order_.size()) {
        ++next_;
        return true;
    }
    // The driver would start over with the first row; the end stays the end.
    ended_ = true;
    return false;
}

std::string OdbcConnection::ColumnText(int column)
{
    lastCut_ = false;
    const RowTable &table = table_;
    if (!buffered_ || ended_ || next_ == 0 || column < 0 || column >= table.columns)
        return std::string();
    const std::size_t v = order_[next_ - 1] * static_cast<std::size_t>(table.columns) +
                          static_cast<std::size_t>(column);
    std::string value(table.values, table.Start(v), table.ends[v] - table.Start(v));
    lastCut_ = value.size() >= kDriverValueLimit;
    return value;
}

long long OdbcConnection::RowNumber() const
{
    if (ended_ || !buffered_ || next_ == 0)
        return -1;
    return static_cast<long long>(order_[next_ - 1]);
}

bool OdbcConnection::LastValueMayBeCut() const
{
    return lastCut_;
}

bool OdbcConnection::ReadFailed() const
{
    return readFailed_;
}

std::string OdbcConnection::DriverMessages() const
{
    return driverMessages_;
}

void OdbcConnection::EndDriver()
{
    if (driver_)
        driver_->Stop();
}

bool OdbcConnection::DriverEnded() const
{
    return driverEnded_;
}

void OdbcConnection::Close()
{
    driver_.reset();
    endResult();
    forgetKeptRows();
    ended_ = false;
    readFailed_ = false;
    driverMessages_.clear();
    lastCut_ = false;
}
