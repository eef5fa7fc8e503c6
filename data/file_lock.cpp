/*
** Waiting for an exclusive file lock. See file_lock.h.
*/
#include "file_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

// Tries a non-blocking flock again and again, so that the callback can end the wait between two
// tries.
LockWait WaitForExclusiveLock(int fd, const std::function<bool()> &whileWaiting)
{
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EINTR is retried like a held lock.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return LockWait::Failed;
        if (!whileWaiting())
            return LockWait::GivenUp;
        usleep(100 * 1000);
    }
    return LockWait::Taken;
}
