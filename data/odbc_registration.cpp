/*
** Registration of the v1 data source: the attribute text, the paths it can
** hold, SQLConfigDataSource through the installer library (loaded at run
** time), the read-back of what the configuration names, and the per-user lock
** that keeps other conversions from re-pointing the data source meanwhile.
** See odbc_registration.h for the contracts.
*/
#include "odbc_registration.h"

#include "file_lock.h"
#include "odbc_internal.h"
#include "odbc_user_ini.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

const char *const kAccessDriverName = "Microsoft Access Driver (*.mdb)";
const char *const kMdbSourceName = "LegacyMdb_DSN";
const char *const kOdbcInstallerLibrary = "libodbcinst.so.2";

namespace {

/* The driver gets no real server; this fixed word stands in its place. */
const char *const kServerPlaceholder = "LocalMdb";
/* SQLConfigDataSource's request to add or overwrite a data source. */
constexpr WORD kOdbcAddDsn = 1;

using ConfigDataSourceFn = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);
using InstallerErrorFn = SQLRETURN (*)(WORD, DWORD *, LPSTR, WORD, WORD *);
using GetProfileStringFn = int (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);

struct LibraryCloser {
    void operator()(void *handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

/* Loads the installer library; on failure the loader's reason goes to `why`. */
Library loadInstaller(std::string &why)
{
    Library installer(dlopen(kOdbcInstallerLibrary, RTLD_NOW | RTLD_LOCAL));
    if (!installer) {
        const char *reason = dlerror();
        why = std::string("the ODBC installer library could not be loaded: ") +
                      (reason ? reason : kOdbcInstallerLibrary);
    }
    return installer;
}

/* Looks up `name` in the installer library; on failure `why` says so. */
void *installerFunction(const Library &installer, const char *name, std::string &why)
{
    void *function = dlsym(installer.get(), name);
    if (!function)
        why = std::string("the ODBC installer library has no ") + name;
    return function;
}

/* The installer's own messages about its last call, one per line. */
std::string installerMessages(const Library &installer)
{
    auto installerError = reinterpret_cast<InstallerErrorFn>(dlsym(installer.get(), "SQLInstallerError"));
    std::string text;
    for (WORD record = 1; installerError && record <= 8; ++record) {
        DWORD code = 0;
        char message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        WORD length = 0;
        if (!OdbcSucceeded(installerError(record, &code, message, sizeof message - 1, &length)))
            break;
        text += (text.empty() ? "" : "; ") + std::string(message);
    }
    return text;
}

/* What the installer's own message leaves out, as far as it can be found:
   the driver not registered, its setup library missing, or the user's ODBC
   configuration that cannot be written. */
std::string whyRegistrationFailed(const Library &installer, const std::string &driverName)
{
    auto getProfileString = reinterpret_cast<GetProfileStringFn>(dlsym(installer.get(), "SQLGetPrivateProfileString"));
    std::vector<char> setup(4096, '\0');
    if (getProfileString)
        getProfileString(driverName.c_str(), "Setup", "", setup.data(), static_cast<int>(setup.size()),
                         "ODBCINST.INI");
    if (!setup[0])
        return "the ODBC driver \"" + driverName + "\" is not registered with a setup library in odbcinst.ini";
    if (void *library = dlopen(setup.data(), RTLD_NOW | RTLD_LOCAL)) {
        dlclose(library);
    } else {
        const char *reason = dlerror();
        return "the driver's setup library cannot be loaded: " + std::string(reason ? reason : setup.data()) +
               ". The ODBC driver \"" + driverName + "\" is registered (odbcinst.ini) with a setup library that is "
               "not there: CFConvert is not installed completely. Install it again (apt install --reinstall "
               "cfconvert, or bash scripts/setup.sh for a source install)";
    }
    const std::string ini = OdbcUserIniPath();
    if (access(ini.c_str(), W_OK) != 0 && errno != ENOENT)
        return "the ODBC configuration " + ini + " cannot be written: " + std::strerror(errno);
    return "the ODBC installer refused the data source for the driver \"" + driverName + "\"";
}

} // namespace

std::string MdbSourceAttributes(const std::string &mdbPath)
{
    return std::string("Server=") + kServerPlaceholder + "; Description=Description For LM MDB-ODBC;DSN=" +
           kMdbSourceName + ";DBQ=" + mdbPath + ";UID=User$;";
}

std::string MdbPathProblem(const std::string &mdbPath)
{
    for (unsigned char c : mdbPath) {
        if (c == ';' || c < 0x20 || c == 0x7F)
            return "Its path holds a \";\" or a control character, which the ODBC configuration cannot hold.";
    }
    if (mdbPath.size() > kMdbPathLimit)
        return "Its path is too long for the ODBC configuration: " + std::to_string(mdbPath.size()) +
               " bytes, and unixODBC reads back " + std::to_string(kMdbPathLimit) + " at the most.";
    return mdbPath.empty() ? "It has no path." : "";
}

bool RegisterMdbSource(const std::string &driverName, const std::string &attributes, std::string &why)
{
    why.clear();
    // unixODBC would wait on a FIFO (or a device) for ever, before and after us.
    const std::string ini = OdbcUserIniPath();
    struct stat info;
    if (stat(ini.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        why = "the ODBC configuration " + ini + " is no regular file (" +
                          (S_ISDIR(info.st_mode) ? "a folder" : S_ISFIFO(info.st_mode) ? "a FIFO" : "a device or socket") +
                          "); make it a file to let CFConvert register its data source";
        return false;
    }
    Library installer = loadInstaller(why);
    if (!installer)
        return false;
    auto configDataSource =
        reinterpret_cast<ConfigDataSourceFn>(installerFunction(installer, "SQLConfigDataSource", why));
    if (!configDataSource)
        return false;
    // The installer takes "key=value" pairs each ended by a NUL, and one more NUL.
    std::string list = attributes;
    std::replace(list.begin(), list.end(), ';', '\0');
    list.push_back('\0');
    list.push_back('\0');
    if (configDataSource(nullptr, kOdbcAddDsn, driverName.c_str(), list.data()))
        return true;
    why = installerMessages(installer);
    const std::string reason = whyRegistrationFailed(installer, driverName);
    why += why.empty() ? reason : " (" + reason + ")";
    return false;
}

std::string RegisteredMdbFile(std::string &why)
{
    why.clear();
    Library installer = loadInstaller(why);
    if (!installer)
        return std::string();
    auto getProfileString =
        reinterpret_cast<GetProfileStringFn>(installerFunction(installer, "SQLGetPrivateProfileString", why));
    if (!getProfileString)
        return std::string();
    // Room for more than unixODBC keeps of a value, so that a cut shows as a difference.
    std::vector<char> value(8192, '\0');
    const int length = getProfileString(kMdbSourceName, "Database", "", value.data(),
                                        static_cast<int>(value.size()), "ODBC.INI");
    if (length <= 0) {
        why = "the data source " + std::string(kMdbSourceName) + " names no file in " + OdbcUserIniPath();
        return std::string();
    }
    return std::string(value.data(), std::min<std::size_t>(static_cast<std::size_t>(length), std::strlen(value.data())));
}

std::string OdbcUserIniPath()
{
    return UserOdbcIniPath();
}

bool MdbSourceLock::Acquire(const std::function<bool()> &whileWaiting)
{
    Release();
    error_.clear();
    // Beside the file the configuration's path resolves to: two names of one
    // configuration (a link) are one lock.
    const std::string ini = ResolvedPath(OdbcUserIniPath()), path = ini + ".cfconvert-lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        error_ = FolderTakesNoNewFilesText(FolderOf(path), "", errno,
                                                    "keeps its lock file " + path +
                                                        " there while it registers its data source");
        return false;
    }
    if (fd < 0) {
        error_ = "the lock file " + path + " could not be opened: " + std::strerror(errno);
        return false;
    }
    if (!GiveToOwnerOfConfiguration(fd, ini)) {
        error_ = "the lock file " + path + " could not be given to the configuration's owner: " +
                          std::strerror(errno);
        close(fd);
        return false;
    }
    switch (WaitForExclusiveLock(fd, whileWaiting)) {
    case LockWait::Taken:
        break;
    case LockWait::Failed:
        error_ = "the lock file " + path + " could not be locked: " + std::strerror(errno);
        close(fd);
        return false;
    case LockWait::GivenUp:
        error_ = "the wait for the lock file " + path + " was given up";
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void MdbSourceLock::Release()
{
    if (fd_ >= 0)
        close(fd_); // closing the only descriptor of the lock file releases the lock
    fd_ = -1;
}
