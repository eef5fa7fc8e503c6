/*
** The ODBC driver's process. See driver_process.h.
*/
#include "driver_process.h"

#include "file_system.h"
#include "helper_process.h"
#include "mdb_reader/value_budget.h"
#include "odbc_reader/odbc_reader_format.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* How often a wait asks whether to stop. */
constexpr std::int64_t kCheckEveryMs = 50;

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

/* The driver's CPU seconds: `standard`, or what $CFC_DRIVER_SECONDS says (a
   whole number from 1 to 86400; anything else is refused with a warning on
   standard error, and `standard` kept). */
unsigned DriverSeconds(unsigned standard)
{
    const char *text = std::getenv("CFC_DRIVER_SECONDS");
    if (!text)
        return standard;
    char *end = nullptr;
    errno = 0;
    const unsigned long long seconds = std::strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || errno != 0 || *end != '\0' || seconds < 1 || seconds > 86400) {
        std::fprintf(stderr, "CFC_DRIVER_SECONDS=%s is no whole number of seconds from 1 to 86400; %u s is kept.\n",
                     text, standard);
        return standard;
    }
    return static_cast<unsigned>(seconds);
}

/* Writes all of `data` to `fd` without the SIGPIPE of a reader that is gone. */
bool WriteAll(int fd, const char *data, std::size_t length)
{
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    bool written = true;
    while (length > 0) {
        const ssize_t wrote = write(fd, data, length);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            written = false;
            break;
        }
        data += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
    if (!written && errno == EPIPE) { // the signal it raised is taken, not delivered
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return written;
}

/* The lines of what the driver said joined by "; ", without empty lines. */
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

} // namespace

std::string HelperProgram(const char *variable, const char *fromPrograms)
{
    if (const char *named = std::getenv(variable); named && *named)
        return named;
    std::vector<char> self(4096);
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        return FileNameOf(fromPrograms);
    return FolderOf(std::string(self.data(), static_cast<std::size_t>(length))) + fromPrograms;
}


bool WaitForChild(pid_t child, int ms, int &status, const std::function<bool()> &keepWaiting, bool &givenUp,
                  struct rusage *usage)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kWaitToldAfterMs = 300; // a wait of a moment is no wait to tell of
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + std::chrono::milliseconds(ms);
    // Through syscall(): Debian 12's first glibc declares pidfd_open without C
    // linkage, so C++ cannot link against the header's declaration.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, child, 0)); // readable once it ended
    bool ended = false;
    givenUp = false;
    for (;;) {
        struct rusage taken {};
        const pid_t got = wait4(child, &status, WNOHANG, &taken);
        if (got == child && usage)
            *usage = taken;
        if (got == child) {
            ended = true;
            break;
        }
        const bool told = Clock::now() - started >= std::chrono::milliseconds(kWaitToldAfterMs);
        givenUp = keepWaiting && told && !keepWaiting();
        if ((got < 0 && errno != EINTR) || givenUp)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        // Without a process descriptor (an older kernel), look again every 20 ms.
        pollfd ending{process, POLLIN, 0};
        poll(process >= 0 ? &ending : nullptr, process >= 0 ? 1 : 0,
             static_cast<int>(std::min<long long>(left, process >= 0 ? 100 : 20)));
    }
    if (process >= 0)
        close(process);
    return ended;
}

