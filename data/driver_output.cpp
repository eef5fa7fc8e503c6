/*
** Capture of the driver's output on standard error. See driver_output.h.
*/
#include "driver_output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

DriverOutput::DriverOutput()
{
    // One file for the process, made when first needed; a failure is tried again next time.
    static int capture = -1;
    if (capture < 0)
        capture = memfd_create("cfconvert-driver-output", MFD_CLOEXEC);
    capture_ = capture;
    if (capture_ < 0) {
        problem_ = std::strerror(errno);
        return;
    }
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0) {
        problem_ = std::strerror(errno);
    } else if (dup2(capture_, 2) < 0) {
        problem_ = std::strerror(errno);
        close(saved_);
        saved_ = -1;
    }
}

std::string DriverOutput::Take()
{
    std::string text;
    if (!problem_.empty()) {
        // Warnings the driver may have written went unseen: said as the driver's word.
        text = "(the driver's warnings could not be captured: " + problem_ + ")";
        problem_.clear();
    }
    if (saved_ < 0)
        return text;
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    struct stat info;
    if (fstat(capture_, &info) == 0 && info.st_size > 0) {
        text.resize(static_cast<std::size_t>(info.st_size));
        const ssize_t got = pread(capture_, &text[0], text.size(), 0);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (ftruncate(capture_, 0) != 0 || lseek(capture_, 0, SEEK_SET) != 0)
            text += "(the driver's output could not be cleared)";
    }
    return text;
}
