/*
** The v2 data file: statements, names and the pending file. See v2_file.h.
*/
#include "v2_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

const char *const kCreateVerInfo = "Create Table VerInfo (Program TEXT, Version TEXT, FileExt TEXT)";
const char *const kBeginTransaction = "BEGIN TRANSACTION";
const char *const kInsertVerInfo = "Insert Into VerInfo Values ('CineFiler', '2', 'cdb')";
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

std::string FileNameOf(const std::string &path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UpperExtension(const std::string &path)
{
    std::string name = FileNameOf(path);
    std::size_t dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char &c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

std::string RecordingsInsert(const V1Record &record, RecIdMode mode)
{
    // Columns 1 to 12: Title, Volume, Year, Stars, Genre, Media, Location, Plot,
    // Length, VolTitle, Notes, Type.
    const std::string *columns[] = {&record[kTitle], &record[kVolume], nullptr,           &record[kStars],
                                    &record[kGenre], &record[kMedia],  &record[kLocation], &record[kPlot],
                                    nullptr,         nullptr,          nullptr,            nullptr};
    std::string sql;
    std::size_t size = 160;
    for (const std::string &value : record)
        size += value.size();
    sql.reserve(size);
    sql += "Insert Into Recordings Values ('";
    bool first = true;
    for (const std::string *value : columns) {
        if (!first)
            sql += "', '";
        first = false;
        if (value)
            sql += *value;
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

bool IsFolder(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

namespace {

/* Removes temporary files that runs killed before they finished left for the
   target `name` in `folder`: ".<name>.<pid>.tmp" whose process is gone, with
   the engine's journal "<that>-journal". */
void removeStaleTemporaries(const std::string &folder, const std::string &name)
{
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    const std::string prefix = "." + name + ".";
    while (dirent *entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::size_t digitsEnd = file.find_first_not_of("0123456789", prefix.size());
        if (digitsEnd == prefix.size() || digitsEnd - prefix.size() > 9 || digitsEnd == std::string::npos)
            continue;
        const std::string rest = file.substr(digitsEnd);
        if (rest != ".tmp" && rest != ".tmp-journal")
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(file.substr(prefix.size(), digitsEnd - prefix.size())));
        if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH)
            unlink((folder + file).c_str());
    }
    closedir(dir);
}

/* Makes a rename in the folder of `path` durable. */
void syncFolderOf(const std::string &path)
{
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

PendingV2File::~PendingV2File()
{
    Discard();
}

bool PendingV2File::Create(const std::string &targetPath)
{
    Discard();
    if (IsFolder(targetPath)) {
        // The binding refuses to replace what it cannot delete, and says why.
        SqliteCreate(targetPath, true);
        return false;
    }
    std::string folder, name = FileNameOf(targetPath);
    if (name.size() < targetPath.size())
        folder = targetPath.substr(0, targetPath.size() - name.size());
    removeStaleTemporaries(folder, name);
    targetPath_ = targetPath;
    tempPath_ = folder + "." + name + "." + std::to_string(getpid()) + ".tmp";
    db_ = SqliteCreate(tempPath_, true);
    if (!db_)
        tempPath_.clear();
    return db_ != nullptr;
}

bool PendingV2File::Publish()
{
    error_.clear();
    if (!db_) {
        error_ = "Wrong Database-Handle";
        return false;
    }
    bool closed = SqliteClose(db_);
    db_ = nullptr;
    if (!closed) {
        error_ = SqliteStatus();
    } else if (std::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        error_ = "Couldn't put the new file in place of '" + targetPath_ + "': " + std::strerror(errno);
    } else {
        tempPath_.clear();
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
    if (!tempPath_.empty())
        unlink(tempPath_.c_str());
    tempPath_.clear();
}
