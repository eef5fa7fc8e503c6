/*
** The program's own thin layer over ODBC: connects to the per-user data source
** that points at one v1 data file (odbc_registration.h), runs a query and hands
** the rows back column by column as 8-bit text.
**
** An OdbcConnection holds one connection (the driver's process, connected,
** and the rows of its result), its stop check and its last error: the thread
** that owns it is the only one that calls it (or a thread it is handed to, for
** as long as it holds it). A successful connect releases the previous
** connection; a failed one leaves it in place. No operation shows a message:
** each reports failure by its result (false, 0 or an empty text).
**
** The driver runs in a process of its own under limits (driver_process.h): a
** v1 data file that makes it loop, exhaust memory or crash fails the connect
** or the query, with DriverEnded() and the words in LastError(), and
** never costs this process.
**
** What the layer makes true on the mdbtools Access driver, which does less:
**  - text arrives as Windows-1252 bytes (OdbcInit sets MDBICONV first);
**  - "SELECT * from T [ORDER BY c, ...][;]" works although the driver refuses a
**    trailing ";" and ORDER BY: the layer sends "SELECT * from T", reads its
**    rows once and, for an ORDER BY, sorts them itself; a following query of
**    the same plain form on the same connection is served from those rows
**    (the file is read once), and a new connect or another query forgets them;
**    every result is read whole when the query runs;
**  - what the driver writes on standard error is caught, kept off the user's
**    terminal and reported as a read failure when it comes while rows are read
**    (its notes on OLE values aside), as is a value it could not deliver;
**  - NextRow stays false after the last row (the driver starts over);
**  - a value the driver may have cut at its 16,383-byte limit is reported by
**    LastValueMayBeCut.
**
** Usage:
**     OdbcInit();                                           // once a process
**     ... the data source registered and locked (odbc_registration.h) ...
**     OdbcConnection odbc;
**     if (odbc.Connect(kMdbSourceName, "", password) && odbc.Query("SELECT * from Recordings;"))
**         while (odbc.NextRow()) use(odbc.ColumnText(0));
*/
#pragma once

#include "odbc_reader/odbc_reader_format.h"
#include "served_query.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DriverProcess;

/* Values at or above this length may have been cut by the driver. */
constexpr std::size_t kDriverValueLimit = CFC_ODBC_VALUE_PIECE;

/*
** Sets MDBICONV=WINDOWS-1252 for the driver and proves that ODBC is there:
** the driver manager gives an environment and takes ODBC version 3 (the
** driver's process makes its own). True only when both calls returned
** SQL_SUCCESS. Call once a process, before any connection is made.
*/
bool OdbcInit();

/*
** A connection to the data source through the driver's process, and the rows
** of its current result. One thread at a time calls it.
*/
class OdbcConnection {
public:
    OdbcConnection();
    OdbcConnection(const OdbcConnection &) = delete;
    OdbcConnection &operator=(const OdbcConnection &) = delete;
    /* Ends the driver's process, if any. */
    ~OdbcConnection();

    /*
    ** Connects to the data source `dsn` with `user` and `password`, in a new
    ** process of the driver whose limits suit a file holding `sourceBytes` of
    ** data (HeldBytes of the file the data source names). On success the
    ** previous connection is released; on failure it stays.
    */
    bool Connect(const std::string &dsn, const std::string &user, const std::string &password,
                 std::uint64_t sourceBytes = 0);

    /* True when the driver of the connection had the file `device`/`inode`
       open once connected: the file the data source named when it connected
       (another program may rewrite the configuration at any time). */
    bool DriverHasOpen(std::uint64_t device, std::uint64_t inode) const;

    /*
    ** Runs `sql`, discarding the previous result. True when the driver accepted
    ** it, or (for the SELECT form above) its plain form and the layer could
    ** sort by the ORDER BY columns. False leaves no rows.
    */
    bool Query(const std::string &sql);

    /* `stopRequested` is asked about every 50 ms while the driver connects or a
       query reads the rows of a table; when it says true the driver's process is
       ended at once, and the connect or the query fails (DriverEnded). An
       empty function: never asked. */
    void SetStopCheck(std::function<bool()> stopRequested);