void DriverProcess::Stop()
{
    if (child_ > 0) {
        kill(child_, SIGKILL);
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    child_ = -1;
    for (int *fd : {&toReader_, &fromReader_, &saidFile_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    in_.clear();
    begin_ = end_ = 0;
    saidBefore_ = 0;
}

bool DriverProcess::Connect(const std::string &dsn, const std::string &user, const std::string &password,
                            std::uint64_t heldBytes, const std::function<bool()> &stopCheck)
{
    Stop();
    ended_ = false;
    error_.clear();
    const std::string program = HelperProgram("CFC_ODBC_READER", CFC_ODBC_READER_FROM_PROGRAMS);
    int input[2] = {-1, -1}, output[2] = {-1, -1};
    saidFile_ = memfd_create("cfconvert-odbc-reader-said", MFD_CLOEXEC);
    if (saidFile_ < 0 || pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        error_ = std::string("The ODBC driver's process could not be started: ") + std::strerror(errno);
        for (int fd : {input[0], input[1], output[0], output[1]})
            if (fd >= 0)
                close(fd);
        Stop();
        return false;
    }
    toReader_ = input[1];
    fromReader_ = output[0];
    // Rows come in large pieces: fewer wake-ups of both processes.
    fcntl(fromReader_, F_SETPIPE_SZ, 1024 * 1024);
    // The limits take before the process reads its first byte of the file.
    HelperLimits limits = LimitsForFile(heldBytes);
    limits.cpuSeconds = DriverSeconds(limits.cpuSeconds);
    limits.fileBytes = CFC_ODBC_SAID_FILE; // what it says: its standard error
    std::string why;
    child_ = StartHelper(program, {std::to_string(getpid())}, {input[0], output[1], saidFile_}, limits, why);
    close(input[0]);
    close(output[1]);
    if (child_ < 0) {
        error_ = "The ODBC driver's process could not be started: " + why +
                 ". CFConvert is not installed completely; install it again.";
        Stop();
        return false;
    }
    cpuSeconds_ = limits.cpuSeconds;
    heldBytes_ = heldBytes;
    // Waiting without using the processor (a file it cannot get on with) is no
    // way past the limit either.
    started_ = NowMs();
    deadline_ = started_ + 1000 * (2 * static_cast<std::int64_t>(limits.cpuSeconds) + 10);
    nextCheck_ = 0;
    if (!send(dsn) || !send(user) || !send(password)) {
        fail(std::string());
        return false;
    }
    if (!need(4, stopCheck))
        return false;
    const std::uint32_t tag = number32();
    if (tag == CFC_ODBC_CONNECTED && need(12, stopCheck)) {
        saidBefore_ = number64();
        const std::uint32_t count = number32();
        if (count > CFC_ODBC_OPEN_FILES_LIMIT || !need(16 * std::size_t(count), stopCheck))
            return malformed();
        openFiles_.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t device = number64();
            openFiles_.push_back({device, number64()});
        }
        return true;
    }
    if (tag == CFC_ODBC_REFUSED && need(12, stopCheck)) {
        const std::uint64_t said = number64();
        const std::uint32_t length = number32();
        if (length <= CFC_ODBC_TEXT_LIMIT && need(length, stopCheck)) {
            error_ = text(length);
            const std::string words = oneLine(this->said(0, said));
            if (!words.empty())
                error_ += (error_.empty() ? "" : "; ") + words;
            // It ends by itself after a refusal: let it, and end it only if it lingers.
            int status = 0;
            awaitEnd(status);
            Stop();
            return false;
        }
    }
    return malformed();
}

bool DriverProcess::Query(const std::string &sql, RowTable &table, DriverQuery &query,
                          const std::function<bool()> &stopCheck, const std::function<bool(const RowTable &)> &eachRow)
{
    ended_ = false;
    error_.clear();
    query = DriverQuery{};
    table = RowTable{};
    if (child_ <= 0) {
        error_ = "The ODBC driver's process is not running.";
        return false;
    }
    if (!send(sql)) {
        fail(std::string());
        return false;
    }
    if (!need(12, stopCheck))
        return false;
    std::uint32_t tag = number32();
    const std::uint64_t ranUntil = number64();
    query.queryWords = said(saidBefore_, ranUntil);
    saidBefore_ = ranUntil;
    // A record's next field is taken only once it has come: the reader's
    // output arrives in pieces of any size.
    if ((tag == CFC_ODBC_REFUSED || tag == CFC_ODBC_COLUMNS) && !need(4, stopCheck))
        return false;
    if (tag == CFC_ODBC_REFUSED) {
        const std::uint32_t length = number32();
        if (length > CFC_ODBC_TEXT_LIMIT || !need(length, stopCheck))
            return malformed();
        error_ = text(length);
        return false;
    }
    const std::uint32_t columns = tag == CFC_ODBC_COLUMNS ? number32() : 0;
    if (tag != CFC_ODBC_COLUMNS || columns > 65536) {
        return malformed();
    }
    table.columns = static_cast<int>(columns);
    // What it delivers is counted as it is announced, before any room is
    // made for it: a file holds so much and no more.
    budgetLeft_ = BoundByMemory(cfc_plausible_value_bytes(heldBytes_));
    // The values of a table take about what the file takes, or less: room
    // made once, filled as they come (pages not filled cost no memory), and
    // no copy of all the values each time the room would grow. Rows handed
    // over as they come need no such room.
    if (!eachRow)
        table.values.reserve(static_cast<std::size_t>(std::min(heldBytes_, budgetLeft_)));
    for (std::uint32_t c = 0; c < columns; ++c) {
        if (!need(4, stopCheck))
            return false;
        const std::uint32_t length = number32();
        if (length > CFC_ODBC_TEXT_LIMIT)
            return malformed();
        if (!charge(8 + std::uint64_t(length)))
            return false;
        if (!need(length + 4, stopCheck))
            return false;
        table.names.push_back(text(length));
        table.numeric.push_back(number32() ? 1 : 0);
    }
    bool delivered = true;
    for (;;) {
        if (!need(4, stopCheck))
            return false;
        tag = number32();
        if (tag == CFC_ODBC_END)
            break;
        if (tag != CFC_ODBC_ROW) {
            return malformed();
        }
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (!need(4, stopCheck))
                return false;
            const std::uint32_t length = number32();
            const bool isNull = length == CFC_ODBC_NULL || length == CFC_ODBC_UNDELIVERED;
            delivered = delivered && length != CFC_ODBC_UNDELIVERED;
            if (!charge(4 + (isNull ? 0 : std::uint64_t(length))))
                return false;
            if (!isNull) {
                if (!need(length, stopCheck))
                    return false;
                table.values.append(in_.data() + begin_, length);
                begin_ += length;
            }
            table.ends.push_back(table.values.size());
            table.isNull.push_back(isNull ? 1 : 0);
        }
        if (eachRow && eachRow(table)) {
            // Taken: the room of these rows serves the next ones.
            table.values.clear();
            table.ends.clear();
            table.isNull.clear();
        }
    }
    if (!need(12, stopCheck))
        return false;
    const std::uint64_t readUntil = number64();
    query.complete = number32() == 1 && delivered;
    query.rowWords = said(saidBefore_, readUntil);
    saidBefore_ = readUntil;
    return true;
}

bool DriverProcess::HasOpen(std::uint64_t device, std::uint64_t inode) const
{
    return std::find(openFiles_.begin(), openFiles_.end(), std::make_pair(device, inode)) != openFiles_.end();
}

bool DriverProcess::charge(std::uint64_t bytes)
{
    if (bytes <= budgetLeft_) {
        budgetLeft_ -= bytes;
        return true;
    }
    fail("The ODBC driver delivered more than this file can hold.");
    return false;
}

bool DriverProcess::malformed()
{
    // A process already gone has said why in need().
    if (child_ > 0)
        fail("The ODBC driver's process sent something malformed.");
    return false;
}

bool DriverProcess::send(const std::string &text)
{
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    return text.size() <= CFC_ODBC_TEXT_LIMIT && toReader_ >= 0 &&
           WriteAll(toReader_, reinterpret_cast<const char *>(&length), sizeof length) &&
           WriteAll(toReader_, text.data(), text.size());
}

bool DriverProcess::need(std::size_t n, const std::function<bool()> &stopCheck)
{
    while (end_ - begin_ < n) {
        if (child_ <= 0)
            return false;
        if (begin_ > 0) {
            std::memmove(in_.data(), in_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (in_.size() < std::max<std::size_t>(n, 256 * 1024))
            in_.resize(std::max<std::size_t>(n, 256 * 1024));
        const std::int64_t now = NowMs();
        if (stopCheck && now >= nextCheck_) {
            nextCheck_ = now + kCheckEveryMs;
            if (stopCheck()) {
                fail("The ODBC driver was stopped.");
                return false;
            }
        }
        if (now >= deadline_) {
            fail("The ODBC driver stopped after " + std::to_string((now - started_) / 1000) +
                 " s without finishing reading the v1 data file.");
            return false;
        }
        pollfd ready{fromReader_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(kCheckEveryMs)) <= 0)
            continue;
        const ssize_t got = read(fromReader_, in_.data() + end_, in_.size() - end_);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) { // the process ended (its output closed)
            fail(std::string());
            return false;
        }
        end_ += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t DriverProcess::number32()
{
    std::uint32_t value;
    std::memcpy(&value, in_.data() + begin_, sizeof value);
    begin_ += sizeof value;
    return value;
}

std::uint64_t DriverProcess::number64()
{
    std::uint64_t value;
    std::memcpy(&value, in_.data() + begin_, sizeof value);
    begin_ += sizeof value;
    return value;
}

std::string DriverProcess::text(std::uint32_t length)
{
    std::string value(in_.data() + begin_, length);
    begin_ += length;
    return value;
}

std::uint64_t DriverProcess::saidInAll() const
{
    std::uint64_t total = 0;
    if (saidFile_ < 0 || pread(saidFile_, &total, sizeof total, static_cast<off_t>(CFC_ODBC_SAID_FILE - 8)) !=
                             static_cast<ssize_t>(sizeof total))
        return 0;
    return total;
}

std::string DriverProcess::said(std::uint64_t from, std::uint64_t to) const
{
    const std::uint64_t total = saidInAll();
    to = std::min({to, total, CFC_ODBC_SAID_HEAD});
    std::string words;
    if (from < to) {
        words.resize(static_cast<std::size_t>(to - from));
        const ssize_t got = pread(saidFile_, &words[0], words.size(), static_cast<off_t>(from));
        words.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    // Past the first bytes only the last are kept: say that it said more.
    if (total > CFC_ODBC_SAID_HEAD && from < total && to == CFC_ODBC_SAID_HEAD)
        words += "\n(more that the driver said is not kept)";
    return words;
}

std::string DriverProcess::saidLast() const
{
    const std::uint64_t total = saidInAll();
    if (total <= CFC_ODBC_SAID_HEAD)
        return std::string();
    const std::uint64_t kept = std::min(total - CFC_ODBC_SAID_HEAD, CFC_ODBC_SAID_TAIL);
    std::string ring(static_cast<std::size_t>(CFC_ODBC_SAID_TAIL), '\0');
    const ssize_t got = pread(saidFile_, &ring[0], ring.size(), static_cast<off_t>(CFC_ODBC_SAID_HEAD));
    ring.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // The oldest byte kept is where the next would have gone.
    const std::size_t next = static_cast<std::size_t>((total - CFC_ODBC_SAID_HEAD) % CFC_ODBC_SAID_TAIL);
    if (kept < CFC_ODBC_SAID_TAIL || next >= ring.size())
        return ring.substr(0, std::min<std::size_t>(ring.size(), static_cast<std::size_t>(kept)));
    return ring.substr(next) + ring.substr(0, next);
}

void DriverProcess::fail(const std::string &why)
{
    ended_ = true;
    int status = 0;
    // Its output ended or its input is gone: it is ending, or has ended.
    // One that lingers on anyway is ended by Stop() below.
    if (why.empty() && awaitEnd(status)) {
        describeEnd(status);
    } else {
        error_ = why.empty() ? "The ODBC driver's process ended unexpectedly." : why;
    }
    Stop();
}

bool DriverProcess::awaitEnd(int &status)
{
    bool givenUp = false;
    usage_ = {};
    if (child_ <= 0 || !WaitForChild(child_, 2000, status, nullptr, givenUp, &usage_))
        return false;
    child_ = -1;
    return true;
}

void DriverProcess::describeEnd(int status)
{
    // The CPU limit's last word is SIGKILL; any other is another program's.
    const long long cpuUsed = usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec + 1;
    const bool usedAllItsTime = cpuUsed >= static_cast<long long>(cpuSeconds_);
    const std::string words = said(0, UINT64_MAX) + "\n" + saidLast();
    const bool outOfMemory = (WIFEXITED(status) && WEXITSTATUS(status) == CFC_ODBC_OUT_OF_MEMORY) ||
                             (WIFSIGNALED(status) && (words.find("failed to allocate") != std::string::npos ||
                                                      words.find("Cannot allocate memory") != std::string::npos ||
                                                      words.find("out of memory") != std::string::npos));
    if (outOfMemory)
        error_ = "The ODBC driver ran out of memory while it read the v1 data file.";
    else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || (WTERMSIG(status) == SIGKILL && usedAllItsTime)))
        error_ = "The ODBC driver stopped after " + std::to_string(cpuSeconds_) +
                 " s without finishing reading the v1 data file.";
    else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGTERM))
        error_ = "The ODBC driver's process was ended from outside (signal " + std::to_string(WTERMSIG(status)) +
                 ") while it read the v1 data file.";
    else if (WIFSIGNALED(status))
        error_ = "The ODBC driver crashed (signal " + std::to_string(WTERMSIG(status)) + ") while it read the v1 data file.";
    else
        error_ = "The ODBC driver's process ended unexpectedly (exit status " + std::to_string(WEXITSTATUS(status)) + ").";
}
