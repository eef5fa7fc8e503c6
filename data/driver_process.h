/*
** The ODBC driver's process: the program's side of cfconvert-odbc-reader, which
** runs the driver on a v1 data file under limits (address space, CPU time, the
** size of what the driver says, no core file; it ends with the program). The
** driver parses the file with no bound of its own; here a file that makes it
** loop, exhaust memory or crash fails that file only, said in words, and a stop
** asked for ends the driver at once.
**
** Usage:
**     DriverProcess driver;
**     if (!driver.Connect("LegacyMdb_DSN", "", password, HeldBytes(info), stopCheck)) fail(driver.Error());
**     RowTable rows;  DriverQuery query;
**     if (!driver.Query("SELECT * from [Recordings]", rows, query, stopCheck)) fail(driver.Error());
*/
#pragma once

#include "served_query.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/* A helper program of this project's: the one $`variable` names, when set
   (tests, and installations that keep it elsewhere), else `fromPrograms`, a
   path from the running program's folder. */
std::string HelperProgram(const char *variable, const char *fromPrograms);

/*
** Waits at most `ms` milliseconds for `child` to end, whatever signals come
** meanwhile, asking `keepWaiting` (when given) about every 100 ms, once the
** wait has lasted 300 ms, whether to go on. True with its `status` when it
** ended (and it is reaped); false when the time ran out, the wait was given
** up (`givenUp` set), or it cannot be waited for. `usage`, when given,
** receives the resources it used once it ended.
*/
bool WaitForChild(pid_t child, int ms, int &status, const std::function<bool()> &keepWaiting, bool &givenUp,
                  struct rusage *usage = nullptr);

/* What one query delivered besides its rows. */
struct DriverQuery {
    bool complete = false;   /* the rows ended where the driver's cursor ended, every value delivered */
    std::string queryWords;  /* what the driver wrote on standard error while the query ran */
    std::string rowWords;    /* what it wrote while the rows were read */
};

class DriverProcess {
public:
    DriverProcess() = default;
    DriverProcess(const DriverProcess &) = delete;
    DriverProcess &operator=(const DriverProcess &) = delete;
    ~DriverProcess() { Stop(); }

    /*
    ** Starts the driver's process under the limits for a file holding
    ** `heldBytes` of data (helper_process.h) and connects it to data source
    ** `dsn`. `stopCheck`, when given, is asked about every 50 ms meanwhile;
    ** true ends the process at once. False with Error() (the driver manager's
    ** words, what the driver said, or how its process ended) when the connect
    ** failed.
    **
    ** The process ($CFC_ODBC_READER, else cfconvert-odbc-reader in the build's
    ** reader folder beside the running program's folder) gets an address space
    ** of 16 times the data and 256 MiB, and 20 s of CPU time and 2 s a MiB of
    ** the data ($CFC_DRIVER_SECONDS sets another); each query may deliver the
    ** values a file of that data holds at the most (value_budget.h), more ends
    ** the process ("The ODBC driver delivered more than this file can hold.").
    */
    bool Connect(const std::string &dsn, const std::string &user, const std::string &password,
                 std::uint64_t heldBytes, const std::function<bool()> &stopCheck);

    /*
    ** Runs `sql` and takes every row into `table`, in the driver's order, as
    ** they are fetched. False with Error() when the driver refused the query
    ** (the process goes on), or its process ended, was stopped by `stopCheck`
    ** or sent something malformed (the process is gone: Ended()).
    ** With `eachRow`, it is called after each row with the rows `table` holds;
    ** when it returns true it has taken them, and `table` holds none after.
    */
    bool Query(const std::string &sql, RowTable &table, DriverQuery &query, const std::function<bool()> &stopCheck,
               const std::function<bool(const RowTable &)> &eachRow = nullptr);

    /* True when the driver's process held the file `device`/`inode` open
       once connected: the file the data source named then. */
    bool HasOpen(std::uint64_t device, std::uint64_t inode) const;

    /* True when the last failure was the process's end (out of memory, out of
       time, a crash, a stop asked for), not the driver's refusal. */
    bool Ended() const { return ended_; }
    /* Why the last Connect or Query failed. */
    const std::string &Error() const { return error_; }

    /* Ends the process, if any, at once. */
    void Stop();

private:
    bool send(const std::string &text);
    /* Makes `n` bytes of the reader's output available at in_[begin_]; false
       (the process stopped, error_ set) when they do not come. */
    bool need(std::size_t n, const std::function<bool()> &stopCheck);
    std::uint32_t number32();
    std::uint64_t number64();
    std::string text(std::uint32_t length);
    /* What the driver wrote on standard error from byte `from` to byte `to`,
       of the first bytes that are kept whole. */
    std::string said(std::uint64_t from, std::uint64_t to) const;
    /* The last bytes it wrote past those (the kept tail), in order. */
    std::string saidLast() const;
    /* How many bytes it wrote on standard error in all. */
    std::uint64_t saidInAll() const;
    /* Waits up to 2 s for the process to end by itself: true, with its
       `status`, when it did and was reaped. */
    bool awaitEnd(int &status);
    /* Takes `bytes` of what the driver delivers from what the file may hand
       over; false (the process ended, error_ set) when more is announced than is left. */
    bool charge(std::uint64_t bytes);
    /* The process sent something that is not the wire format: it is ended,
       unless it is gone already. Always false. */
    bool malformed();
    /* The process ended or must end: reaped, and error_ says how. */
    void fail(const std::string &why);
    void describeEnd(int status);

    pid_t child_ = -1;               /* the running process */
    int toReader_ = -1;              /* its standard input */
    int fromReader_ = -1;            /* its standard output */
    int saidFile_ = -1;              /* its standard error: an in-memory file with a size limit */
    std::vector<char> in_;           /* output received and not yet taken */
    std::size_t begin_ = 0, end_ = 0;
    std::uint64_t saidBefore_ = 0;   /* "said" of the reader's previous record */
    struct rusage usage_ {};         /* what the process used, once it ended */
    std::int64_t started_ = 0;       /* steady-clock ms when the process started */
    std::int64_t deadline_ = 0;      /* steady-clock ms after which the process is ended */
    unsigned cpuSeconds_ = 0;        /* its CPU limit, for the words */
    std::uint64_t heldBytes_ = 0;    /* the bytes of data the file the data source names holds */
    std::uint64_t budgetLeft_ = 0;   /* the bytes of values the running query may still deliver */
    std::int64_t nextCheck_ = 0;     /* when `stopCheck` is asked next */
    bool ended_ = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> openFiles_; /* device and inode of the files open after the connect */
    std::string error_;
};
