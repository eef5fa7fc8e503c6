/*
** The driver-setup library of the Access data source. unixODBC's
** SQLConfigDataSource does not write a data source itself: it loads the Setup
** library that odbcinst.ini names for the driver and calls its ConfigDSN. The
** mdbtools driver ships none, so this one writes the user data source, with
** the key mdbtools reads the file from (Database=) beside the standard DBQ=.
**
** It edits the user's configuration itself instead of through the installer's
** write calls, which rewrite the whole file and drop the user's comments and
** blank lines: only the data source's own section and its entry in an
** existing [ODBC Data Sources] section change, every other byte stays, and the
** new file replaces the old one at once (a temporary file in the same folder,
** then a rename). Section headers are read as unixODBC reads them. Callers
** hold the conversion's lock on the configuration.
**
** Usage (odbcinst.ini):
**     [Microsoft Access Driver (*.mdb)]
**     Driver = /usr/lib/x86_64-linux-gnu/odbc/libmdbodbc.so
**     Setup  = /usr/local/lib/cfconvert/libcfconvert_odbcsetup.so
*/
#include "ini_edit.h"
#include "odbc_user_ini.h"

#include <odbcinst.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pair = std::pair<std::string, std::string>;

/* Splits the installer's list ("k=v\0k=v\0\0") into trimmed keys and their values. */
std::vector<Pair> parseAttributes(LPCSTR attributes)
{
    std::vector<Pair> pairs;
    for (const char *entry = attributes; entry && *entry; entry += std::strlen(entry) + 1) {
        std::string text = entry;
        std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        pairs.emplace_back(Trimmed(text.substr(0, equals)), text.substr(equals + 1));
    }
    return pairs;
}

/* The whole configuration file into `text` (empty when there is none yet).
   False with errno set when it cannot be read to its end (a part of it must
   never replace it), or is no regular file (EINVAL). */
bool readConfiguration(const std::string &path, std::string &text)
{
    // Without waiting for a writer, should it be a FIFO: that is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return false;
    }
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int reason = errno;
            close(fd);
            errno = reason;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}

/* Tells the installer why the request failed; SQLInstallerError hands it on. */
void fail(const std::string &why)
{
    SQLPostInstallerError(ODBC_ERROR_REQUEST_FAILED, why.c_str());
}

/* Removes the temporary copies "<file>.cfconvert-XXXXXX" that a registration
   killed before its rename left beside `real`: each a whole configuration,
   passwords of other data sources included. Callers hold the lock, so no
   other registration is writing one. */
void removeLeftCopies(const std::string &real)
{
    const std::string prefix = FileNameOf(real) + ".cfconvert-";
    DIR *dir = opendir(FolderToOpen(real).c_str());
    if (!dir)
        return;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            unlink((FolderOf(real) + name).c_str());
    }
    closedir(dir);
}

/*
** Replaces the user's configuration with `text`: a new file beside the real
** one (a link is followed, so the link stays), made with O_EXCL and mode 0600
** and given the old file's mode (a new configuration keeps 0600: it may hold
** passwords) and owner (see GiveToOwnerOfConfiguration), written, synced and
** renamed over it. A file
** its owner made read-only, or may not write, is refused, and so is one with
** other names (hard links), which a rename would part from it. False after
** fail() with the reason.
*/
bool replaceConfiguration(const std::string &path, const std::string &text)
{
    const std::string real = ResolvedPath(path); // a link stays a link
    removeLeftCopies(real);
    struct stat info;
    const bool exists = stat(real.c_str(), &info) == 0;
    if (exists && (!(info.st_mode & S_IWUSR) || access(real.c_str(), W_OK) != 0)) {
        fail("the ODBC configuration " + path + " is read-only" +
             (access(real.c_str(), W_OK) != 0 ? std::string(": ") + std::strerror(errno) : std::string()) +
             "; make it writable (chmod u+w " + real + ") to let CFConvert register its data source");
        return false;
    }
    if (exists && info.st_nlink > 1) {
        fail("the ODBC configuration " + path + " has " + std::to_string(info.st_nlink) +
             " names (hard links), and replacing it would part it from the others; make it a file of one "
             "name (or a symbolic link) to let CFConvert register its data source");
        return false;
    }
    // Made with O_EXCL and mode 0600 (mkostemp), so no one else reads it meanwhile.
    std::string temp = real + ".cfconvert-XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // The file may be writable: its folder is not, and the file is written anew beside it.
        fail(FolderTakesNoNewFilesText(FolderOf(real), path, errno,
                                       "writes the configuration anew beside the old one"));
        return false;
    }
    if (fd < 0) {
        fail("the ODBC configuration " + path + " could not be written: " + std::strerror(errno));
        return false;
    }
    bool written = (!exists || fchmod(fd, info.st_mode & 07777) == 0) && GiveToOwnerOfConfiguration(fd, real);
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        written = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    written = written && fsync(fd) == 0;
    int reason = written ? 0 : errno; // of the step that failed
    if (close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (!written || rename(temp.c_str(), real.c_str()) != 0) {
        if (written)
            reason = errno;
        unlink(temp.c_str());
        fail("the ODBC configuration " + path + " could not be written: " + std::strerror(reason));
        return false;
    }
    // unixODBC keeps what it read of its configuration for a while, and forgets
    // it after a write of its own: a write to /dev/null changes no file.
    SQLWritePrivateProfileString("CFConvert", "forget", nullptr, "/dev/null");
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND, WORD request, LPCSTR driver,
                                                                         LPCSTR attributes)
{
    std::vector<Pair> pairs = parseAttributes(attributes);
    std::string dsn;
    for (const Pair &pair : pairs) {
        // One data source per request, and no value that could break a line of the file.
        if (SameKey(pair.first, "DSN")) {
            if (!dsn.empty())
                return 0;
            dsn = pair.second;
        }
        if (pair.second.find_first_of("\r\n") != std::string::npos ||
            pair.first.find_first_of("[]\r\n") != std::string::npos)
            return 0;
    }
    if (dsn.empty() || dsn.find_first_of("[]") != std::string::npos)
        return 0;

    if (request != ODBC_ADD_DSN && request != ODBC_CONFIG_DSN && request != ODBC_REMOVE_DSN)
        return 0;

    std::string section;
    if (request != ODBC_REMOVE_DSN) {
        section = "[" + dsn + "]\nDriver=" + driver + "\n";
        for (const Pair &pair : pairs) {
            if (pair.first.empty() || SameKey(pair.first, "DSN") || SameKey(pair.first, "Driver"))
                continue;
            section += pair.first + "=" + pair.second + "\n";
            if (SameKey(pair.first, "DBQ"))
                section += "Database=" + pair.second + "\n";
        }
    }
    const std::string path = UserOdbcIniPath();
    std::string text;
    if (!readConfiguration(path, text)) {
        fail("the ODBC configuration " + path + " could not be read: " + std::strerror(errno));
        return 0;
    }
    const std::string entry = request == ODBC_REMOVE_DSN ? "" : driver;
    return replaceConfiguration(path, WithDataSource(text, dsn, section, entry)) ? 1 : 0;
}
