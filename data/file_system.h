/*
** The file system as the conversions see it: a path split into its folder and
** its name and joined again one way, what stands at a path (a folder, a
** regular file, an entry of any kind, nothing, and which entry it is), the
** current folder, and whether a folder takes new files.
**
** A path's folder part keeps its "/" ("/v1/" of "/v1/a.mdb", "/" of "/a.mdb")
** and is empty for a bare name; FolderOf(p) + FileNameOf(p) == p.
**
** Usage:
**     const std::string target = JoinPath(targetFolder, TargetName(FileNameOf(source)));
**     if (IsFolder(FolderToOpen(target))) ...
*/
#pragma once

#include <cstdint>
#include <string>

/* The last component of a path ("" when it ends in "/"). */
inline std::string FileNameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* The folder part of a path with its "/" ("" for a bare name). */
inline std::string FolderOf(const std::string &path)
{
    return path.substr(0, path.size() - FileNameOf(path).size());
}

/* The folder of a path as a path to open: its folder part, "." for a bare name. */
inline std::string FolderToOpen(const std::string &path)
{
    const std::string folder = FolderOf(path);
    return folder.empty() ? "." : folder;
}

/* `name` in `folder`: a "/" between them unless the folder is empty or ends in one. */
inline std::string JoinPath(const std::string &folder, const std::string &name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

/* The text after the last dot of the path's last component, in upper case. */
std::string UpperExtension(const std::string &path);

/* The current folder read whole, by its bytes; empty when it cannot be read
   (it was removed meanwhile, say). */
std::string CurrentFolder();

/*
** What identifies the entry at a path (not followed through links): none, or
** its device, inode and, where the file system keeps one, its birth time
** (which tells it from a later entry that got the same inode). Touching the
** entry, writing into it or giving it another hard link leave it the same; a
** file saved anew in its place (another inode) is another.
*/
struct EntryIdentity {
    bool exists = false;                 /* something stands at the path */
    std::uint64_t device = 0, inode = 0; /* which entry */
    bool hasBirth = false;               /* the file system keeps birth times */
    std::int64_t birthSeconds = 0;       /* and this is the entry's */
    std::uint32_t birthNanoseconds = 0;
};
EntryIdentity IdentityAt(const std::string &path);
bool SameEntry(const EntryIdentity &a, const EntryIdentity &b);

/* True when something of the file system stands at the path and is a folder. */
bool IsFolder(const std::string &path);

/* True when an entry of any kind (file, symbolic link, even a dangling one,
   FIFO, socket) stands at the path and does not lead to a folder. */
bool EntryExists(const std::string &path);

/* True when nothing at all stands at the path (a path typed wrong, say). */
bool NothingAt(const std::string &path);

/* Why new files cannot be made in `folder` (the system's reason); empty when
   they can. */
std::string FolderCannotTakeFiles(const std::string &folder);

/* True when the path leads to a regular file (through symbolic links). */
bool IsRegularFile(const std::string &path);
