/*
** The conversion log. See conversion_log.h.
*/
#include "conversion_log.h"

#include "file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

std::string LogPath(const std::string &workingFolder)
{
    return workingFolder + "/Convert.log";
}

std::string LogNotOpenedText(const std::string &workingFolder)
{
    return "Unable to create '" + LogPath(workingFolder) + "' file...\r\n\r\nPlease investigate and try again.";
}

std::string LogTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d @ %H:%M:%S", &local);
    return text;
}

bool ConversionLog::Open(const std::string &workingFolder, const std::function<bool()> &whileWaiting)
{
    Close();
    const std::string path = LogPath(workingFolder);
    // Appending only: every line lands at the file's real end, and nothing that
    // is there (even a log this run could not read) is ever cut. Not blocking:
    // a FIFO without a reader fails instead of hanging the run.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return false;
    // Another run appends its block: wait for its end, so that both blocks stay whole.
    const LockWait wait = WaitForExclusiveLock(fd, whileWaiting);
    heldElsewhere_ = wait == LockWait::GivenUp;
    if (wait != LockWait::Taken) {
        close(fd);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    writeError_.clear();
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // A last line left half written (a full disk) keeps its own line.
        char last = '\n';
        const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (reader >= 0 && pread(reader, &last, 1, info.st_size - 1) == 1 && last != '\n')
            WriteLine("");
        if (reader >= 0)
            close(reader);
        WriteLine("++++++++++++++++++++++++++++++++++++++++++++++++++");
        WriteLine(" ");
    }
    return true;
}

void ConversionLog::WriteOpening(const std::string &targetFolder)
{
    WriteLine("*** Procedure Started " + LogTimestamp() + " ***");
    WriteLine("Title: CineFiler v2 File Conversion Utility");
    WriteLine("Target Path for converted files: " + targetFolder);
}

void ConversionLog::WriteLine(const std::string &text)
{
    if (fd_ < 0)
        return;
    std::string line = text;
    for (char &c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    line += "\r\n";
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t written = write(fd_, line.data() + done, line.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            if (writeError_.empty())
                writeError_ = written < 0 ? std::strerror(errno) : "nothing could be written";
            return;
        }
    }
}

void ConversionLog::WriteClosing()
{
    WriteLine("*** Procedure Finished " + LogTimestamp() + " ***");
    WriteLine(" ");
}

void ConversionLog::Close()
{
    if (fd_ >= 0 && close(fd_) != 0 && writeError_.empty())
        writeError_ = std::strerror(errno);
    fd_ = -1;
}

std::string ConversionLog::IncompleteText() const
{
    return "Some lines of this run could not be written to the conversion log '" + path_ + "': " + writeError_ +
           ".\r\n\r\nThe log does not tell everything this run did; the messages shown during the run did.";
}