    /*
    ** Runs `sql`, a plain query the driver takes as it is ("SELECT * from [T]",
    ** the form Query sends for a table), and hands its rows to `eachRow` as
    ** they come: the rows not taken yet (each time one more), and the place in
    ** the driver's order of the first of them. When it returns true it has
    ** taken them, and they are not kept. The values are as ColumnText gives
    ** them. False as Query; ColumnCount, ReadFailed and DriverMessages then
    ** answer for this result. When `eachRow` took none, the rows are the
    ** result as Query(sql) would give it, kept as it keeps them; else the
    ** result has no rows to move to.
    */
    bool QueryEachRow(const std::string &sql, const std::function<bool(const RowTable &, long long)> &eachRow);

    /* Number of columns of the current result; 0 when it cannot be had. */
    int ColumnCount() const;

    /* Moves to the next row; false at the end of the rows (and after) or on error. */
    bool NextRow();

    /* The value of column `column` (0-based) of the current row as text, whole;
       NULL gives the empty text. */
    std::string ColumnText(int column);

    /* The position (0-based) of the current row in the driver's own order of the
       table (the plain query's order, before the layer sorts); -1 without a row. */
    long long RowNumber() const;

    /* True when the value of the last ColumnText reached the driver's cut. */
    bool LastValueMayBeCut() const;

    /*
    ** True when the driver reported a problem while it read the rows of the
    ** current result: a fetch that failed, a value it could not deliver, or
    ** anything it wrote on standard error meanwhile but its notes on OLE values
    ** (mdbtools ends the rows of a damaged file as if the table ended, and only
    ** says so there). The rows delivered are then not all.
    */
    bool ReadFailed() const;

    /* What the driver wrote on standard error for the current result, for a
       diagnostic; the layer keeps it off the user's terminal. */
    std::string DriverMessages() const;

    /* Ends the driver's process, giving its memory back, while the rows it has
       read stay: a query of their plain form is still served from them (see
       above); any other query fails until the next connect. */
    void EndDriver();

    /* True when the last Connect or Query failed because the driver's process
       ended (out of memory, out of time, a crash) or was stopped, not because
       the driver refused; LastError() says which. */
    bool DriverEnded() const;

    /* Why the last Connect or Query failed, in the driver manager's or the
       system's words, or how the driver's process ended; empty when it gave no reason. */
    std::string LastError() const;

    /* Releases the connection and its rows, if any; DriverEnded and LastError
       still answer for the last failure. */
    void Close();

private:
    /* Ends the current result: no rows are delivered until the next query. */
    void endResult();
    /* Forgets the rows kept from an earlier query. */
    void forgetKeptRows();
    /*
    ** Runs `sql` in the driver's process and takes every row into `table_`, in
    ** the driver's order, with what the driver said. False when the driver
    ** refused the query or its process ended (LastError says why); no rows are
    ** kept then.
    */
    bool readAllRows(const std::string &sql, const std::function<bool(const RowTable &)> &eachRow = nullptr);

    std::unique_ptr<DriverProcess> driver_; /* the driver's process, connected; none: no connection */
    std::function<bool()> stopCheck_;       /* asked while the driver connects and reads */
    std::string lastError_;                 /* why the last Connect or Query failed */
    bool driverEnded_ = false;              /* it failed with the driver's process */
    bool ended_ = false;                    /* the rows ran out; stays so until the next query */
    bool buffered_ = false;                 /* a result is there: rows come from `table_` */
    RowTable table_;                        /* the rows the driver delivered for `keptQuery_` */
    std::string keptQuery_;                 /* the plain query whose rows `table_` holds; empty: none */
    bool keptReadFailed_ = false;           /* the driver reported a problem while reading `table_` */
    std::string keptMessages_;              /* what the driver wrote while reading `table_` */
    std::vector<std::size_t> order_;        /* rows of `table_` in the order the current result delivers them */
    std::size_t next_ = 0;                  /* index in `order_` of the next row */
    bool readFailed_ = false;               /* the driver reported a problem while reading the current result */
    std::string driverMessages_;            /* what the driver wrote for the current result */
    bool lastCut_ = false;                  /* the last value read may have been cut */
};

/* Sets a connection's stop check for as long as it lives (what it asks about must live as long). */
class OdbcStopCheckScope {
public:
    OdbcStopCheckScope(OdbcConnection &odbc, std::function<bool()> check) : odbc_(odbc)
    {
        odbc_.SetStopCheck(std::move(check));
    }
    ~OdbcStopCheckScope() { odbc_.SetStopCheck(nullptr); }
    OdbcStopCheckScope(const OdbcStopCheckScope &) = delete;
    OdbcStopCheckScope &operator=(const OdbcStopCheckScope &) = delete;

private:
    OdbcConnection &odbc_;
};
