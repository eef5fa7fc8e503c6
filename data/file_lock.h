/*
** An exclusive lock on an open file that another run of the user may hold for
** a while (a run appending its block to the conversion log, or holding the v1
** data source): the wait goes on for as long as the caller says.
**
** Usage:
**     if (WaitForExclusiveLock(fd, keepWaiting) != LockWait::Taken) give up;
*/
#pragma once

#include <functional>

/* How a wait for a lock ended. */
enum class LockWait {
    Taken,   /* the lock is held now */
    Failed,  /* the lock cannot be taken; errno says why */
    GivenUp, /* another process holds it, and `whileWaiting` ended the wait */
};

/* Takes an exclusive flock on `fd`, calling `whileWaiting` every 100 ms while
   another process holds it; the wait goes on while that returns true. */
LockWait WaitForExclusiveLock(int fd, const std::function<bool()> &whileWaiting);
