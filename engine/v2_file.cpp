/*
** The v2 data file: statements, names and the pending file. See v2_file.h.
*/
#include "v2_file.h"

#include "process_setup.h"
#include "windows1252.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

const char *const kCreateVerInfo = "Create Table VerInfo (Program TEXT, Version TEXT, FileExt TEXT)";
const char *const kBeginTransaction = "BEGIN TRANSACTION";
const char *const kInsertVerInfo = "Insert Into VerInfo Values ('CineFiler', '2', 'cdb')";
const char *const kVerInfoRow[3] = {"CineFiler", "2", "cdb"};
const char *const kCommit = "COMMIT";
const char *const kCreateRecordings =
    "Create Table Recordings (Title TEXT, Volume INTEGER, Year TEXT, Stars TEXT, Genre TEXT, Media TEXT, "
    "Location TEXT, Plot TEXT, Length TEXT, VolTitle TEXT, Notes TEXT, Type TEXT, "
    "RecID INTEGER PRIMARY KEY AUTOINCREMENT)";

std::string TargetName(const std::string &sourceFileName)
{
    if (sourceFileName.size() < 3)
        return "cdb";
    return sourceFileName.substr(0, sourceFileName.size() - 3) + "cdb";
}

std::string RecordingsInsert(const V1Record &record, RecIdMode mode)
{
    std::string sql;
    std::size_t size = 160;
    for (const std::string &value : record)
        size += value.size();
    sql.reserve(size);
    sql += "Insert Into Recordings Values ('";
    for (int c = 0; c < 12; ++c) { // all but RecID
        if (c > 0)
            sql += "', '";
        if (kRecordingsSlots[c] >= 0)
            sql += record[kRecordingsSlots[c]];
    }
    if (mode == RecIdMode::FromSource) {
        sql += "', '";
        sql += record[kRecId];
        sql += "')";
    } else {
        sql += "', NULL)";
    }
    return sql;
}

bool RunVerInfoStatements(SqliteDb db)
{
    // A statement that fails leaves its message in the status text; the COMMIT
    // after it would succeed on an empty transaction and hide the loss.
    return SqliteExec(kCreateVerInfo, db) && SqliteExec(kBeginTransaction, db) && SqliteExec(kInsertVerInfo, db) &&
           SqliteExec(kCommit, db);
}

bool BeginRecordings(SqliteDb db)
{
    return SqliteExec(kCreateRecordings, db) && SqliteExec(kBeginTransaction, db);
}

bool SizePageCacheFor(SqliteDb db, std::uint64_t expectedBytes)
{
    const std::uint64_t kDefaultKiB = 2000, kMostKiB = 64 * 1024;
    const std::uint64_t kib = std::min(kMostKiB, std::max(kDefaultKiB, expectedBytes / 1024));
    // A negative cache size counts KiB instead of pages.
    return SqliteExec("PRAGMA cache_size = -" + std::to_string(kib), db);
}

namespace {

const char *const kTempPrefix = ".cfconvert-";

/* When process `pid` started, in clock ticks after boot (/proc/<pid>/stat,
   field 22); 0 when it cannot be told (no such process). With the process
   id it names one process: an id is used again, the pair is not. */
unsigned long long ProcessStart(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *stat = std::fopen(path, "re");
    if (!stat)
        return 0;
    char line[1024];
    const bool got = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // The name in parentheses may hold anything; the fields follow the last ")".
    const char *fields = got ? std::strrchr(line, ')') : nullptr;
    unsigned long long start = 0;
    if (!fields || std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                               &start) != 1)
        return 0;
    return start;
}

/* The numbers of a temporary file's name ".cfconvert-<n>-<n>[-<n>].tmp" (or
   ".tmp-journal"); empty for any other name. */
std::vector<unsigned long long> TemporaryNameNumbers(const std::string &name)
{
    const std::string prefix = kTempPrefix;
    std::vector<unsigned long long> numbers;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return {};
    std::size_t at = prefix.size();
    for (;;) {
        const std::size_t end = name.find_first_not_of("0123456789", at);
        if (end == at || end == std::string::npos || end - at > 18)
            return {};
        numbers.push_back(std::stoull(name.substr(at, end - at)));
        if (name[end] != '-')
            return name.substr(end) == ".tmp" || name.substr(end) == ".tmp-journal" ? numbers
                                                                                       : std::vector<unsigned long long>();
        at = end + 1;
    }
}

/* Removes the temporary files (and their journals) that runs killed before
   they finished left in `folder`: ".cfconvert-<pid>-<start>-<n>.tmp" whose
   process (that id, started then) is gone; ".cfconvert-<pid>-<n>.tmp" of
   earlier versions whose process id is gone. */
