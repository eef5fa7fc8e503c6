/*
** cfconvert-odbc-reader: the ODBC driver in a process of its own. The driver
** parses whatever v1 data file the data source names, with no bound of its own;
** here a file that makes it loop, exhaust memory or crash costs this process
** only, under the limits the program set, and never the program's run.
**
** It registers nothing and decides nothing: it connects to the data source the
** program registered, runs each query the program sends and streams the rows
** back as they are fetched, every value whole as the driver delivers it
** (odbc_reader_format.h). What the driver writes on standard error goes to a
** file the program reads. The process ends when its input ends, or with the
** program (PR_SET_PDEATHSIG).
**
** Usage (by the program only): cfconvert-odbc-reader PARENT-PID
**     < credentials and queries   > records   2> the driver's own words
*/
#include "../odbc_internal.h"
#include "odbc_reader_format.h"

#include <sql.h>
#include <sqlext.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

/* One call takes a piece of a value whole, with its end mark (a further call
   would make the driver read the value from its page again). */
constexpr std::size_t kValueBuffer = CFC_ODBC_VALUE_PIECE + 1;

/* The records, gathered and written in large pieces. */
class Output {
public:
    void Number32(std::uint32_t value) { Bytes(&value, sizeof value); }
    void Number64(std::uint64_t value) { Bytes(&value, sizeof value); }
    void Text(const char *text, std::size_t length)
    {
        Number32(static_cast<std::uint32_t>(length));
        Bytes(text, length);
    }
    void Bytes(const void *data, std::size_t length)
    {
        const char *bytes = static_cast<const char *>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + length);
        if (buffer_.size() >= kFlushAt)
            Flush();
    }
    /* Writes what is gathered; a program that is gone ends this process. */
    void Flush()
    {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t wrote = write(1, buffer_.data() + done, buffer_.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                _exit(CFC_ODBC_PIPE_FAILED);
            done += static_cast<std::size_t>(wrote);
        }
        buffer_.clear();
    }

private:
    static constexpr std::size_t kFlushAt = 64 * 1024;
    std::vector<char> buffer_;
};

Output g_out;

/*
** What the driver writes on standard error, kept in the program's file (see
** odbc_reader_format.h): descriptor 2 becomes a pipe, which a thread of its
** own empties into the file as the words come, and which a fatal signal
** empties before the process ends. Set up once, before the driver runs.
*/
class KeptWords {
public:
    bool Begin()
    {
        file_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        int ends[2];
        if (file_ < 0 || pipe2(ends, O_CLOEXEC) != 0 || dup2(ends[1], 2) != 2)
            return false;
        close(ends[1]);
        from_ = ends[0];
        fcntl(from_, F_SETFL, O_NONBLOCK);
        std::thread([this] {
            for (;;) {
                pollfd ready{from_, POLLIN, 0};
                if (poll(&ready, 1, -1) > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    Take();
                }
            }
        }).detach();
        return true;
    }

    /* How many bytes the driver has written on standard error so far. */
    std::uint64_t Said()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Take();
        return total_;
    }

    /* At a fatal signal: waits a moment for a Take under way (the thread's
       may hold the last words read and not yet written), then takes what is
       left. Only system calls and a lock-free flag: for a signal handler. */
    void TakeAtTheEnd()
    {
        for (int i = 0; i < 200 && taking_.load(); ++i) {
            const timespec moment{0, 1000 * 1000};
            nanosleep(&moment, nullptr);
        }
        Take();
    }

    /* Moves what the pipe holds into the file. Only system calls: also for a
       signal handler (which takes no lock: the process is ending). */
    void Take()
    {
        taking_ = true;
        char bytes[4096];
        ssize_t got;
        while ((got = read(from_, bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < got;) {
                const std::uint64_t at = total_ < CFC_ODBC_SAID_HEAD
                                             ? total_
                                             : CFC_ODBC_SAID_HEAD + (total_ - CFC_ODBC_SAID_HEAD) % CFC_ODBC_SAID_TAIL;
                const std::uint64_t room = total_ < CFC_ODBC_SAID_HEAD ? CFC_ODBC_SAID_HEAD - total_
                                                                       : CFC_ODBC_SAID_FILE - 8 - at;
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(room, got - i));
                (void)!pwrite(file_, bytes + i, piece, static_cast<off_t>(at));
                total_ += piece;
                i += static_cast<ssize_t>(piece);
            }
            (void)!pwrite(file_, &total_, sizeof total_, static_cast<off_t>(CFC_ODBC_SAID_FILE - 8));
        }
        taking_ = false;
    }

