/*
** What the two conversion procedures share: the frame of a run (log opened,
** opening lines, the walk over the available list, closing lines) and the steps
** of one file that do not depend on the kind of source (overwrite question,
** creating the new file, the version data, storing records, the final commit,
** and the report of records the engine refused).
**
** Usage (inside a conversion procedure):
**     return RunConversion(values, host, [&](ConversionLog &log, int index) {
**         FileConversion file(values, host, log, index);
**         if (!file.ConfirmOverwrite()) return FileOutcome::Next;
**         if (!file.CreateTarget() || !file.SaveVersion()) return FileOutcome::EndRun;
**         ... file.StoreRecord(record, title) ...
**         file.Finish();
**         return FileOutcome::Next;
**     });
*/
#pragma once

#include "conversion_host.h"
#include "conversion_log.h"
#include "shared_values.h"
#include "v2_file.h"

#include <functional>
#include <string>
#include <vector>

/* What a run does after one item. */
enum class FileOutcome { Next, EndRun };

/*
** Opens the log (on failure: "Aborting procedure", status text emptied, false),
** sets the progress bar to 0, writes the opening lines and calls `perFile` for
** each item index, reading the item count anew before each step. When an item
** ends the run the log is closed without closing lines and false returned;
** otherwise the status text is emptied, the closing lines written, the
** converted list enabled and true returned. An item that runs out of memory
** is that item's failure (records warning, PROBLEM ENCOUNTERED) and the run
** goes on. Lines the log lost are reported at the end.
*/
bool RunConversion(SharedValues &values, ConversionHost &host,
                   const std::function<FileOutcome(ConversionLog &, int)> &perFile);

/* The records warning of a file that was not converted: `why`, and that
   nothing was written at the target path. */
std::string RecordsNotSavedText(const std::string &why, const std::string &targetPath);

/* One checked item of the available list on its way to a v2 data file. */
class FileConversion {
public:
    FileConversion(SharedValues &values, ConversionHost &host, ConversionLog &log, int index);

    const std::string &ItemPath() const { return itemPath_; }
    const std::string &FileName() const { return fileName_; }
    SqliteDb Db() const { return file_.Db(); }

    /* Asks "Overwrite file?" when any entry but a folder stands at the target
       path. False when the user said No (the NOT CONVERTED line is written). */
    bool ConfirmOverwrite();

    /* Creates the new file, which may replace the target only when the user
       said Yes to "Overwrite file?". False after "Unable to create new data
       file" and its log line; the caller then ends the run. */
    bool CreateTarget();

    /* Runs the VerInfo statements. False after "Error saving data to the new
       file..." and its log line; the caller then ends the run. */
    bool SaveVersion();

    /* Creates the Recordings table and opens the transaction for its rows.
       False when that fails: the file has failed (see Failed). */
    bool BeginRecords();

    /* Gives up the new file: the target stays as it was. */
    void Abandon() { file_.Discard(); }

    /* Runs the Recordings insert of a cleaned record. A refused insert is not
       counted; it is remembered with `title` (single apostrophes) for the log.
       An insert that failed in a way that ended the transaction (no room, no
       memory, a disk error) fails the file. False once the file has failed:
       the caller stops reading its source. */
    bool StoreRecord(const V1Record &record, RecIdMode mode, const std::string &title);

    /* Fails the file for a reason of the source (read in part, changed): it is
       not converted, and Finish reports `why`. The first reason stays. */
    void Fail(const std::string &why);

    /* True once the file cannot be converted any more; reading stops. */
    bool Failed() const { return !failure_.empty(); }

    /* Remember, for the log, a line about one value of a stored record: one
       the driver may have cut, one the second reader delivered whole, one
       stored changed (see ValueChange). */
    void NoteCutValue(const std::string &title, const std::string &recId, const std::string &column);
    void NoteValueReadWhole(const std::string &title, const std::string &recId, const std::string &column);
    void NoteValueChanged(const std::string &title, const std::string &recId, const std::string &column,
                          ValueChange change);

    /* Records stored so far. */
    long long StoredCount() const { return stored_; }

    /* The final COMMIT and putting the file in place, unless the file has
       failed. Success: progress 100, Converted line, converted list, check mark
       cleared, "... DONE!", index appended. Failure: the new file discarded,
       the records warning with the first failure and PROBLEM ENCOUNTERED. Then
       the lines of refused records and cut values, and one "Records not
       stored" message when records were refused. */
    void Finish();

private:
    SharedValues &values_;
    ConversionHost &host_;
    ConversionLog &log_;
    int index_;                           /* the item's index in the available list */
    std::string itemPath_;                /* the item's text */
    std::string fileName_;                /* its last component */
    std::string targetPath_;              /* where the v2 data file goes */
    PendingV2File file_;                  /* the file being built */
    bool replaceTarget_ = false;          /* the user agreed to replace what stands at the target path */
    long long stored_ = 0;                /* inserts the engine accepted */
    long long refused_ = 0;               /* inserts the engine refused */
    std::string failure_;                 /* why the file cannot be converted; empty while it can */
    std::vector<std::string> notes_;      /* log lines of refused records and cut values */
};
