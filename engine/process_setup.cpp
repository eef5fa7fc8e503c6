/*
** Process set-up for the programs that run conversions. See process_setup.h.
*/
#include "process_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t g_fileSizeLimitPassings = 0; /* SIGXFSZ received */

void countFileSizeLimitPassing(int)
{
    g_fileSizeLimitPassings = g_fileSizeLimitPassings + 1;
}

} // namespace

unsigned long FileSizeLimitPassings()
{
    return static_cast<unsigned long>(g_fileSizeLimitPassings);
}

void PrepareProcess()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open returns the lowest free descriptor: this one.
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd)
                close(opened);
        }
    }
    struct sigaction count {};
    count.sa_handler = countFileSizeLimitPassing;
    count.sa_flags = SA_RESTART;
    sigemptyset(&count.sa_mask);
    sigaction(SIGXFSZ, &count, nullptr);
    signal(SIGPIPE, SIG_IGN);
}
