/*
** Starting a helper program of this project's (the ODBC driver's process, the
** second reader) the one way: under limits of its address space, CPU time,
** open files and the bytes it may write into a file (its output files, which
** live in memory), killed when the thread that started it ends
** (PR_SET_PDEATHSIG), with a clean environment and the signals as a new
** program has them. Every bound follows the data the v1 data file holds (its
** allocated blocks, not its apparent size), and none exceeds a quarter of the
** memory the machine has available when the helper starts: the two helpers of
** a file together never get more than half of it.
**
** Usage:
**     HelperLimits limits = LimitsForFile(HeldBytes(info));
**     limits.fileBytes = ...;
**     std::string why;
**     const pid_t child = StartHelper(program, {"--tables", path}, {-1, outputFd, errorFd}, limits, why);
**     if (child < 0) fail(why);
*/
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/* What a helper process may take; 0 for a bound not set. */
struct HelperLimits {
    std::uint64_t addressBytes = 0; /* its address space */
    unsigned cpuSeconds = 0;        /* its CPU time: SIGXCPU then, SIGKILL 2 s later */
    std::uint64_t fileBytes = 0;    /* the size any file it writes may reach (SIGXFSZ past it) */
    unsigned openFiles = 64;        /* descriptors it may hold open */
};

/* The bytes of data the file `info` describes holds (see value_budget.h). */
std::uint64_t HeldBytes(const struct stat &info);

/* The memory available now (MemAvailable of the system), or 0 when it
   cannot be told. */
std::uint64_t MemoryAvailable();

/* `bytes`, but at most a quarter of the memory available now. */
std::uint64_t BoundByMemory(std::uint64_t bytes);

/* What a helper reading a file that holds `heldBytes` of data may take: an
   address space of 16 times the data and 256 MiB (none in a build with
   AddressSanitizer), bound by the memory available, and CPU time of 20 s and
   2 s a MiB of the data (86,400 s at the most); no file size bound. */
HelperLimits LimitsForFile(std::uint64_t heldBytes);

/* True in a build with AddressSanitizer, which reserves terabytes of address
   space for itself: no address-space limit can be set there. */
bool AddressSpaceUnbounded();

/*
** Starts `program` with `arguments` after its name; its descriptors 0, 1 and
** 2 are `fds` (-1: /dev/null). The process id, or -1 with the reason in `why`
** ("<program>: No such file or directory"). The environment is this
** process's less everything but the user's home and name, the locale, the
** time zone, the temporary folder, the ODBC configuration's places and the
** driver's character set (and the sanitizers' options in a build with them).
*/
pid_t StartHelper(const std::string &program, const std::vector<std::string> &arguments, const std::array<int, 3> &fds,
                  const HelperLimits &limits, std::string &why);
