/*
** The per-user ODBC data source that points the driver at one v1 data file:
** its name, the text that registers a file in it, the registration through
** the installer library and its read-back, the user's ODBC configuration file,
** and the lock that keeps two conversions from pointing it at different files
** at once. The driver then reads the file through odbc_source.h.
**
** Usage:
**     MdbSourceLock lock;
**     std::string why;
**     if (!lock.Acquire(keepWindowAlive)) fail(lock.Error());
**     if (!RegisterMdbSource(kAccessDriverName, MdbSourceAttributes("/v1/a.mdb"), why)) fail(why);
**     if (RegisteredMdbFile(why) != "/v1/a.mdb") fail(why);
**     ... connect to kMdbSourceName, read ...
**     lock.Release();
*/
#pragma once

#include <cstddef>
#include <functional>
#include <string>

/* The driver name the data source is registered under. */
extern const char *const kAccessDriverName;      /* "Microsoft Access Driver (*.mdb)" */
/* The one data source name, whatever file it points at. */
extern const char *const kMdbSourceName;         /* "LegacyMdb_DSN" */
/* The installer library loaded by RegisterMdbSource. */
extern const char *const kOdbcInstallerLibrary;  /* "libodbcinst.so.2" */

/*
** The attribute text that points the data source at `mdbPath`: the Server,
** Description, DSN, DBQ and UID pairs in that order. The data-source password is
** not among them: it is handed to OdbcConnection::Connect and never written to the user's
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
** false when the library or the call is missing or the installer refused, with
** the installer's or the system's words in `why`.
*/
bool RegisterMdbSource(const std::string &driverName, const std::string &attributes, std::string &why);

/*
** The file the user data source points the driver at, read back from the ODBC
** configuration through the installer library (the "Database" key that the
** driver opens). Empty when it cannot be read, with the reason in `why`. A
** path longer than kMdbPathLimit reads back cut.
*/
std::string RegisteredMdbFile(std::string &why);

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
       with the reason in Error(), when the lock file cannot be opened
       or locked, or the wait was given up. */
    bool Acquire(const std::function<bool()> &whileWaiting);

    /* Gives the lock up; nothing when it is not held. */
    void Release();

    /* Why the last Acquire failed. */
    const std::string &Error() const { return error_; }

private:
    int fd_ = -1;       /* the open lock file while the lock is held */
    std::string error_; /* why the last Acquire failed */
};
