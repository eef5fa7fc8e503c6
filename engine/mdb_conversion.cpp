/*
** ConvertMdbFiles: v1 data files (Access) to v2 data files, read through the
** ODBC layer. See conversions.h.
*/
#include "cleanup_rules.h"
#include "conversion_run.h"
#include "conversions.h"
#include "mdb_source.h"
#include "odbc_source.h"
#include "second_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <cstdint>
#include <vector>

namespace {

const char *const kCountQuery = "SELECT * from Recordings;";
const char *const kSortedQuery = "SELECT * from Recordings ORDER BY [Video Title], [RecID];";
/* The v1 column of each slot, as the log names a value that may be cut. */
const char *const kV1Columns[8] = {"Video Title", "Stars", "Genre", "Media", "Volume", "Location", "Plot", "RecID"};

/* Reports a source that cannot be used and gives up the new file. */
FileOutcome Reject(FileConversion &file, ConversionHost &host, ConversionLog &log, const char *title,
                   const std::string &text, MessageIcon icon, const std::string &logLine)
{
    file.Abandon();
    host.ShowMessage(title, text, icon);
    log.WriteLine(logLine);
    return FileOutcome::Next;
}

/* The size of the file at `path` in bytes; 0 when it cannot be had. */
std::uint64_t FileSizeOf(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

/* What the second reader found about single values of a file, by row (in
   table order) and column: whole values the driver cut, and values the
   driver changed (see ValueChange). */
struct Verification {
    bool on = false;                                     /* the file's values were checked */
    std::map<std::pair<long long, int>, std::string> whole;
    std::multimap<std::pair<long long, int>, ValueChange> changed;
};

/*
** Checks the values of the driver's current row (`row` in table order) against
** the second reader's. Empty when they agree (noting whole and changed values
** in `found`); else the first difference.
*/
std::string CheckRow(const SecondReader &second, long long row, Verification &found)
{
    for (int column = 0; column < 8; ++column) {
        const std::string driver = OdbcColumnText(column);
        const std::string_view other = second.Value(static_cast<std::size_t>(row), static_cast<std::uint32_t>(column));
        std::string whole;
        const ValueCheck check = CheckValue(second.Kind(static_cast<std::uint32_t>(column)), driver, other, whole);
        if (check.driverCannot)
            return "The ODBC driver cannot deliver the value of row " + std::to_string(row + 1) +
                   " (in the table's order), column \"" + kV1Columns[column] +
                   "\": a date outside the ones it converts, stored as " + StoredDateText(other) + ".";
        if (check.different)
            return DifferenceText(second.Kind(static_cast<std::uint32_t>(column)), driver, other, row,
                                  kV1Columns[column]);
        if (check.readWhole)
            found.whole[{row, column}] = std::move(whole);
        if (check.changed)
            found.changed.insert({{row, column}, ValueChange::Unmapped});
        if (check.endedAtNul)
            found.changed.insert({{row, column}, ValueChange::EndedAtNul});
    }
    return std::string();
}

/* Reads, cleans and stores the rows of the sorted query, until they end or the
   file fails; a value the driver cut is taken whole from `found`. Returns the
   number of rows read. */
long long ConvertRows(FileConversion &file, ConversionHost &host, long long rowTotal, const Verification &found)
{
    long long processed = 0;
    V1Record record;
    enum class Note { ReadWhole, MayBeCut, Changed };
    struct DueNote {
        int slot;
        Note note;
        ValueChange change; /* with Note::Changed */
    };
    std::vector<DueNote> notes; // the log lines due for the row's values
    while (!host.StopRequested() && OdbcNextRow()) {
        notes.clear();
        const long long row = OdbcRowNumber();
        std::string title;
        for (int slot = 0; slot < 8; ++slot) {
            std::string value = OdbcColumnText(slot);
            const auto whole = found.whole.find({row, slot});
            if (whole != found.whole.end()) {
                value = whole->second;
                notes.push_back({slot, Note::ReadWhole, {}});
            } else if (!found.on && OdbcLastValueMayBeCut()) {
                notes.push_back({slot, Note::MayBeCut, {}});
            }
            const auto changes = found.changed.equal_range({row, slot});
            for (auto change = changes.first; change != changes.second; ++change)
                notes.push_back({slot, Note::Changed, change->second});
            value = SpaceRule(value);
            if (slot == kStars)
                StarSuffixRule(value, host);
            if (slot == kTitle)
                title = value;
            record[slot] = QuoteRule(value);
        }
        ++processed;
        if (!file.StoreRecord(record, RecIdMode::FromSource, title))
            break;
        for (const auto &[slot, note, change] : notes) {
            if (note == Note::ReadWhole)
                file.NoteValueReadWhole(title, record[kRecId], kV1Columns[slot]);
            else if (note == Note::MayBeCut)
                file.NoteCutValue(title, record[kRecId], kV1Columns[slot]);
            else
                file.NoteValueChanged(title, record[kRecId], kV1Columns[slot], change);
        }
        double progress = static_cast<double>(processed) * 100.0 / static_cast<double>(rowTotal);
        host.SetProgress(static_cast<int>(std::min(100.0, progress)));
    }
    return processed;
}

/* Why a v1 data file counts as read in part: the rows counted and read, and
   what the driver said: its first line (for the message box), or `whole`, all
   of it (for the log, within a bound: a damaged file can make it say much). */
std::string ReadInPartText(long long counted, long long read, bool whole)
{
    std::string text = "The v1 data file could not be read completely: " + std::to_string(counted) +
                        " rows counted, " + (read < 0 ? std::string("the driver reported a read error") :
                                                         std::to_string(read) + " rows read") + ".";
    std::string said = OdbcDriverMessages();
    const std::size_t firstEnd = said.find_first_of("\r\n");
    const bool more = firstEnd != std::string::npos && said.find_first_not_of("\r\n", firstEnd) != std::string::npos;
    const std::size_t kLogged = 8000;
    if (!whole)
        said = said.substr(0, firstEnd);
    else if (said.size() > kLogged)
        said = said.substr(0, kLogged) + "...";
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    if (!said.empty())
        text += " The driver said: " + said;
    if (!whole && more)
        text += " (its other messages are in the conversion log)";
    return text;
}

/* Fails `file` as read in part, the driver's first line shown and all it said logged. */
void FailReadInPart(FileConversion &file, long long counted, long long read)
{
    file.FailReading(ReadInPartText(counted, read, false), ReadInPartText(counted, read, true));
}

FileOutcome ConvertOneMdbFile(SharedValues &values, ConversionHost &host, RunState &run, int index)
{
    host.SetProgress(0);
    if (!host.AvailableChecked(index))
        return FileOutcome::Next;
    ConversionLog &log = run.log;
    FileConversion file(values, host, run, index);
    // A source that is not there at all (a path typed wrong) is said to be
    // missing, whatever its name ends in.
    struct stat entry;
    if (lstat(file.ItemPath().c_str(), &entry) != 0 && errno == ENOENT)
        return Reject(file, host, log, "Error",
                      "Can't open the v1 data file:  " + file.FileName() + "\r\n\r\n" +
                          MissingSourceText(host, index, "It no longer exists."),
                      MessageIcon::Error, NotOpenedLine(file.ItemPath()));
    if (UpperExtension(file.ItemPath()) != "MDB") {
        host.ShowMessage("Invalid file",
                         "The source file - " + file.ItemPath() + " - is not a valid CineFiler file. " +
                             "(All v1 files have an extension of .MDB.)\r\n\r\n" + "Skipping this file.",
                         MessageIcon::Information);
        return FileOutcome::Next;
    }
    if (!file.ConfirmOverwrite())
        return FileOutcome::Next;
    if (!file.CreateTarget())
        return FileOutcome::EndRun;
    // Rows arrive by title, so their RecIDs (the table's key) come in random order.
    SizePageCacheFor(file.Db(), FileSizeOf(file.ItemPath()));

    // The second reader judges the file's structure in one pass, beside the
    // driver: once it finds damage, the driver's process is ended at once and
    // the file fails with the reader's words.
    SecondReader second;
    if (values.verifyWithSecondReader)
        second.Start(file.ItemPath()); // a failure shows in Finish
    const OdbcStopCheckScope stopCheck([&] { return host.StopRequested() || second.EndedWithDamage(); });
    const auto failReading = [&](const std::string &why) {
        file.FailReading(why);
        file.Finish();
        return FileOutcome::Next;
    };

    // The data source is the user's, shared with every other conversion the
    // user runs: hold it until the last row is read.
    MdbSourceLock sourceLock;
    std::string whyNotOpened;
    const bool opened = OpenMdbSource(file.ItemPath(), values.dataSourcePassword, sourceLock, host, whyNotOpened);
    if (host.StopRequested())
        return file.EndInterrupted();
    if (!opened && second.FoundDamage())
        return failReading(second.Error());
    if (!opened && OdbcDriverEnded()) // out of memory, out of time, a crash: in its words
        return failReading(whyNotOpened);
    whyNotOpened = MissingSourceText(host, index, whyNotOpened);
    if (!opened)
        return Reject(file, host, log, "Error",
                      "Can't open the v1 data file:  " + file.FileName() +
                          (whyNotOpened.empty() ? "" : "\r\n\r\n" + whyNotOpened),
                      MessageIcon::Error, NotOpenedLine(file.ItemPath()));
    const bool queried = OdbcQuery(kCountQuery);
    // The layer has read every row: the next query is served from memory, and
    // the driver's process has done its work. No other conversion waits for
    // this one's questions and messages.
    OdbcEndDriver();
    sourceLock.Release();
    if (host.StopRequested())
        return file.EndInterrupted(); // the second reader is stopped with it
    // The wait for the second reader, once the driver is done: said, and given up on a stop.
    const auto waitForReader = [&] {
        return host.KeepWaiting(WaitKind::SecondReader,
                                "Waiting for the second reader to finish reading " + file.FileName() + "...");
    };
    // A file too damaged for the driver's query is said to be damaged when the
    // second reader finds where.
    if (!queried && values.verifyWithSecondReader && !second.Finish(waitForReader) && second.FoundDamage())
        return failReading(second.Error());
    if (!queried && OdbcDriverEnded())
        return failReading(OdbcLastError());
    if (!queried)
        return Reject(file, host, log, "Database in use?", "Query failed for the v1 data file (" + file.FileName() + ")",
                      MessageIcon::Error, QueryFailedLine(file.ItemPath()));
    if (OdbcColumnCount() != 8)
        return Reject(file, host, log, "Invalid source file",
                      "The source data file - " + file.FileName() + " - does not appear to be a " +
                          "valid v1 CineFiler file.  (It does not contain the correct " + "number of data fields.) " +
                          "Skipping this file.",
                      MessageIcon::Information, InvalidSourceLine(file.ItemPath()));
    // The driver has read the file: the second reader's values are due now.
    Verification found;
    found.on = values.verifyWithSecondReader;
    std::string disagreement; // why the two readers do not agree
    if (found.on && !second.Finish(waitForReader))
        disagreement = second.Error();
    else if (found.on && second.Columns() != 8)
        disagreement = "The second reader found " + std::to_string(second.Columns()) +
                       " columns in the Recordings table, the driver 8.";
    if (host.StopRequested())
        return file.EndInterrupted();
    long long rowTotal = 0;
    while (OdbcNextRow()) {
        if (found.on && disagreement.empty() && static_cast<std::size_t>(rowTotal) < second.Rows())
            disagreement = CheckRow(second, rowTotal, found);
        ++rowTotal;
    }
    if (found.on && disagreement.empty() && second.Rows() != static_cast<std::size_t>(rowTotal))
        disagreement = "The two readers of the v1 data file differ in its number of rows: the driver delivered " +
                       std::to_string(rowTotal) + ", the second reader " + std::to_string(second.Rows()) + ".";

    // A damaged file's rows end as if the table ended: only the driver's word tells.
    const bool countedAll = !OdbcReadFailed();

    host.SetStatusText(ConvertingText(run, index, file.FileName()));
    if (!file.SaveVersion())
        return FileOutcome::EndRun;
    if (second.FoundDamage()) { // where the damage is, rather than the driver's word of it
        file.FailReading(disagreement);
    } else if (!countedAll) {
        FailReadInPart(file, rowTotal, -1);
    } else if (!disagreement.empty()) {
        file.FailReading(disagreement);
    } else if (file.BeginRecords()) {
        if (!OdbcQuery(kSortedQuery)) {
            file.FailReading("The sorted query on the v1 data file failed.");
        } else {
            const long long read = ConvertRows(file, host, rowTotal, found);
            if (!file.Failed() && !host.StopRequested() && (read != rowTotal || OdbcReadFailed()))
                FailReadInPart(file, rowTotal, OdbcReadFailed() ? -1 : read);
        }
    }
    file.Finish();
    return FileOutcome::Next;
}

} // namespace

bool ConvertMdbFiles(SharedValues &values, ConversionHost &host)
{
    return RunConversion(values, host,
                         [&](RunState &run, int index) { return ConvertOneMdbFile(values, host, run, index); });
}
