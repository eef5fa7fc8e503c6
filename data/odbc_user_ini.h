/*
** Where unixODBC keeps the user's data sources: $ODBCINI, else ".odbc.ini" in
** the account's home folder (from the password database, not $HOME). Shared
** by the ODBC layer and the driver-setup library, which must name the same
** file as unixODBC does; and the file that path leads to, which the lock is
** taken beside and the setup library replaces.
**
** And who a file made for the configuration belongs to: a run as root
** (sudo -E, say) on a user's configuration leaves the user's files the user's.
**
** Usage: std::string ini = UserOdbcIniPath();  std::string file = ResolvedPath(ini);
**        GiveToOwnerOfConfiguration(fd, file);
*/
#pragma once

#include "file_system.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline std::string UserOdbcIniPath()
{
    if (const char *ini = std::getenv("ODBCINI"); ini && *ini)
        return ini;
    const passwd *account = getpwuid(getuid());
    return std::string(account && account->pw_dir ? account->pw_dir : "") + "/.odbc.ini";
}

/*
** `path` as the system resolves it: every link followed, a last one that leads
** to a file not made yet too, so that two names of one configuration give one
** path (the file is made where a link leads). When even its folder cannot be
** resolved, the path as it is.
*/
inline std::string ResolvedPath(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        if (char *real = realpath(path.c_str(), nullptr)) {
            std::string resolved = real;
            std::free(real);
            return resolved;
        }
        std::vector<char> target(4096);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
        if (length <= 0)
            break;
        const std::string leadsTo(target.data(), static_cast<std::size_t>(length));
        path = leadsTo[0] == '/' ? leadsTo : FolderOf(path) + leadsTo;
    }
    char *real = realpath(FolderToOpen(path).c_str(), nullptr);
    if (!real)
        return path;
    std::string resolved = JoinPath(real, FileNameOf(path));
    std::free(real);
    return resolved;
}

/* Why a file (`purpose` says which and why) cannot be made beside the
   configuration `named` (empty: not named) in `folder`, with how to mend it;
   `error` is the system's reason. */
inline std::string FolderTakesNoNewFilesText(const std::string &folder, const std::string &named, int error,
                                             const std::string &purpose)
{
    return "the folder " + folder + " of the ODBC configuration" + (named.empty() ? "" : " " + named) +
           " takes no new files (" + std::strerror(error) + "), and CFConvert " + purpose +
           "; make the folder writable (chmod u+w " + folder +
           "), or set ODBCINI to a configuration in a folder you can write";
}

/*
** Gives the file open at `fd`, made for the configuration whose resolved path
** is `real`, the owner and group of that configuration (or, while it does not
** exist, of its folder), where they are not the process's own. False when
** that fails for a process that may change owners (root); a user's own run
** keeps its files as they are.
*/
inline bool GiveToOwnerOfConfiguration(int fd, const std::string &real)
{
    struct stat owner;
    if (stat(real.c_str(), &owner) != 0 && stat(FolderToOpen(real).c_str(), &owner) != 0)
        return true;
    if (owner.st_uid == geteuid() && owner.st_gid == getegid())
        return true;
    return fchown(fd, owner.st_uid, owner.st_gid) == 0 || geteuid() != 0;
}
