/*
** The shared frame and file steps of a conversion run. See conversion_run.h.
*/
#include "conversion_run.h"

#include "cleanup_rules.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

namespace {

/* `n` with a comma between each group of three digits ("1,000"). */
std::string Grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    // Works from the right, so a comma put in does not shift the places still to come: "1234567"
    // becomes "1234,567" (at = 7), then "1,234,567" (at = 4), and stops at 1. Three digits or
    // fewer are left alone.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

// K is the place among the items checked at the start, not the list index: with items 2, 5 and 9
// checked, index 5 gives "(2 of 3)".
std::string ConvertingText(const RunState &run, int index, const std::string &fileName)
{
    const auto &files = run.checkedAtStart;
    const auto at = std::find(files.begin(), files.end(), index);
    // An item checked only after the run began has no place in the count and gets the plain text,
    // as a single file does.
    if (files.size() < 2 || at == files.end())
        return "Converting " + fileName + "... please wait!";
    return "Converting " + fileName + " (" + Grouped(static_cast<std::size_t>(at - files.begin()) + 1) + " of " +
           Grouped(files.size()) + ")... please wait!";
}

std::string MissingSourceText(const ConversionHost &host, int index, const std::string &why)
{
    // The comparison is on the exact sentence, so a change to the wording that callers pass in
    // `why` must be made here too.
    return why == "It no longer exists." && !host.AvailableExistedWhenListed(index) ? "It does not exist." : why;
}

// `run` lives as long as this call, so what one file leaves in it (madeTargets, changedValues) is
// there for the next. An exception other than bad_alloc that is caught further up still closes the
// log, through its destructor.
bool RunConversion(SharedValues &values, ConversionHost &host,
                   const std::function<FileOutcome(RunState &, int)> &perFile)
{
    RunState run;
    ConversionLog &log = run.log;
    // False from KeepWaiting makes Open give up the wait, after which HeldElsewhere() is true.
    const auto waitForLog = [&] {
        return host.KeepWaiting(WaitKind::Log, "Waiting for another conversion to finish with the conversion log...");
    };
    if (!log.Open(values.workingFolder, waitForLog)) {
        // After a stop request the user already knows why nothing was converted, so no message is
        // shown.
        if (!host.StopRequested())
            // The log exists when another run holds it: its first line names that cause.
            host.ShowMessage("Aborting procedure",
                             log.HeldElsewhere() ? "Another conversion is writing to the conversion log '" +
                                                       LogPath(values.workingFolder) +
                                                       "'.\r\n\r\nTry again when it has finished."
                                                 : LogNotOpenedText(values.workingFolder),
                             MessageIcon::Warning);
        host.SetStatusText("");
        return false;
    }
    host.SetProgress(0);
    log.WriteOpening(values.targetFolder);
    // Taken before the first file because Finish clears the check mark of each converted item;
    // counted later, N would shrink during the run.
    for (int i = 0; i < host.AvailableCount(); ++i) {
        if (host.AvailableChecked(i))
            run.checkedAtStart.push_back(i);
    }
    // Turns false only through EndRun. A bad_alloc leaves perFile before the assignment, so the
    // flag stays true and the loop goes on.
    bool wentThrough = true;
    int index = 0;
    // Unchecked items are handed to perFile as well; skipping them is the callback's part.
    for (; wentThrough && index < host.AvailableCount() && !host.StopRequested(); ++index) {
        try {
            wentThrough = perFile(run, index) == FileOutcome::Next; // an early end closes without closing lines
        } catch (const std::bad_alloc &) {
            // The file's own objects are gone with the unwinding: its new file
            // is discarded, the target stands as it was.
            const std::string item = host.AvailableItem(index);
            host.ShowMessage("Out of memory",
                             RecordsNotSavedText("out of memory",
                                                 JoinPath(values.targetFolder, TargetName(FileNameOf(item)))),
                             MessageIcon::Warning);
            log.WriteLine(OutOfMemoryLine(item));
            log.WriteLine(CauseLine(item, "out of memory"));
        }
    }
    // The checked sources an interrupt left out are named too: the log tells
    // the run was not complete.
    for (; wentThrough && index < host.AvailableCount(); ++index) {
        // `index` goes on from where the loop above stopped. If the stop came during item 3, that
        // item has had its turn and the lines here begin with item 4, so none is named twice.
        if (host.AvailableChecked(index))
            log.WriteLine(InterruptedLine(host.AvailableItem(index)));
    }
    if (wentThrough) {
        host.SetStatusText("");
        log.WriteClosing();
    }
    // Must come before WriteError() is read below, since closing can itself be the first failure.
    // It also releases the lock before the final messages are shown.
    log.Close();
    // Reported after an early end too: files converted before it keep their changed values. Files
    // that failed add nothing to this count.
    if (run.changedValues > 0)
        host.ShowMessage(MessageKind::ValuesChanged, "Values changed",
                         std::to_string(run.changedValues) +
                             " of the values stored in the new files differ from the v1 data or may be cut; " +
                             (log.WriteError().empty()
                                  ? "each is listed in the conversion log (" + LogPath(values.workingFolder) + ")."
                                  : "the conversion log (" + LogPath(values.workingFolder) +
                                        ") could not take them all: " + log.WriteError() + "."),
                         MessageIcon::Warning);
    if (!log.WriteError().empty())
        host.ShowMessage(MessageKind::LogIncomplete, "Conversion log incomplete", log.IncompleteText(),
                         MessageIcon::Warning);
    if (wentThrough)
        host.EnableConvertedList();
    return wentThrough;
}

// Members are initialized in the order the class declares them: itemPath_, then fileName_, then
// targetPath_, each built from the one before. Reordering the declarations would read strings not
// yet constructed.
FileConversion::FileConversion(SharedValues &values, ConversionHost &host, RunState &run, int index)
    : values_(values), host_(host), run_(run), log_(run.log), index_(index), itemPath_(host.AvailableItem(index)),
      fileName_(FileNameOf(itemPath_)), targetPath_(JoinPath(values.targetFolder, TargetName(fileName_)))
{
    host.FileStarted(index);
}

bool FileConversion::ConfirmOverwrite()
{
    // What the question is about, and where, as it stands before it is asked:
    // what stands there at the answer (a file saved anew meanwhile, say) is not
    // taken for it.
    agreed_ = IdentityAt(targetPath_);
    folder_ = IdentityAt(values_.targetFolder);
    if (!EntryExists(targetPath_))
        return true;
    // What this run made is not something the user agreed to overwrite.
    struct stat info;
    // Looked up by device and inode, not by path, so a target reached under another spelling or
    // link is still recognized. If stat fails, the entry counts as not made by this run and the
    // question is asked.
    const auto made = stat(targetPath_.c_str(), &info) == 0 ? run_.madeTargets.find({info.st_dev, info.st_ino})
                                                             : run_.madeTargets.end();
    if (made != run_.madeTargets.end()) {
        host_.ShowMessage("Target made in this run",
                          "The target filename -  " + TargetName(fileName_) + "  - in the " + values_.targetFolder +
                              " folder was made from " + made->second + " in this run. " + itemPath_ +
                              " is not converted, so that it does not replace it.\r\n\r\nSkipping this file.",
                          MessageIcon::Warning);
        log_.WriteLine(TargetMadeInRunLine(itemPath_, made->second));
        return false;
    }
    const std::string text = "The target filename -  " + TargetName(fileName_) + "  - already exists in the " +
                             values_.targetFolder + " folder.\r\n\r\n" +
                             "Do you want to overwrite the existing file with the new/converted file of the same name?";
    replaceTarget_ = host_.AskYesNo(QuestionKind::Overwrite, "Overwrite file?", text, MessageIcon::Question, false);
    // Checked before the answer is used: an answer that comes with a stop request is logged as an
    // interrupt, not as a No.
    if (host_.StopRequested()) {
        EndInterrupted();
        return false;
    }
    if (!replaceTarget_) {
        log_.WriteLine(NotOverwrittenLine(itemPath_));
        return false;
    }
    // The same path may lead to another folder by now, so identities are compared, not names.
    const bool folderReplaced = !SameEntry(IdentityAt(values_.targetFolder), folder_);
    const EntryIdentity now = IdentityAt(targetPath_);
    // A target that vanished meanwhile is no obstacle, as nothing is left to overwrite. One that
    // is there must be the entry the question was about.
    if (!folderReplaced && (!now.exists || SameEntry(now, agreed_)))
        return true;
    host_.ShowMessage("Target changed",
                      (folderReplaced ? "The " + values_.targetFolder + " folder was moved or replaced"
                                      : "The target filename -  " + TargetName(fileName_) + "  - in the " +
                                            values_.targetFolder + " folder was replaced") +
                          " while the question was asked. What stands there now is kept, and " + itemPath_ +
                          " is not converted.\r\n\r\nSkipping this file.",
                      MessageIcon::Warning);
    log_.WriteLine(TargetChangedLine(itemPath_, folderReplaced));
    return false;
}

bool FileConversion::CreateTarget()
{
    // Relies on ConfirmOverwrite having run: it sets both replaceTarget_ and agreed_. Without a
    // Yes, replaceTarget_ is still false.
    if (file_.Create(targetPath_, replaceTarget_, agreed_))
        return true;
    host_.ShowMessage("Unable to create new data file",
                      "Error encountered trying to create v2 data file - " + targetPath_ + "...\r\n" + file_.Error() +
                          "\r\n\r\n" +
                          "Terminating current conversion process ... please investigate error and try again.",
                      MessageIcon::Error);
    log_.WriteLine(NotCreatedLine(itemPath_));
    // From here WriteLine returns at once, and the Close in RunConversion finds no open descriptor
    // and does nothing.
    log_.Close();
    return false;
}

bool FileConversion::SaveVersion()
{
    if (RunVerInfoStatements(file_.Db()))
        return true;
    host_.ShowMessage("Error saving data to the new file...",
                      ">>> " + file_.EngineFailure() + "\r\n\r\n" +
                          "Terminating current conversion process ... please investigate above error and try again.",
                      MessageIcon::Error);
    log_.WriteLine(NotSavedLine(itemPath_));
    log_.Close();
    file_.Discard();
    return false;
}

// Shows no message and does not end the run, unlike the two steps before it: the reason is kept in
// failure_ and Finish reports it.
bool FileConversion::BeginRecords()
{
    if (!BeginRecordings(file_.Db()))
        Fail(file_.EngineFailure());
    return !Failed();
}

namespace {

// Names no columns, so the values must come in the table's column order, kRecordingsColumns of
// them.
const char *const kRecordingsInsertBound = "Insert Into Recordings Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

/* A cleaned value as the engine stores it: itself, or, when it holds
   apostrophes (doubled by the quote rule), `scratch` with them single again. */
std::string_view StoredForm(const std::string &quoted, std::string &scratch)
{
    // The view returned points into `quoted` or `scratch`, so both must stay unchanged until the
    // insert has run. "O''Brien" comes back as "O'Brien" in `scratch`.
    if (quoted.find('\'') == std::string::npos)
        return quoted;
    scratch = SingleApostrophes(quoted);
    return scratch;
}

} // namespace

bool FileConversion::StoreRecord(const V1Record &record, RecIdMode mode, const std::string &title)
{
    if (Failed())
        return false;
    // The mode is first known here. Only the first record sets up the digest, so all records of a
    // file must come with the same mode.
    if (stored_ + refused_ == 0)
        meant_ = RecordingsDigest(mode == RecIdMode::FromSource);
    // The insert is prepared once and its values bound: no value is ever
    // part of a statement's text.
    if (!insert_ && !(insert_ = SqlitePrepare(kRecordingsInsertBound, file_.Db()))) {
        Fail(file_.EngineFailure());
        return false;
    }
    // Views in `values` may point at this string; a temporary in its place would be gone before
    // SqliteRun reads it.
    static const std::string kEmpty;
    std::string_view values[kRecordingsColumns];
    // A negative slot marks a column the record has no value for; it is stored empty. Each column
    // has its own scratch string, or a later value would overwrite an earlier one still in use.
    for (int c = 0; c < kRecordingsColumns; ++c)
        values[c] = StoredForm(kRecordingsSlots[c] >= 0 ? record[kRecordingsSlots[c]] : kEmpty, scratch_[c]);
    // A default view has a null data pointer, which sets it apart from the view of an empty string
    // used for columns without a slot.
    if (mode == RecIdMode::Numbered)
        values[kRecordingsColumns - 1] = std::string_view();
    const bool stored = SqliteRun(insert_, values, kRecordingsColumns);
    if (stored) {
        ++stored_;
        // Only accepted values are added, so a refused record does not make the comparison in
        // Finish fail.
        meant_.Add(values);
        return true;
    }
    // A record counts as refused only if the transaction is still open and the engine objected to
    // the values. The result is then true, so the caller reads on.
    if (!SqliteInTransaction(file_.Db()) || !SqliteExecRefusedValues()) {
        // Not this record's fault (no memory, no room): the file fails.
        Fail(file_.EngineFailure());
        return false;
    }
    ++refused_;
    notes_.push_back(RecordNotStoredLine(itemPath_, title, record[kRecId], SqliteStatus()));
    return true;
}

void FileConversion::Fail(const std::string &why)
{
    // An empty failure_ means the file is still good, so an empty reason has to be replaced or
    // Failed() would stay false.
    if (failure_.empty())
        failure_ = why.empty() ? "unknown error" : why;
}

void FileConversion::FailReading(const std::string &why, const std::string &whole)
{
    // Must be tested before Fail fills failure_. After an earlier Fail nothing changes here, and
    // Finish still reports an error saving data.
    if (failure_.empty()) {
        readFailure_ = true;
        failureLogged_ = whole;
    }
    Fail(why);
}

FileOutcome FileConversion::EndInterrupted()
{
    file_.Discard();
    log_.WriteLine(InterruptedLine(itemPath_));
    // Next, not EndRun: the loop in RunConversion sees the stop request itself, then names the
    // remaining checked files and writes the closing lines.
    return FileOutcome::Next;
}

void FileConversion::NoteCutValue(const std::string &title, const std::string &recId, const std::string &column)
{
    // Kept until Finish, so that the line follows the file's result line in the log.
    notes_.push_back(ValueMayBeCutLine(itemPath_, title, recId, column));
    ++changedValues_;
}

void FileConversion::NoteValueReadWhole(const std::string &title, const std::string &recId, const std::string &column)
{
    // Not counted in changedValues_, as the value did arrive whole.
    notes_.push_back(ValueReadWholeLine(itemPath_, title, recId, column));
}

void FileConversion::NoteValueChanged(const std::string &title, const std::string &recId, const std::string &column,
                                      ValueChange change)
{
    notes_.push_back(ValueChangedLine(itemPath_, title, recId, column, change));
    ++changedValues_;
}

std::string RecordsNotSavedText(const std::string &why, const std::string &targetPath)
{
    // Looks at the target path at the moment of the call, so the text describes what stands there
    // then.
    return ">>> " + why + "\r\n\r\n" + "The new file - " + targetPath + " - was not written: " +
           (EntryExists(targetPath) ? "what stands at that path is unchanged" : "nothing was put at that path") +
           ". Please investigate above error and try again.";
}

void FileConversion::Finish()
{
    // The last look at a stop request for this file; one that comes later no longer keeps it from
    // being put in place.
    if (host_.StopRequested()) {
        EndInterrupted();
        return;
    }
    // Each step below runs only while this is empty, so the first failure is the one reported. The
    // order matters: commit, seal, compare the temporary file with meant_, and only then publish.
    std::string failure = failure_;
    if (failure.empty() && !SqliteExec(kCommit, file_.Db()))
        failure = file_.EngineFailure();
    // What was written is read back from the disk before anyone can see it.
    if (failure.empty() && !file_.Seal())
        failure = file_.Error();
    if (failure.empty())
        failure = CheckWrittenFile(file_.TempPath(), meant_);
    if (failure.empty() && !file_.Publish())
        failure = file_.Error();

    if (failure.empty()) {
        host_.SetProgress(100);
        log_.WriteLine(ConvertedLine(itemPath_, stored_));
        host_.AddConvertedLine(itemPath_);
        host_.SetAvailableChecked(index_, false);
        host_.SetStatusText("Converting " + fileName_ + "... DONE!");
        values_.convertedItems.push_back(index_);
        struct stat info;
        // Taken after publishing, so this is the identity ConfirmOverwrite will meet if a later
        // source has the same target. If stat fails, the file still counts as converted but is not
        // remembered.
        if (stat(targetPath_.c_str(), &info) == 0)
            run_.madeTargets[{info.st_dev, info.st_ino}] = itemPath_;
        run_.changedValues += changedValues_;
    } else {
        file_.Discard();
        host_.ShowMessage(readFailure_ ? "Error reading the v1 data file..." : "Error saving data to the new file...",
                          RecordsNotSavedText(failure, targetPath_), MessageIcon::Warning);
        log_.WriteLine(readFailure_ ? ReadProblemLine(itemPath_) : ProblemEncounteredLine(itemPath_));
        log_.WriteLine(CauseLine(itemPath_, failureLogged_.empty() ? failure : failureLogged_));
    }
    // Written for a failed file too, after its result lines.
    for (const std::string &line : notes_)
        log_.WriteLine(line);
    // Comes after the notes are written, so that WriteError() already tells whether the log took
    // them.
    if (refused_ > 0) {
        host_.ShowMessage(MessageKind::RecordsNotStored, "Records not stored",
                          std::to_string(refused_) + " of the records of " + fileName_ +
                              (failure.empty() ? " could not be stored in the new file"
                                               : " were refused before the new file was given up") +
                              (log_.WriteError().empty()
                                   ? "; each is listed in the conversion log (" + LogPath(values_.workingFolder) + ")."
                                   : "; the conversion log (" + LogPath(values_.workingFolder) +
                                         ") could not take them all: " + log_.WriteError() + "."),
                          MessageIcon::Warning);
    }
}