private:
    int file_ = -1;          /* the program's file */
    int from_ = -1;          /* the pipe's end that descriptor 2 writes into */
    std::uint64_t total_ = 0; /* bytes taken so far */
    std::mutex mutex_;       /* one Take at a time */
    std::atomic<bool> taking_{false}; /* a Take is under way */
};

KeptWords g_words;

std::uint64_t Said()
{
    return g_words.Said();
}

/* A fatal signal: what the driver said last goes into the file, then the
   process ends by the signal as it would have. */
void EndKeepingWords(int signal)
{
    g_words.TakeAtTheEnd();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

bool ReadExactly(void *data, std::size_t length)
{
    char *bytes = static_cast<char *>(data);
    while (length > 0) {
        const ssize_t got = read(0, bytes, length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

/* A text of the program's; false at the end of the input. */
bool ReadText(std::string &text)
{
    std::uint32_t length = 0;
    if (!ReadExactly(&length, sizeof length))
        return false;
    if (length > CFC_ODBC_TEXT_LIMIT)
        _exit(CFC_ODBC_PIPE_FAILED);
    text.resize(length);
    return length == 0 || ReadExactly(&text[0], length);
}

/* The driver manager's or driver's messages about a handle, joined by "; ". */
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle)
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

void Refused(const std::string &why)
{
    g_out.Number32(CFC_ODBC_REFUSED);
    g_out.Number64(Said());
    g_out.Text(why.data(), why.size());
    g_out.Flush();
}

bool IsNumericType(SQLSMALLINT type)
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

/* Writes one value of the current row whole; false when the driver could not
   deliver it. A value longer than the buffer comes in further pieces
   (SQL_SUCCESS_WITH_INFO), gathered in `whole`. */
bool WriteValue(SQLHSTMT stmt, SQLUSMALLINT column, std::vector<char> &buffer, std::string &whole)
{
    whole.clear();
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()),
                                        &indicator);
        // The driver says "no data" for a memo of no characters, and after the
        // last piece of a value it had called cut.
        if (rc == SQL_NO_DATA)
            break;
        if (!OdbcSucceeded(rc)) {
            g_out.Number32(CFC_ODBC_UNDELIVERED);
            return false;
        }
        if (indicator == SQL_NULL_DATA && first) {
            g_out.Number32(CFC_ODBC_NULL);
            return true;
        }
        const bool cutHere = rc == SQL_SUCCESS_WITH_INFO;
        const std::size_t length =
            cutHere || indicator == SQL_NO_TOTAL || indicator < 0 || indicator >= static_cast<SQLLEN>(buffer.size())
                ? std::strlen(buffer.data())
                : static_cast<std::size_t>(indicator);
        if (first && !cutHere) { // the common case: one piece, written as it is
            g_out.Text(buffer.data(), length);
            return true;
        }
        whole.append(buffer.data(), length);
        if (!cutHere)
            break;
    }
    g_out.Text(whole.data(), whole.size());
    return true;
}

