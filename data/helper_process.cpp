/*
** Starting a helper program. See helper_process.h.
*/
#include "helper_process.h"

#include "mdb_reader/value_budget.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Starts a child program with fork and execve under resource limits, and derives those limits from
// the bytes a data file holds and the memory at hand. LimitsForFile sets the address space, which
// BoundByMemory caps through MemoryAvailable, and the CPU time; the caller may adjust the result
// before it goes to StartHelper. There the parent prepares arguments and environment before the
// fork, and the child sets descriptors, limits and signals before execve. A pipe closed by a
// successful exec carries the errno of a failed one back. No state is kept between calls.
extern char **environ;

#if defined(__SANITIZE_ADDRESS__)
#define CFC_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CFC_UNDER_ASAN 1
#endif
#endif

namespace {

/* Whether the variable `entry` ("NAME=value") is passed on to a helper. */
bool PassedOn(const char *entry)
{
    // Names are compared whole: "PATH=/bin" has length 4 and passes, "PATHEXT=x" has length 7 and
    // does not.
    static const char *const kNames[] = {"PATH", "HOME",      "USER",       "LOGNAME",     "LANG", "LANGUAGE", "TZ",
                                         "TMPDIR",    "ODBCINI",    "ODBCSYSINI",  "ODBCINSTINI", "MDBICONV",
#ifdef CFC_UNDER_ASAN
                                         // The sanitizers' reports and their suppressions' frames.
                                         "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD",
#endif
    };
    const char *equals = std::strchr(entry, '=');
    if (!equals)
        return false;
    const std::size_t length = static_cast<std::size_t>(equals - entry);
    // Any locale category passes by its prefix, such as "LC_ALL=C" (length 6); a bare "LC_=x"
    // (length 3) does not.
    if (length > 3 && std::strncmp(entry, "LC_", 3) == 0)
        return true;
    for (const char *name : kNames)
        if (std::strlen(name) == length && std::strncmp(entry, name, length) == 0)
            return true;
    return false;
}

/* In the child, before the program runs: lowers `resource` to `soft` and `hard`, never raising it. */
void Lower(int resource, rlim_t soft, rlim_t hard)
{
    rlimit now{};
    if (getrlimit(static_cast<__rlimit_resource>(resource), &now) == 0) {
        // Taking the minimum with the present limits matters because an unprivileged process may
        // not raise its hard limit: setrlimit would fail and set nothing. RLIM_INFINITY is the
        // largest value, so an unlimited resource takes the new bound.
        const rlimit set{std::min(now.rlim_cur, soft), std::min(now.rlim_max, hard)};
        setrlimit(static_cast<__rlimit_resource>(resource), &set);
    }
}

} // namespace

// Uses the same cfc_held_bytes rule as jet_open_path, so the limits set here and the reader's own
// figure agree for one file.
std::uint64_t HeldBytes(const struct stat &info)
{
    return cfc_held_bytes(static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_blocks));
}

std::uint64_t MemoryAvailable()
{
    FILE *meminfo = std::fopen("/proc/meminfo", "re");
    if (!meminfo)
        return 0;
    char line[256];
    // Stays 0 when no line matches, which gives the "cannot be told" result.
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, meminfo))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
            break;
    std::fclose(meminfo);
    return static_cast<std::uint64_t>(kib) * 1024;
}

// With 8 GiB available the cap is 2 GiB. An unknown amount (0) leaves `bytes` as it is; dividing
// it would give 0, which HelperLimits reads as no bound.
std::uint64_t BoundByMemory(std::uint64_t bytes)
{
    const std::uint64_t available = MemoryAvailable();
    return available == 0 ? bytes : std::min(bytes, available / 4);
}

// For 10 MiB of data: 16 * 10 + 256 = 416 MiB of address space before the memory cap, and 20 + 2 *
// 10 = 40 s. The shift drops part of a MiB, so less than 1 MiB gets 20 s.
HelperLimits LimitsForFile(std::uint64_t heldBytes)
{
    HelperLimits limits;
    if (!AddressSpaceUnbounded())
        limits.addressBytes = BoundByMemory(16 * heldBytes + (256ull << 20));
    limits.cpuSeconds = static_cast<unsigned>(std::min<std::uint64_t>(20 + 2 * (heldBytes >> 20), 86400));
    return limits;
}

bool AddressSpaceUnbounded()
{
#ifdef CFC_UNDER_ASAN
    return true;
#else
    return false;
#endif
}

// Blocks until the child's exec has succeeded or failed, so a missing program is reported here and
// not as an early exit. The caller has to wait for a returned process id; a child whose exec
// failed is reaped here.
pid_t StartHelper(const std::string &program, const std::vector<std::string> &arguments, const std::array<int, 3> &fds,
                  const HelperLimits &limits, std::string &why)
{
    // Everything the child needs is made before it exists: between fork and
    // exec it makes system calls only.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // argv points into the strings of `words`, so `words` must not change from here on.
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (char **entry = environ; entry && *entry; ++entry)
        if (PassedOn(*entry))
            envp.push_back(*entry);
    envp.push_back(nullptr);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2] = {-1, -1}; // the child's errno when the program cannot run; closed by a successful exec
    if (nothing < 0 || pipe2(report, O_CLOEXEC) != 0) {
        why = program + ": " + std::strerror(errno);
        if (nothing >= 0)
            close(nothing);
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Requested before the parent is checked: a parent that ends later triggers the signal,
        // and one that ended earlier shows in getppid.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // the program ended before the request took
            _exit(127);
        // Out of the way of 0 to 2 first, then into place (dup2 clears close-on-exec).
        int moved[3];
        // With fds {-1, 0, 5}, putting /dev/null straight onto 0 would destroy the descriptor that
        // output still needs; copies numbered 3 or higher cannot be hit.
        for (int i = 0; i < 3; ++i)
            moved[i] = fcntl(fds[i] >= 0 ? fds[i] : nothing, F_DUPFD_CLOEXEC, 3);
        for (int i = 0; i < 3; ++i)
            dup2(moved[i], i);
        if (limits.addressBytes)
            Lower(RLIMIT_AS, limits.addressBytes, limits.addressBytes);
        if (limits.cpuSeconds)
            Lower(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 2);
        if (limits.fileBytes)
            Lower(RLIMIT_FSIZE, limits.fileBytes, limits.fileBytes);
        Lower(RLIMIT_NOFILE, limits.openFiles, limits.openFiles);
        Lower(RLIMIT_CORE, 0, 0);
        // Ignored signals and the signal mask survive an exec, so both are reset. Handlers go
        // first, so that a signal unblocked below meets the default action and not a handler of
        // the parent's.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            if (signal != SIGKILL && signal != SIGSTOP)
                sigaction(signal, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        const int failed = errno;
        (void)!write(report[1], &failed, sizeof failed);
        // _exit leaves the stdio buffers and exit handlers copied from the parent alone; exit
        // would flush and run them a second time.
        _exit(127);
    }
    // Saved at once, since the close calls may overwrite errno.
    const int forkErrno = errno;
    // While the parent held its own write end, the read below would never see the end of the pipe.
    close(report[1]);
    close(nothing);
    if (child < 0) {
        close(report[0]);
        why = program + ": " + std::strerror(forkErrno);
        return -1;
    }
    int failed = 0;
    ssize_t got;
    while ((got = read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failed)) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        why = program + ": " + std::strerror(failed);
        return -1;
    }
    return child;
}