void removeStaleTemporaries(const std::string &folder)
{
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (dirent *entry = readdir(dir)) {
        const std::string file = entry->d_name;
        const std::vector<unsigned long long> numbers = TemporaryNameNumbers(file);
        if (numbers.size() < 2 || numbers.size() > 3 || numbers[0] > static_cast<unsigned long long>(INT32_MAX))
            continue;
        const pid_t pid = static_cast<pid_t>(numbers[0]);
        const bool gone = kill(pid, 0) != 0 && errno == ESRCH;
        const unsigned long long started = gone || numbers.size() == 2 ? 0 : ProcessStart(pid);
        if (gone || (started != 0 && started != numbers[1])) // a start not to be told keeps the file
            unlink((folder + file).c_str());
    }
    closedir(dir);
}

/* Makes a rename in the folder of `path` durable. */
void syncFolderOf(const std::string &path)
{
    int fd = open(FolderToOpen(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

/* Moves `from` to `to` only when nothing stands at `to`; errno EEXIST when
   something does. File systems without an atomic no-replace rename get a hard
   link and the removal of the old name, which fails the same way. */
bool renameWithoutReplacing(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

} // namespace

PendingV2File::~PendingV2File()
{
    Discard();
}

bool PendingV2File::Create(const std::string &targetPath, bool replace, const EntryIdentity &agreed)
{
    static unsigned long serial = 0; /* numbers the temporary files of this process */
    Discard();
    error_.clear();
    if (IsFolder(targetPath)) {
        error_ = "Couldn't replace '" + targetPath + "': it is a folder or leads to one";
        return false;
    }
    const std::string folder = FolderOf(targetPath);
    const std::string shownFolder = folder.empty() ? "." : folder;
    // Held to remove the temporary file even when the folder is moved meanwhile.
    folderFd_ = open(shownFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int folderErrno = errno;
    removeStaleTemporaries(folder);
    std::string name;
    struct stat info;
    do
        name = kTempPrefix + std::to_string(getpid()) + "-" + std::to_string(ProcessStart(getpid())) + "-" +
               std::to_string(++serial) + ".tmp";
    while (lstat((folder + name).c_str(), &info) == 0);
    db_ = SqliteCreate(folder + name, false);
    if (!db_) {
        // The engine names no cause; the folder's state does.
        error_ = SqliteStatus();
        if (folderFd_ < 0)
            error_ += " (" + shownFolder + ": " + std::strerror(folderErrno) + ")";
        else if (access(shownFolder.c_str(), W_OK | X_OK) != 0)
            error_ += " (" + shownFolder + ": " + std::strerror(errno) + ")";
        else if (const int longest = SqliteLongestPath(); longest > 0) {
            const std::size_t length =
                (folder.rfind('/', 0) == 0 ? folder : JoinPath(CurrentFolder(), folder)).size() + name.size();
            if (length > static_cast<std::size_t>(longest))
                error_ += " (the path is longer than the system allows: the engine of v2 data files opens files by "
                          "paths of " + std::to_string(longest) + " bytes at most, and the new file's would be " +
                          std::to_string(length) + ")";
        }
        Discard();
        return false;
    }
    targetPath_ = targetPath;
    tempPath_ = folder + name;
    tempName_ = name;
    replace_ = replace;
    agreed_ = agreed;
    sizeLimitPassings_ = FileSizeLimitPassings();
    return true;
}

bool PendingV2File::placeFile()
{
    if (!replace_ || !agreed_.exists)
        return renameWithoutReplacing(tempPath_, targetPath_);
    // The entry agreed to is replaced; any other one stays. Looked at first,
    // then exchanged and looked at again: one put there in between is
    // exchanged back.
    const EntryIdentity now = IdentityAt(targetPath_);
    if (!now.exists) {
        if (errno != ENOENT)
            return false;
        return renameWithoutReplacing(tempPath_, targetPath_); // the agreed entry went: nothing to keep
    }
    if (!SameEntry(now, agreed_)) {
        errno = EEXIST;
        return false;
    }
    if (renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, targetPath_.c_str(), RENAME_EXCHANGE) != 0) {
        // No exchange on this file system: the look above has to do.
        return (errno == EINVAL || errno == ENOSYS) && std::rename(tempPath_.c_str(), targetPath_.c_str()) == 0;
    }
    if (SameEntry(IdentityAt(tempPath_), agreed_)) {
        // The old entry now stands under the temporary name.
        unlink(tempPath_.c_str());
        return true;
    }
    renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, targetPath_.c_str(), RENAME_EXCHANGE);
    errno = EEXIST;
    return false;
}

namespace {

/* True when the folder open at `folderFd` is still the folder of `targetPath`. */
bool SameFolderAt(int folderFd, const std::string &targetPath)
{
    const std::string folder = FolderOf(targetPath), path = folder.empty() ? "." : folder;
    struct stat held, now;
    return fstat(folderFd, &held) == 0 && stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
           held.st_ino == now.st_ino;
}

} // namespace

std::string PendingV2File::EngineFailure() const
{
    std::string status = SqliteStatus();
    if (status.find("disk I/O error") == std::string::npos || tempPath_.empty())
        return status;
    // The engine does not keep the system's error: the process and the disk tell.
    struct stat file;
    struct statvfs disk;
    if (FileSizeLimitPassings() != sizeLimitPassings_)
        return status + " (" + std::strerror(EFBIG) + ")";
    struct stat folder;
    if (fstat(folderFd_, &folder) == 0 && folder.st_nlink == 0)
        return status + " (the target folder was removed)";
    if (!SameFolderAt(folderFd_, targetPath_))
        return status + " (the target folder was moved or replaced)";
    if (fstatat(folderFd_, tempName_.c_str(), &file, 0) != 0)
        return status + " (the new file was removed: " + std::strerror(errno) + ")";
    if (fstatvfs(folderFd_, &disk) == 0 && disk.f_bavail == 0)
        return status + " (" + std::strerror(ENOSPC) + ")";
    return status;
}

namespace {

/* True when `a` and `b` are the same file in the same state: device, inode,
   size and the times of the last change of its data and of its entry. */
bool SameFileState(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

bool PendingV2File::Seal()
{
    error_.clear();
    if (!db_) {
        error_ = "Wrong Database-Handle";
        return false;
    }
    const bool closed = SqliteClose(db_);
    db_ = nullptr;
    if (!closed) {
        error_ = SqliteStatus();
        return false;
    }
    sealedFd_ = openat(tempFolder(), tempNameThere(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (sealedFd_ < 0 || fsync(sealedFd_) != 0 || fstat(sealedFd_, &sealed_) != 0) {
        error_ = std::string("The new file could not be written to the disk: ") + std::strerror(errno);
        return false;
    }
    // Its pages leave the system's cache, and come back from the disk in one
    // sequential pass: the reading back sees what the disk holds, and does not
    // wait for the disk page by page in the order of the engine's trees.
    posix_fadvise(sealedFd_, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> pass(1 << 20);
    off_t at = 0;
    for (ssize_t got; (got = pread(sealedFd_, pass.data(), pass.size(), at)) != 0; at += got > 0 ? got : 0) {
        if (got < 0 && errno != EINTR) {
            error_ = std::string("The new file could not be read back from the disk: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool PendingV2File::Publish()
{
    if (sealedFd_ < 0 && !Seal()) {
        Discard();
        return false;
    }
    error_.clear();
    // The file placed is the file sealed (and checked), as it was then.
    struct stat held, named;
    const bool unchanged = fstat(sealedFd_, &held) == 0 && SameFileState(held, sealed_) &&
                           fstatat(tempFolder(), tempNameThere(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                           SameFileState(named, sealed_);
    if (!unchanged) {
        error_ = "The new file was changed or replaced after it was written and checked: it was not put in place";
    } else if (!placeFile()) {
        error_ = errno == EEXIST
                     ? "Couldn't put the new file at '" + targetPath_ +
                           "': something else was put there meanwhile, and it was left as it is"
                     : "Couldn't put the new file in place of '" + targetPath_ + "': " + std::strerror(errno);
    } else {
        tempPath_.clear();
        tempName_.clear();
        Discard(); // closes the folder
        syncFolderOf(targetPath_);
        return true;
    }
    Discard();
    return false;
}
void PendingV2File::Discard()
{
    if (db_)
        SqliteClose(db_);
    db_ = nullptr;
    if (sealedFd_ >= 0)
        close(sealedFd_);
    sealedFd_ = -1;
    if (!tempName_.empty()) {
        // Through the folder as it was opened; by path when it could not be.
        unlinkat(tempFolder(), tempNameThere(), 0);
        unlinkat(tempFolder(), (std::string(tempNameThere()) + "-journal").c_str(), 0); // a failed write can leave it behind
    }
    tempPath_.clear();
    tempName_.clear();
    if (folderFd_ >= 0)
        close(folderFd_);
    folderFd_ = -1;
}
