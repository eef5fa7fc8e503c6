/*
** What the two conversion procedures share: the frame of a run (log opened,
** opening lines, the walk over the available list, closing lines) and the steps
** of one file that do not depend on the kind of source (overwrite question,
** creating the new file, the version data, storing records, the final commit,
** and the report of records the engine refused).
**
** Usage (inside a conversion procedure):
**     return RunConversion(values, host, [&](RunState &run, int index) {
**         FileConversion file(values, host, run, index);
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
#include "log_lines.h"
#include "shared_values.h"
#include "v2_file.h"
#include "written_check.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

/* What a run does after one item. */
enum class FileOutcome { Next, EndRun };

/* What the files of one run share. */
struct RunState {
    ConversionLog log;
    /* The new files this run has put in place, by device and inode, with the
       item path each was made from: a later source of the run with the same
       target does not replace them. */
    std::map<std::pair<dev_t, ino_t>, std::string> madeTargets;
    /* Values of converted files that the log notes as changed or possibly cut. */
    long long changedValues = 0;
    /* The items checked when the run started, by index: the run's files. */
    std::vector<int> checkedAtStart;
};

/* "Converting <file>... please wait!", with "(K of N)" after the name when
   the run has more than one file: item `index` is the K-th of its N files. */
std::string ConvertingText(const RunState &run, int index, const std::string &fileName);

/* `why` a source could not be opened, told rightly for item `index` of
   `host`: one that did not exist when it was listed "does not exist", rather
   than "no longer exists". */
std::string MissingSourceText(const ConversionHost &host, int index, const std::string &why);

/*
** Opens the log, waiting while another run holds it (on failure: "Aborting
** procedure", status text emptied, false), sets the progress bar to 0, writes
** the opening lines and calls `perFile` for each item index, reading the item
** count anew before each step. When an item ends the run the log is closed
** without closing lines and false returned; otherwise (an interrupt included:
** no further item is started) the status text is emptied, the closing lines
** written, the converted list enabled and true returned. An item that runs
** out of memory is that item's failure (records warning, PROBLEM ENCOUNTERED)
** and the run goes on. Values stored changed and lines the log lost are
** reported at the end.
*/
bool RunConversion(SharedValues &values, ConversionHost &host,
                   const std::function<FileOutcome(RunState &, int)> &perFile);

/* The records warning of a file that was not converted: `why`, and that
   nothing was written at the target path. */
std::string RecordsNotSavedText(const std::string &why, const std::string &targetPath);

/* One checked item of the available list on its way to a v2 data file. */
class FileConversion {
public:
    /* Tells the host that the file at `index` is taken up. */
    FileConversion(SharedValues &values, ConversionHost &host, RunState &run, int index);

    const std::string &ItemPath() const { return itemPath_; }
    const std::string &FileName() const { return fileName_; }
    SqliteDb Db() const { return file_.Db(); }

    /* Asks "Overwrite file?" when any entry but a folder stands at the target
       path. False when the user said No (the NOT CONVERTED line is written),
       when that entry is a new file this run made from another source (a
       message and a NOT CONVERTED line name that source), or when another
       entry stands there at the answer, or the target folder was moved or
       replaced meanwhile ("Target changed" and a NOT CONVERTED line: what
       stands there is kept). */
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

    /* Fails the file for a reason of the new file (a write refused): it is not
       converted, and Finish reports `why` as an error saving data. The first
       reason stays. */
    void Fail(const std::string &why);

    /* Fails the file for a reason of the source (read in part, damaged, its
       readers disagree): Finish reports `why` as an error reading it, and logs
       `whole` (all that is known of the cause, `why` when empty). */
    void FailReading(const std::string &why, const std::string &whole = {});

    /* Gives the file up because the user interrupted the run: the new file is
       discarded and the log says so. The run then ends. */
    FileOutcome EndInterrupted();

    /* True once the file cannot be converted any more; reading stops. */
    bool Failed() const { return !failure_.empty(); }

    /* Remember, for the log, a line about one value of a stored record: one
       the driver may have cut, one the second reader delivered whole, one
       stored changed (see ValueChange). */
    void NoteCutValue(const std::string &title, const std::string &recId, const std::string &column);
    void NoteValueReadWhole(const std::string &title, const std::string &recId, const std::string &column);
    void NoteValueChanged(const std::string &title, const std::string &recId, const std::string &column,
                          ValueChange change);

    /* The final COMMIT, the file read back and compared with what was
       stored (see CheckWrittenFile), and putting it in place, unless the file has
       failed or the run was interrupted (see EndInterrupted). Success:
       progress 100, Converted line, converted list, check mark cleared, "...
       DONE!", index appended. Failure: the new file discarded, the records
       warning (or, for a source that could not be read, its own warning) with
       the first failure and PROBLEM ENCOUNTERED. Then the lines of refused
       records and cut values, and one "Records not stored" message when
       records were refused. */
    void Finish();

private:
    SharedValues &values_;
    ConversionHost &host_;
    RunState &run_;
    ConversionLog &log_;                  /* run_.log */
    int index_;                           /* the item's index in the available list */
    std::string itemPath_;                /* the item's text */
    std::string fileName_;                /* its last component */
    std::string targetPath_;              /* where the v2 data file goes */
    PendingV2File file_;                  /* the file being built */
    bool replaceTarget_ = false;          /* the user agreed to replace what stands at the target path */
    EntryIdentity agreed_;                /* what stood at the target path when the question was asked */
    EntryIdentity folder_;                /* the target folder then */
    long long stored_ = 0;                /* inserts the engine accepted */
    SqliteStatement insert_ = nullptr;    /* the prepared insert; released when the file is closed */
    std::string scratch_[kRecordingsColumns]; /* values whose apostrophes were doubled, as stored */
    RecordingsDigest meant_{true};        /* the values of the inserts the engine accepted */
    long long refused_ = 0;               /* inserts the engine refused */
    std::string failure_;                 /* why the file cannot be converted; empty while it can */
    bool readFailure_ = false;            /* failure_ is the source's: it could not be read */
    std::string failureLogged_;           /* the cause as the log gives it, when longer than failure_ */
    long long changedValues_ = 0;         /* values noted as changed or possibly cut */
    std::vector<std::string> notes_;      /* log lines of refused records and cut values */
};
