/*
** What both conversions share about a v2 data file: its name, the statements
** that create and fill its two tables, the one VerInfo row, how one v1 record
** becomes one Recordings row, and the pending file that is built under a
** temporary name and only then put in place of the target.
**
** Usage:
**     const EntryIdentity asked = IdentityAt(targetPath);   // before the question
**     PendingV2File file;
**     if (!file.Create(targetPath, userAgreedToReplace, asked)) fail(file.Error());
**     RunVerInfoStatements(file.Db());  ...  SqliteExec(RecordingsInsert(rec, RecIdMode::FromSource), file.Db());
**     if (!file.Publish()) fail(file.Error());
*/
#pragma once

#include "file_system.h"
#include "sqlite_binding.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>

/* One v1 record: title, stars, genre, media, volume, location, plot, record number. */
using V1Record = std::array<std::string, 8>;

enum V1Slot { kTitle = 0, kStars, kGenre, kMedia, kVolume, kLocation, kPlot, kRecId };

/* The slot of a v1 record each Recordings column takes, in the table's order
   (Title, Volume, Year, Stars, Genre, Media, Location, Plot, Length, VolTitle,
   Notes, Type, RecID); -1 where the column stays empty. */
constexpr int kRecordingsSlots[13] = {kTitle, kVolume, -1, kStars, kGenre, kMedia, kLocation, kPlot, -1, -1, -1, -1, kRecId};

/* Whether a Recordings row keeps the v1 record number or gets the engine's. */
enum class RecIdMode { FromSource, Numbered };

extern const char *const kCreateVerInfo;     /* statement 1 */
extern const char *const kBeginTransaction;  /* statements 2 and 6 */
extern const char *const kInsertVerInfo;     /* statement 3 */
extern const char *const kVerInfoRow[3];     /* the values statement 3 stores */
extern const char *const kCommit;            /* statements 4 and 8 */
extern const char *const kCreateRecordings;  /* statement 5 */

/* The file name with its last three characters replaced by "cdb". */
std::string TargetName(const std::string &sourceFileName);

/*
** The Recordings insert statement of a cleaned record (apostrophes already
** doubled): columns 1 to 12 quoted, then slot 7 quoted (FromSource) or NULL.
*/
std::string RecordingsInsert(const V1Record &record, RecIdMode mode);

/* Runs statements 1 to 4, stopping at the first that fails; true when all
   succeeded, else the engine's message is in the status text. */
bool RunVerInfoStatements(SqliteDb db);

/* Runs statements 5 and 6 (Recordings table, BEGIN TRANSACTION); false with
   the engine's message in the status text when one fails. */
bool BeginRecordings(SqliteDb db);

/*
** Gives the connection a page cache large enough for a v2 file of about
** `expectedBytes` (at least the engine's default, at most 64 MiB), so that
** rows that arrive out of RecID order do not make the engine write and read
** the same pages over and over. It changes nothing in the file. False with the
** engine's message in the status text when the engine refuses.
*/
bool SizePageCacheFor(SqliteDb db, std::uint64_t expectedBytes);

/*
** A new v2 data file, built under a short hidden temporary name in the target
** folder (".cfconvert-<process id>-<its start time>-<n>.tmp") and put in place of the target
** only when it is complete, so that a conversion that fails never costs the
** user what stood there. Destroying it before Publish closes and removes the
** temporary file (through the folder as it was opened, so also when the folder
** was moved meanwhile); one left by a killed run is removed by the next Create
** in the same folder.
*/
class PendingV2File {
public:
    PendingV2File() = default;
    PendingV2File(const PendingV2File &) = delete;
    PendingV2File &operator=(const PendingV2File &) = delete;
    ~PendingV2File();

    /* Creates the temporary database for `targetPath`. `replace` says whether
       Publish may replace `agreed`, the entry the user agreed to replace (as
       it stood when asked); without it, or for any other entry that stands
       there at Publish, Publish replaces nothing. False with the reason in
       Error() (a target path that leads to a folder included; the engine's
       message gets the target folder's own cause, such as "Permission
       denied"); nothing at the target path is touched. */
    bool Create(const std::string &targetPath, bool replace, const EntryIdentity &agreed);

    /* The open database, or nullptr. */
    SqliteDb Db() const { return db_; }

    /* Closes the database, makes the temporary file durable (fsync) and drops
       its pages from the system's cache, so that a reading after it comes from
       the disk; records the file's state (device, inode, size, times) for
       Publish. False with the reason in Error() (the temporary file stays until
       Discard). */
    bool Seal();

    /* The temporary file the database is built in; empty when there is none. */
    const std::string &TempPath() const { return tempPath_; }

    /* Seals the database unless it is sealed, and puts it at the target path,
       in place of the entry agreed to (or where nothing stood, when nothing
       did). False with the reason in Error() when another entry stands there
       now, or the temporary file is no longer the file sealed as it was sealed
       (written or replaced since): the user's entry stays, and the temporary
       file is removed. */
    bool Publish();

    /* Closes and removes the temporary file; the target is left as it stands. */
    void Discard();

    /* Why Create or Publish failed. */
    const std::string &Error() const { return error_; }

    /* The engine's status text, with the file system's reason after it when
       the engine says only "disk I/O error" (a file-size limit reached, no
       room left on the disk, the target folder gone). */
    std::string EngineFailure() const;

private:
    /* The temporary file as the system calls take it: the target folder as it
       was opened and the name in it, or (when the folder could not be opened)
       the working folder and the whole path. */
    int tempFolder() const { return folderFd_ >= 0 ? folderFd_ : AT_FDCWD; }
    const char *tempNameThere() const { return folderFd_ >= 0 ? tempName_.c_str() : tempPath_.c_str(); }

    /* Moves the closed temporary file to the target path as Publish says; false
       with errno (EEXIST: another entry stands there, and stays). */
    bool placeFile();

    std::string targetPath_; /* where the finished file goes */
    std::string tempPath_;   /* where it is built */
    std::string tempName_;   /* its name in the target folder */
    int folderFd_ = -1;      /* the target folder, from Create until the file is placed or discarded */
    bool replace_ = false;   /* Publish may replace the entry agreed to */
    EntryIdentity agreed_;   /* the entry the user agreed to replace, as it stood when asked */
    unsigned long sizeLimitPassings_ = 0; /* FileSizeLimitPassings() at Create */
    SqliteDb db_ = nullptr;  /* open while building */
    int sealedFd_ = -1;      /* the temporary file, held from Seal until it is placed or discarded */
    struct stat sealed_ {};  /* its state when sealed */
    std::string error_;      /* reason of a failed Create or Publish */
};
