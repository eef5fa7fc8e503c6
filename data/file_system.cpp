/*
** The file system as the conversions see it. See file_system.h.
*/
#include "file_system.h"

#include "windows1252.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// Answers questions about paths and keeps no state, so an answer can be out of date once returned.
// Some checks follow a symbolic link to its target (stat), others look at the link itself (lstat,
// AT_SYMLINK_NOFOLLOW). Failures come back as plain values, not exceptions.
std::string CurrentFolder()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string UpperExtension(const std::string &path)
{
    std::string name = FileNameOf(path);
    std::size_t dot = name.find_last_of('.');
    // "a.tar.gz" gives "GZ"; a name without a dot, or ending in one, gives an empty string.
    return UpperAscii(dot == std::string::npos ? std::string() : name.substr(dot + 1));
}

bool IsFolder(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

EntryIdentity IdentityAt(const std::string &path)
{
    EntryIdentity identity;
    struct statx info;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0)
        return identity;
    identity.exists = true;
    identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity.inode = info.stx_ino;
    // The mask tells whether the file system supplied a birth time.
    identity.hasBirth = (info.stx_mask & STATX_BTIME) != 0;
    if (identity.hasBirth) {
        identity.birthSeconds = info.stx_btime.tv_sec;
        identity.birthNanoseconds = info.stx_btime.tv_nsec;
    }
    return identity;
}

bool SameEntry(const EntryIdentity &a, const EntryIdentity &b)
{
    if (!a.exists || !b.exists)
        return a.exists == b.exists;
    // An inode number can be reused after a deletion; the birth time tells the new file from the
    // old.
    return a.device == b.device && a.inode == b.inode && a.hasBirth == b.hasBirth &&
           (!a.hasBirth || (a.birthSeconds == b.birthSeconds && a.birthNanoseconds == b.birthNanoseconds));
}

bool EntryExists(const std::string &path)
{
    struct stat info;
    // A dangling link counts as an entry, a link to a folder does not.
    return lstat(path.c_str(), &info) == 0 && !IsFolder(path);
}

bool NothingAt(const std::string &path)
{
    struct stat info;
    // Other errors, such as a folder that may not be searched, do not prove absence and give
    // false.
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool IsRegularFile(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string FolderCannotTakeFiles(const std::string &folder)
{
    return access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : std::strerror(errno);
}
