/*
** Opening a v1 data file through the shared ODBC data source. See mdb_source.h.
*/
#include "mdb_source.h"

#include "helper_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

/* The engine an Access file's header names ("Standard Jet DB", "Standard ACE
   DB"), into `engine`; else why there is none to read, in words. */
std::string readEngineName(const std::string &path, std::string &engine)
{
    char head[19] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string("It cannot be read: ") + std::strerror(errno) + ".";
    const ssize_t got = pread(fd, head, sizeof head, 0);
    const int readErrno = errno;
    close(fd);
    if (got < 0)
        return std::string("It cannot be read: ") + std::strerror(readErrno) + ".";
    engine = got == static_cast<ssize_t>(sizeof head) ? std::string(head + 4, sizeof head - 4) : std::string();
    return std::string();
}

} // namespace

std::string NotAnAccessFile(const std::string &path)
{
    std::string engine;
    const std::string why = readEngineName(path, engine);
    if (!why.empty())
        return why;
    if (engine == "Standard Jet DB" || engine == "Standard ACE DB")
        return std::string();
    return "It is not a valid v1 (Access) data file.";
}

bool InAceFormat(const std::string &path)
{
    std::string engine;
    return readEngineName(path, engine).empty() && engine == "Standard ACE DB";
}

bool OpenMdbSource(const std::string &path, const std::string &password, MdbSourceLock &lock, OdbcConnection &odbc,
                   ConversionHost &host, std::string &why)
{
    // A FIFO or device would block the driver, or feed it something else.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        why = errno == ENOENT ? "It no longer exists." : std::string("It cannot be reached: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "It is not a regular file.";
        return false;
    }
    why = NotAnAccessFile(path);
    if (why.empty())
        why = MdbPathProblem(path);
    if (!why.empty())
        return false;
    const bool locked = lock.Acquire([&] {
        return host.KeepWaiting(WaitKind::DataSource, "Waiting for another conversion to finish with the v1 data source...");
    });
    if (!locked) {
        why = lock.Error();
        return false;
    }
    if (!RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(path), why))
        return false;
    const std::string registered = RegisteredMdbFile(why);
    if (registered != path) {
        why = registered.empty() ? why
                                 : "The ODBC configuration (" + OdbcUserIniPath() + ") holds another file for " +
                                       kMdbSourceName + " than the one registered.";
        return false;
    }
    if (!odbc.Connect(kMdbSourceName, "", password, HeldBytes(info))) {
        why = odbc.LastError();
        return false;
    }
    // The driver opens what the configuration names when it connects: the
    // file it has open must be the one registered.
    if (!odbc.DriverHasOpen(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino))) {
        odbc.Close();
        why = "The ODBC configuration was changed by another program during the conversion: the driver opened "
              "another file than this one.";
        return false;
    }
    return true;
}
