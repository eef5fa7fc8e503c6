/*
** The program's own thin layer over ODBC: registers the per-user data source
** that points at one v1 data file, connects to it by name, runs a query and hands
** the rows back column by column as 8-bit text.
**
** It holds one connection slot (the driver's process, connected, and the rows
** of its result). A successful connect releases the previous connection; a
** failed one leaves it in place. No operation shows a message:
** each reports failure by its result (false, 0 or an empty text).
**
** The driver runs in a process of its own under limits (driver_process.h): a
** v1 data file that makes it loop, exhaust memory or crash fails the connect
** or the query, with OdbcDriverEnded() and the words in OdbcLastError(), and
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
**  - OdbcNextRow stays false after the last row (the driver starts over);
**  - a value the driver may have cut at its 16,383-byte limit is reported by
**    OdbcLastValueMayBeCut.
**
** The one data source is shared by every process of this program that the
** user runs: MdbSourceLock keeps two conversions from pointing it at different
** files at once, and RegisteredMdbFile tells what the configuration really
** holds after a registration.
**
** Usage:
**     OdbcInit();
**     MdbSourceLock lock;
**     if (!lock.Acquire(keepWindowAlive)) fail(OdbcLastError());
**     RegisterMdbSource(kAccessDriverName, MdbSourceAttributes("/v1/a.mdb"));
**     if (RegisteredMdbFile() == "/v1/a.mdb" && OdbcConnect(kMdbSourceName, "", password) &&
**         OdbcQuery("SELECT * from Recordings;"))
**         while (OdbcNextRow()) use(OdbcColumnText(0));
**     lock.Release();
**     OdbcShutdown();
*/
#pragma once

#include "odbc_reader/odbc_reader_format.h"
#include "served_query.h"

#include <cstdint>
#include <functional>
#include <string>

/* The driver name the data source is registered under. */
extern const char *const kAccessDriverName;      /* "Microsoft Access Driver (*.mdb)" */
/* The one data source name, whatever file it points at. */
extern const char *const kMdbSourceName;         /* "LegacyMdb_DSN" */
/* The installer library loaded by RegisterMdbSource. */
extern const char *const kOdbcInstallerLibrary;  /* "libodbcinst.so.2" */
/* Values at or above this length may have been cut by the driver. */
constexpr std::size_t kDriverValueLimit = CFC_ODBC_VALUE_PIECE;

/*
** The attribute text that points the data source at `mdbPath`: the Server,
** Description, DSN, DBQ and UID pairs in that order. The data-source password is
** not among them: it is handed to OdbcConnect and never written to the user's
** ODBC configuration.
*/
std::string MdbSourceAttributes(const std::string &mdbPath);

/*
** Why `mdbPath` cannot stand in the data source; empty when it can. It must
** hold no ";" (which would split it into further pairs) and no control
** character (which would break the configuration file's lines), and be no
** longer than kMdbPathLimit bytes. Such a path is not registered; its file
** is reported as one that cannot be opened.
*/
std::string MdbPathProblem(const std::string &mdbPath);

/* The longest path unixODBC reads back whole: it reads 999 characters of a
   line of its configuration, and "Database=" takes 9 of them. */
constexpr std::size_t kMdbPathLimit = 990;

/*
** Adds or overwrites the user data source described by `attributes` (pairs
** "key=value" separated by ";") for the driver `driverName`, through the
** installer library's SQLConfigDataSource. True when the installer accepted it;
** false when the library or the call is missing or the installer refused.
*/
bool RegisterMdbSource(const std::string &driverName, const std::string &attributes);

/*
** The file the user data source points the driver at, read back from the ODBC
** configuration through the installer library (the "Database" key that the
** driver opens). Empty when it cannot be read. A path longer than
** kMdbPathLimit reads back cut.
*/
std::string RegisteredMdbFile();

/*
** Why the last RegisterMdbSource, RegisteredMdbFile, OdbcConnect, OdbcQuery or
** MdbSourceLock::Acquire failed, in the installer's, the driver manager's or the
** system's words, or how the driver's process ended; empty when it gave no reason.
*/
std::string OdbcLastError();

/* The user's ODBC configuration file as unixODBC finds it: $ODBCINI, else
   ".odbc.ini" in the account's home folder (not $HOME). */
std::string OdbcUserIniPath();

/*
** A per-user lock on the data source, shared by every process of this program:
** a conversion holds it from the registration of a file until its last row has
** been read, so that no other conversion re-points the data source (or
** rewrites the ODBC configuration, which unixODBC does without a lock) in
** between. It is a flock on "<user ini>.cfconvert-lock", beside the file the
** user ini's path resolves to (links followed); the system releases
** it when the process ends, however it ends. The driver-setup library writes
** the configuration under it.
*/
class MdbSourceLock {
public:
    MdbSourceLock() = default;
    MdbSourceLock(const MdbSourceLock &) = delete;
    MdbSourceLock &operator=(const MdbSourceLock &) = delete;
    ~MdbSourceLock() { Release(); }