/* Runs `sql` and streams its columns and rows. */
void RunQuery(SQLHDBC dbc, const std::string &sql)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
        Refused("The driver manager could not allocate a statement.");
        return;
    }
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0);
    SQLSMALLINT count = 0;
    if (!OdbcSucceeded(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.data())),
                                 static_cast<SQLINTEGER>(sql.size()))) ||
        SQLNumResultCols(stmt, &count) != SQL_SUCCESS) {
        Refused(Diagnostics(SQL_HANDLE_STMT, stmt));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return;
    }
    std::vector<std::string> names;
    std::vector<std::uint32_t> numeric;
    for (SQLSMALLINT c = 1; c <= count; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!OdbcSucceeded(SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c), name, sizeof name, &nameLength, &type, &size,
                                      &digits, &nullable))) {
            Refused("The driver cannot describe column " + std::to_string(c) + ".");
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return;
        }
        names.emplace_back(reinterpret_cast<char *>(name));
        numeric.push_back(IsNumericType(type) ? 1 : 0);
    }
    g_out.Number32(CFC_ODBC_COLUMNS);
    g_out.Number64(Said());
    g_out.Number32(static_cast<std::uint32_t>(count));
    for (std::size_t c = 0; c < names.size(); ++c) {
        g_out.Text(names[c].data(), names[c].size());
        g_out.Number32(numeric[c]);
    }
    std::vector<char> buffer(kValueBuffer);
    std::string whole;
    bool delivered = true;
    SQLRETURN rc = SQL_NO_DATA;
    while (delivered && OdbcSucceeded(rc = SQLFetch(stmt))) {
        g_out.Number32(CFC_ODBC_ROW);
        for (SQLSMALLINT c = 1; c <= count; ++c) {
            if (!delivered) {
                g_out.Number32(CFC_ODBC_UNDELIVERED);
                continue;
            }
            delivered = WriteValue(stmt, static_cast<SQLUSMALLINT>(c), buffer, whole);
        }
    }
    g_out.Number32(CFC_ODBC_END);
    g_out.Number64(Said());
    g_out.Number32(delivered && rc == SQL_NO_DATA ? 1 : 0);
    g_out.Flush();
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

/* The device and inode of each regular file this process holds open (the
   file the driver opened among them), as the connect record ends. */
void WriteOpenFiles()
{
    std::vector<std::uint64_t> files;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(fds)) {
            struct stat info;
            if (entry->d_name[0] != '.' && fstat(std::atoi(entry->d_name), &info) == 0 && S_ISREG(info.st_mode) &&
                files.size() < 2 * CFC_ODBC_OPEN_FILES_LIMIT) {
                files.push_back(static_cast<std::uint64_t>(info.st_dev));
                files.push_back(static_cast<std::uint64_t>(info.st_ino));
            }
        }
        closedir(fds);
    }
    g_out.Number32(static_cast<std::uint32_t>(files.size() / 2));
    for (std::uint64_t number : files)
        g_out.Number64(number);
}

int Serve()
{
    std::string dsn, user, password;
    if (!ReadText(dsn) || !ReadText(user) || !ReadText(password))
        return CFC_ODBC_PIPE_FAILED;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS ||
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER) !=
            SQL_SUCCESS ||
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) {
        Refused("The ODBC driver manager could not be set up.");
        return CFC_ODBC_DONE;
    }
    auto text = [](std::string &s) { return reinterpret_cast<SQLCHAR *>(&s[0]); };
    dsn.push_back('\0');
    user.push_back('\0');
    password.push_back('\0');
    if (!OdbcSucceeded(SQLConnect(dbc, text(dsn), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS))) {
        Refused(Diagnostics(SQL_HANDLE_DBC, dbc));
        return CFC_ODBC_DONE;
    }
    std::fill(password.begin(), password.end(), '\0');
    g_out.Number32(CFC_ODBC_CONNECTED);
    g_out.Number64(Said());
    WriteOpenFiles();
    g_out.Flush();
    for (std::string sql; ReadText(sql);)
        RunQuery(dbc, sql);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return CFC_ODBC_DONE;
}

} // namespace

int main(int argc, char **argv)
{
    // Gone with the program, also when it is killed; a program that is gone
    // already (before the request took) is no reason to go on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 2 || getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10)))
        return CFC_ODBC_PIPE_FAILED;
    signal(SIGPIPE, SIG_IGN);
    if (!g_words.Begin())
        return CFC_ODBC_PIPE_FAILED;
    for (int fatal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU})
        signal(fatal, EndKeepingWords);
    try {
        return Serve();
    } catch (const std::bad_alloc &) {
        return CFC_ODBC_OUT_OF_MEMORY;
    }
}