    /* Takes the lock. While another process holds it, waits and calls
       `whileWaiting` about every 100 ms; it returns false to give up. False,
       with the reason in OdbcLastError(), when the lock file cannot be opened
       or locked, or the wait was given up. */
    bool Acquire(const std::function<bool()> &whileWaiting);

    /* Gives the lock up; nothing when it is not held. */
    void Release();

private:
    int fd_ = -1; /* the open lock file while the lock is held */
};

/*
** Sets MDBICONV=WINDOWS-1252 for the driver and proves that ODBC is there:
** the driver manager gives an environment and takes ODBC version 3 (once; the
** driver's process makes its own). True only when both calls returned
** SQL_SUCCESS. Call once before any other operation but RegisterMdbSource.
*/
bool OdbcInit();

/*
** Connects the slot to the data source `dsn` with `user` and `password`, in a
** new process of the driver whose limits suit a file holding `sourceBytes` of
** data (HeldBytes of the file the data source names). On success the slot's
** previous connection is released; on failure it stays.
*/
bool OdbcConnect(const std::string &dsn, const std::string &user, const std::string &password,
                 std::uint64_t sourceBytes = 0);

/* True when the driver of the slot's connection had the file `device`/`inode`
   open once connected: the file the data source named when it connected
   (another program may rewrite the configuration at any time). */
bool OdbcDriverHasOpen(std::uint64_t device, std::uint64_t inode);

/*
** Runs `sql` on the slot's connection, discarding the previous result. True when
** the driver accepted it, or (for the SELECT form above) its plain form and the
** layer could sort by the ORDER BY columns. False leaves no rows.
*/
bool OdbcQuery(const std::string &sql);

/* `stopRequested` is asked about every 50 ms while the driver connects or a
   query reads the rows of a table; when it says true the driver's process is
   ended at once, and the connect or the query fails (OdbcDriverEnded). An
   empty function: never asked. */
void OdbcSetStopCheck(std::function<bool()> stopRequested);

/* Sets the stop check for as long as it lives (what it asks about must live as long). */
class OdbcStopCheckScope {
public:
    explicit OdbcStopCheckScope(std::function<bool()> check) { OdbcSetStopCheck(std::move(check)); }
    ~OdbcStopCheckScope() { OdbcSetStopCheck(nullptr); }
    OdbcStopCheckScope(const OdbcStopCheckScope &) = delete;
    OdbcStopCheckScope &operator=(const OdbcStopCheckScope &) = delete;
};

/*
** Runs `sql`, a plain query the driver takes as it is ("SELECT * from [T]",
** the form OdbcQuery sends for a table), and hands its rows to
** `eachRow` as they come: the rows not taken yet (each time one more), and the
** place in the driver's order of the first of them. When it returns true it
** has taken them, and they are not kept. The values are as OdbcColumnText gives
** them. False as OdbcQuery; OdbcColumnCount, OdbcReadFailed and
** OdbcDriverMessages then answer for this result. When `eachRow` took none,
** the rows are the result as OdbcQuery(sql) would give it, kept as it keeps
** them; else the result has no rows to move to. (A thread of its own may run
** this, while no other call is made.)
*/
bool OdbcQueryEachRow(const std::string &sql, const std::function<bool(const RowTable &, long long)> &eachRow);

/* Number of columns of the current result; 0 when it cannot be had. */
int OdbcColumnCount();

/* Moves to the next row; false at the end of the rows (and after) or on error. */
bool OdbcNextRow();

/*
** The value of column `column` (0-based) of the current row as text, whole;
** NULL gives the empty text.
*/
std::string OdbcColumnText(int column);

/* The position (0-based) of the current row in the driver's own order of the
   table (the plain query's order, before the layer sorts); -1 without a row. */
long long OdbcRowNumber();

/* True when the value of the last OdbcColumnText reached the driver's cut. */
bool OdbcLastValueMayBeCut();

/*
** True when the driver reported a problem while it read the rows of the
** current result: a fetch that failed, a value it could not deliver, or
** anything it wrote on standard error meanwhile but its notes on OLE values
** (mdbtools ends the rows of a damaged file as if the table ended, and only
** says so there). The rows delivered are then not all.
*/
bool OdbcReadFailed();

/* What the driver wrote on standard error for the current result, for a
   diagnostic; the layer keeps it off the user's terminal. */
std::string OdbcDriverMessages();

/* Ends the driver's process, giving its memory back, while the rows it has
   read stay: a query of their plain form is still served from them (see
   above); any other query fails until the next connect. */
void OdbcEndDriver();

/* True when the last OdbcConnect or OdbcQuery failed because the driver's
   process ended (out of memory, out of time, a crash) or was stopped, not
   because the driver refused; OdbcLastError() says which. */
bool OdbcDriverEnded();

/* Releases the slot's connection, if any; OdbcDriverEnded and OdbcLastError
   still answer for the last failure. */
void OdbcShutdown();
