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
#include "served_query.h"
#include "windows1252.h"
#include "mdb_reader/second_reader_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/* Every row, in the driver's order: counted and checked before the sorted query serves them again. */
const char *const kAllRowsQuery = "SELECT * from Recordings;";
const char *const kSortedQuery = "SELECT * from Recordings ORDER BY [Video Title], [RecID];";
/* The form of kAllRowsQuery that the driver takes as it is (the layer serves the others from its rows). */
const char *const kPlainQuery = "SELECT * from [Recordings]";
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
** Checks the values of a row of the driver's (`row` in table order; `driver`
** holds its eight values, as OdbcConnection::ColumnText gives them) against the second
** reader's. Empty when they agree (noting whole and changed values in
** `found`); else the first difference.
*/
std::string CheckRow(const SecondReader &second, long long row, Verification &found, const std::string_view *driver)
{
    assert(second.Columns() == 8); // `driver` holds eight values
    const RowComparison comparison = CompareDriverRow(
        second, static_cast<std::size_t>(row), driver, [&](std::uint32_t c, const ValueCheck &check, std::string &whole) {
            const int column = static_cast<int>(c);
            if (check.readWhole)
                found.whole[{row, column}] = std::move(whole);
            if (check.changed)
                found.changed.insert({{row, column}, ValueChange::Unmapped});
            if (check.endedAtNul)
                found.changed.insert({{row, column}, ValueChange::EndedAtNul});
        });
    // The new file holds the driver's text of every value: one it cannot
    // deliver fails the file (a check of the file says it of a sound file).
    const int column = comparison.firstUndelivered;
    if (column >= 0)
        return "The ODBC driver cannot deliver the value of row " + std::to_string(row + 1) +
               " (in the table's order), column \"" + second.ColumnName(static_cast<std::uint32_t>(column)) +
               "\": a date outside the ones it converts, stored as " +
               StoredDateText(second.Value(static_cast<std::size_t>(row), static_cast<std::uint32_t>(column))) + ".";
    return comparison.difference;
}

/*
** Checks the rows of `odbc`'s current result against the second reader's,
** from table row `first` on (the rows before it were checked as they came),
** and that the two have as many rows. Returns the rows the driver delivered in
** all; the first difference goes to `disagreement`, unless it holds one.
*/
long long CheckDriverRows(OdbcConnection &odbc, const SecondReader &second, long long first, Verification &found,
                          std::string &disagreement)
{
    long long rows = first;
    std::string texts[8];
    std::string_view values[8];
    while (odbc.NextRow()) {
        if (disagreement.empty() && static_cast<std::size_t>(rows) < second.Rows()) {
            for (int column = 0; column < 8; ++column)
                values[column] = texts[column] = odbc.ColumnText(column);
            disagreement = CheckRow(second, rows, found, values);
        }
        ++rows;
    }
    if (disagreement.empty() && second.Rows() != static_cast<std::size_t>(rows))
        disagreement = "The two readers of the v1 data file differ in its number of rows: the driver delivered " +
                       std::to_string(rows) + ", the second reader " + std::to_string(second.Rows()) + ".";
    return rows;
}

/* The rows ConvertRows stores, in the order they are stored. */
class StoredRows {
public:
    virtual ~StoredRows() = default;
    /* Moves to the next row; false after the last. */
    virtual bool Next() = 0;
    /* The row's place in the table's order (0-based). */
    virtual long long Row() const = 0;
    /* The value of `slot` as the driver delivers it (text in Windows-1252). */
    virtual std::string Value(int slot) = 0;
    /* True when the last Value reached the driver's cut. */
    virtual bool MayBeCut() const = 0;
};

/* The rows of the driver's sorted query. */
class DriverRows : public StoredRows {
public:
    explicit DriverRows(OdbcConnection &odbc) : odbc_(odbc) {}
    bool Next() override { return odbc_.NextRow(); }
    long long Row() const override { return odbc_.RowNumber(); }
    std::string Value(int slot) override { return odbc_.ColumnText(slot); }
    bool MayBeCut() const override { return odbc_.LastValueMayBeCut(); }

private:
    OdbcConnection &odbc_; /* holding the sorted query's result */
};

/*
** The second reader's rows in the order of the driver's sorted query (title
** without regard to letter case, then RecID; stable), each value as the driver
** delivers it when the two agree: text in Windows-1252 up to a stored U+0000,
** whole numbers as they are. Only for a table whose eight columns are text or
** whole numbers (see StorableFromTheReader); the driver's rows check it after.
*/
class ReaderRows : public StoredRows {
public:
    explicit ReaderRows(const SecondReader &second) : second_(second)
    {
        RowTable keys; // title and RecID of each row, as the layer sorts them
        keys.columns = 2;
        keys.numeric = {0, 1};
        for (std::size_t row = 0; row < second.Rows(); ++row) {
            second.RowValues(row, row_, 8);
            for (int slot : {kTitle, kRecId}) {
                const std::string value = valueOf(slot);
                keys.values += value;
                keys.ends.push_back(keys.values.size());
                keys.isNull.push_back(value.empty());
            }
        }
        order_ = SortedOrder(keys, {{0, false}, {1, true}});
    }
    void Restart() { next_ = 0; }
    bool Next() override
    {
        if (next_ >= order_.size())
            return false;
        second_.RowValues(order_[next_++], row_, 8);
        return true;
    }
    long long Row() const override { return static_cast<long long>(order_[next_ - 1]); }
    std::string Value(int slot) override { return valueOf(slot); }
    bool MayBeCut() const override { return false; }

private:
    /* The value of `slot` of the row in row_, as the driver delivers it. */
    std::string valueOf(int slot) const
    {
        const std::string_view value = row_[slot];
        if (second_.Kind(static_cast<std::uint32_t>(slot)) != CFC_VALUE_TEXT)
            return std::string(value);
        bool unmapped = false;
        return Utf8ToWindows1252(value.substr(0, value.find('\0')), unmapped);
    }

    const SecondReader &second_;
    std::vector<std::size_t> order_; /* table rows in the sorted order */
    std::size_t next_ = 0;           /* the place in order_ after the current row */
    std::string_view row_[8];        /* the current row's values, as the second reader gives them */
};

/* True when the second reader's values can be stored before the driver has
   read the file: eight columns of text or whole numbers (whose form is the
   driver's), and at most one row without a title (the second reader tells no
   NULL from an empty text, which the driver's sort does). */
bool StorableFromTheReader(const SecondReader &second)
{
    if (second.Columns() != 8)
        return false;
    for (std::uint32_t c = 0; c < 8; ++c) {
        if (second.Kind(c) != CFC_VALUE_TEXT && second.Kind(c) != CFC_VALUE_INTEGER)
            return false;
    }
    std::size_t untitled = 0;
    for (std::size_t row = 0; row < second.Rows() && untitled < 2; ++row) {
        const std::string_view title = second.Value(row, kTitle); // the driver's ends at a U+0000
        untitled += title.empty() || title.front() == '\0' ? 1 : 0;
    }
    return untitled < 2;
}

/* Reads, cleans and stores `rows`, until they end or the file fails; a value
   the driver cut is taken whole from `found`. `eachRow` is called after each
   row. Returns the number of rows read. */
long long ConvertRows(FileConversion &file, ConversionHost &host, long long rowTotal, const Verification &found,
                      StoredRows &rows, const std::function<void()> &eachRow = nullptr)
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
    while (!host.StopRequested() && rows.Next()) {
        notes.clear();
        const long long row = rows.Row();
        std::string title;
        for (int slot = 0; slot < 8; ++slot) {
            std::string value = rows.Value(slot);
            const auto whole = found.whole.find({row, slot});
            if (whole != found.whole.end()) {
                value = whole->second;
                notes.push_back({slot, Note::ReadWhole, {}});
            } else if (!found.on && rows.MayBeCut()) {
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
        if (eachRow)
            eachRow();
    }
    return processed;
}

/*
** The log lines of the values the driver cut or changed (`found`, from its
** rows), for rows already stored from the second reader's values: in the
** order of the stored rows, as ConvertRows writes them.
*/
void NoteWhatTheDriverChanged(FileConversion &file, ReaderRows &rows, const Verification &found)
{
    std::set<long long> noted;
    for (const auto &entry : found.whole)
        noted.insert(entry.first.first);
    for (const auto &entry : found.changed)
        noted.insert(entry.first.first);
    rows.Restart();
    while (!noted.empty() && rows.Next()) {
        const long long row = rows.Row();
        if (!noted.count(row))
            continue;
        const std::string title = SpaceRule(rows.Value(kTitle));
        const std::string recId = QuoteRule(SpaceRule(rows.Value(kRecId)));
        for (int slot = 0; slot < 8; ++slot) {
            if (found.whole.count({row, slot}))
                file.NoteValueReadWhole(title, recId, kV1Columns[slot]);
            const auto changes = found.changed.equal_range({row, slot});
            for (auto change = changes.first; change != changes.second; ++change)
                file.NoteValueChanged(title, recId, kV1Columns[slot], change->second);
        }
        noted.erase(row);
    }
}

/* Why a v1 data file counts as read in part: the rows counted and read, and
   what the driver said (`said`): its first line (for the message box), or
   `whole`, all of it (for the log, within a bound: a damaged file can make it
   say much). */
std::string ReadInPartText(long long counted, long long read, std::string said, bool whole)
{
    std::string text = "The v1 data file could not be read completely: " + std::to_string(counted) +
                        " rows counted, " + (read < 0 ? std::string("the driver reported a read error") :
                                                         std::to_string(read) + " rows read") + ".";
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
void FailReadInPart(FileConversion &file, const OdbcConnection &odbc, long long counted, long long read)
{
    file.FailReading(ReadInPartText(counted, read, odbc.DriverMessages(), false),
                     ReadInPartText(counted, read, odbc.DriverMessages(), true));
}

/*
** The plain query of the Recordings table in a thread of its own, so that the
** second reader's values are stored while the driver's process still reads;
** no other ODBC call is made until Finish. The driver's stop check is this
** one's own meanwhile (a flag the caller's thread sets), the caller's again
** after Finish. Once the caller has the second reader's values it
** says whether the thread is to check the driver's rows against them
** (CheckAgainst): then the thread does, keeps the verdict and gives the rows
** up, so that their room is free while the new file is finished. Ended and
** joined at destruction.
*/
class DriverReading {
public:
    /* What the driver's rows said of the second reader's values. */
    struct Verdict {
        bool queried = false;      /* the query went through */
        bool driverEnded = false;  /* it failed with the driver's process */
        std::string error;         /* why it failed */
        int columns = 0;           /* of the driver's result */
        bool readFailed = false;   /* the rows ended early (see OdbcConnection::ReadFailed) */
        std::string readInPart;    /* with readFailed: the reason, shown */
        std::string readInPartLog; /* and logged */
        std::string disagreement;  /* the first difference; empty when they agree */
        Verification found;        /* values the driver cut or changed */
    };

    /* Reads through `odbc` (connected), which the thread holds from Start to
       Finish; `callersStopCheck`: its stop check again once the thread has
       ended (or none began). */
    DriverReading(OdbcConnection &odbc, std::function<bool()> callersStopCheck)
        : odbc_(odbc), callersStopCheck_(std::move(callersStopCheck))
    {
    }
    DriverReading(const DriverReading &) = delete;
    DriverReading &operator=(const DriverReading &) = delete;
    ~DriverReading()
    {
        if (thread_.joinable()) {
            End();
            CheckAgainst(nullptr);
            thread_.join();
        }
    }

    /* Starts the query in its thread; false (and no query) when no thread can
       be had (no room for its stack, say): the caller reads as before. */
    bool Start()
    {
        odbc_.SetStopCheck([this] { return end_.load(); });
        try {
            thread_ = std::thread([this] {
                try {
                    run();
                } catch (const std::bad_alloc &) {
                    // Said in the caller's thread, as memory run out there is.
                    outOfMemory_ = true;
                    read_ = true;
                    done_ = true;
                }
            });
        } catch (const std::system_error &) {
            odbc_.SetStopCheck(callersStopCheck_);
            return false;
        }
        return true;
    }

    /* True once the driver has read every row (or failed): without waiting. */
    bool Read() const { return read_.load(); }
    /* Ends the driver's process at once. */
    void End() { end_ = true; }
    /* Whether the thread checks the driver's rows against `second` (finished)
       and gives them up; nullptr: they stay for the caller after Finish. Once. */
    void CheckAgainst(const SecondReader *second)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (decided_)
            return;
        second_ = second;
        decided_ = true;
        decidedChange_.notify_one();
    }

    /* Waits for the thread (a wait of more than a moment is said, and given up
       on a stop). The verdict, from the query alone without CheckAgainst. */
    const Verdict &Finish(ConversionHost &host, const std::string &fileName)
    {
        CheckAgainst(nullptr); // no check asked for: none comes
        const auto started = std::chrono::steady_clock::now();
        while (!done_) {
            const bool told = std::chrono::steady_clock::now() - started > std::chrono::seconds(1);
            if (host.StopRequested() ||
                (told && !host.KeepWaiting(WaitKind::Driver,
                                           "Waiting for the ODBC driver to finish reading " + fileName + "...")))
                end_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        thread_.join();
        odbc_.SetStopCheck(callersStopCheck_);
        if (outOfMemory_)
            throw std::bad_alloc();
        return verdict_;
    }

private:
    /* The thread's work. */
    void run()
    {
        // Once the second reader's values are here, each row is checked as
        // it comes and not kept; the rows before are kept until then.
        long long checked = 0;
        verdict_.queried = odbc_.QueryEachRow(kPlainQuery, [this, &checked](const RowTable &rows, long long first) {
            if (!decided_ || !second_ || rows.columns != 8)
                return false;
            for (std::size_t r = 0; r < rows.RowCount(); ++r)
                checkRow(rows, r, first + static_cast<long long>(r));
            checked = first + static_cast<long long>(rows.RowCount());
            return true;
        });
        verdict_.driverEnded = odbc_.DriverEnded();
        verdict_.error = odbc_.LastError();
        // The driver's process has done its work.
        odbc_.EndDriver();
        read_ = true;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            decidedChange_.wait(lock, [this] { return decided_.load(); });
        }
        if (second_ && verdict_.queried && !end_)
            finishCheck(*second_, checked);
        done_ = true;
    }

    /* In the thread: row `r` of `rows`, the driver's row `row` in table order, against the second reader's. */
    void checkRow(const RowTable &rows, std::size_t r, long long row)
    {
        if (!verdict_.disagreement.empty() || static_cast<std::size_t>(row) >= second_->Rows())
            return;
        std::string_view values[8];
        for (std::size_t column = 0; column < 8; ++column) {
            const std::size_t v = r * 8 + column;
            values[column] = std::string_view(rows.values).substr(rows.Start(v), rows.ends[v] - rows.Start(v));
        }
        verdict_.disagreement = CheckRow(*second_, row, verdict_.found, values);
    }

    /* In the thread, once the driver is done: the rows kept (all of them when
       the second reader's values came after the last), the count, and the
       driver's word on its read. The rows are given up then. */
    void finishCheck(const SecondReader &second, long long checked)
    {
        verdict_.found.on = true;
        verdict_.columns = odbc_.ColumnCount();
        const long long rows =
            verdict_.columns == 8 ? CheckDriverRows(odbc_, second, checked, verdict_.found, verdict_.disagreement) : checked;
        // A damaged file's rows end as if the table ended: only the driver's word tells.
        verdict_.readFailed = odbc_.ReadFailed();
        if (verdict_.readFailed) {
            verdict_.readInPart = ReadInPartText(rows, -1, odbc_.DriverMessages(), false);
            verdict_.readInPartLog = ReadInPartText(rows, -1, odbc_.DriverMessages(), true);
        }
        odbc_.Close(); // the rows are given up
    }

    OdbcConnection &odbc_;                   /* the thread's from Start to Finish */
    std::function<bool()> callersStopCheck_; /* restored once the thread has ended */
    std::thread thread_;
    std::atomic<bool> end_{false};  /* the driver's process is to end */
    std::atomic<bool> read_{false}; /* the driver has read the file, or failed */
    std::atomic<bool> done_{false}; /* the thread's work is done */
    std::atomic<bool> outOfMemory_{false}; /* memory ran out in the thread */
    std::mutex mutex_;              /* guards the two below */
    std::condition_variable decidedChange_;
    std::atomic<bool> decided_{false};    /* CheckAgainst was called */
    const SecondReader *second_ = nullptr; /* what to check the rows against; nullptr: nothing */
    Verdict verdict_;               /* written by the thread, read after the join */
};

/* What tells a source rewritten while it is read: the device, inode, size and
   time of the last change of its data (all 0 when it cannot be looked at). */
struct SourceState {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const SourceState &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
               nanoseconds == o.nanoseconds;
    }
};

SourceState StateOf(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return SourceState{};
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

/* Fails `file` when its source is no longer as `before` says: a rewrite
   while it was read, said as such before whatever the readers then make of it. */
void FailWhenRewritten(FileConversion &file, const SourceState &before)
{
    if (!(StateOf(file.ItemPath()) == before))
        file.FailReading("The v1 data file was changed while it was read (its size, time or inode is no longer "
                         "what it was when the conversion began).");
}

/* The parts of one Access file's conversion that its steps share. */
struct MdbFile {
    SharedValues &values;
    ConversionHost &host;
    RunState &run;
    int index;                 /* of the file in the available list */
    FileConversion &file;      /* the new v2 file and the file's outcome */
    SecondReader &second;      /* the second reader of the file (started with the check) */
    OdbcConnection &odbc;      /* the driver's connection to the file */
    MdbSourceLock &sourceLock; /* held from the registration until the driver has read the file */
    SourceState before;        /* the source as the conversion began */
};

/* Fails the file for `why` and ends it: the run goes on with the next. */
FileOutcome FailAndFinish(FileConversion &file, const std::string &why)
{
    file.FailReading(why);
    file.Finish();
    return FileOutcome::Next;
}

/* Refuses a table the driver reads with other than eight columns. */
FileOutcome RejectShape(const MdbFile &m)
{
    return Reject(m.file, m.host, m.run.log, "Invalid source file",
                  "The source data file - " + m.file.FileName() + " - does not appear to be a " +
                      "valid v1 CineFiler file.  (It does not contain the correct " + "number of data fields.) " +
                      "Skipping this file.",
                  MessageIcon::Information, InvalidSourceLine(m.file.ItemPath()));
}

/* The wait for the second reader: said, and given up on a stop. */
bool WaitForTheReader(const MdbFile &m)
{
    return m.host.KeepWaiting(WaitKind::SecondReader,
                              "Waiting for the second reader to finish reading " + m.file.FileName() + "...");
}

/*
** What ends the file before anything is read: a source that is not there at
** all (a path typed wrong, whatever its name ends in), a name without the .MDB
** extension, an overwrite the user declines, a target that cannot be made.
** Nothing when the conversion goes on.
*/
std::optional<FileOutcome> RefuseUnfit(FileConversion &file, ConversionHost &host, ConversionLog &log, int index)
{
    if (NothingAt(file.ItemPath()))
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
    return std::nullopt;
}

/*
** Points the data source at the file and connects the driver (the data source
** is the user's, shared with every other conversion the user runs: it is held
** until the last row is read). Nothing when connected; else the file's outcome:
** the second reader's damage, the driver's end in its own words, or the file
** not opened.
*/
std::optional<FileOutcome> OpenOrRefuse(MdbFile &m)
{
    std::string whyNotOpened;
    const bool opened = OpenMdbSource(m.file.ItemPath(), m.values.dataSourcePassword, m.sourceLock, m.odbc, m.host,
                                      whyNotOpened);
    if (m.host.StopRequested())
        return m.file.EndInterrupted();
    if (opened)
        return std::nullopt;
    if (m.second.FoundDamage())
        return FailAndFinish(m.file, m.second.Error());
    if (m.odbc.DriverEnded()) // out of memory, out of time, a crash: in its words
        return FailAndFinish(m.file, whyNotOpened);
    whyNotOpened = MissingSourceText(m.host, m.index, whyNotOpened);
    return Reject(m.file, m.host, m.run.log, "Error",
                  "Can't open the v1 data file:  " + m.file.FileName() +
                      (whyNotOpened.empty() ? "" : "\r\n\r\n" + whyNotOpened),
                  MessageIcon::Error, NotOpenedLine(m.file.ItemPath()));
}

/*
** Stores the second reader's values (see ReaderRows) while the driver still
** reads, then checks them against the driver's rows once they have all come:
** any difference, or a read of the driver's that failed, fails the file as
** StoreAfterTheDriverRead does.
*/
FileOutcome StoreWhileTheDriverReads(MdbFile &m, DriverReading &reading)
{
    FileConversion &file = m.file;
    reading.CheckAgainst(&m.second);
    m.host.SetStatusText(ConvertingText(m.run, m.index, file.FileName()));
    if (!file.SaveVersion()) {
        reading.End();
        return FileOutcome::EndRun;
    }
    ReaderRows rows(m.second);
    if (file.BeginRecords()) {
        Verification none; // what the driver cut or changed is noted once its rows are here
        none.on = true;
        // The data source is held until the driver has read the file, no longer.
        ConvertRows(file, m.host, static_cast<long long>(m.second.Rows()), none, rows, [&] {
            if (reading.Read())
                m.sourceLock.Release();
        });
    }
    if (m.host.StopRequested())
        reading.End();
    const DriverReading::Verdict &verdict = reading.Finish(m.host, file.FileName());
    m.sourceLock.Release();
    if (m.host.StopRequested())
        return file.EndInterrupted();
    if (!verdict.queried)
        return FailAndFinish(file, verdict.driverEnded ? verdict.error
                                                       : "Query failed for the v1 data file (" + file.FileName() + ")");
    if (verdict.columns != 8)
        return RejectShape(m);
    FailWhenRewritten(file, m.before);
    if (verdict.readFailed)
        file.FailReading(verdict.readInPart, verdict.readInPartLog);
    else if (!verdict.disagreement.empty())
        file.FailReading(verdict.disagreement);
    else
        NoteWhatTheDriverChanged(file, rows, verdict.found);
    file.Finish();
    return FileOutcome::Next;
}

/*
** Checks the driver's rows (kept in `odbc`) against the second reader's values
** when there are any, then stores them as the sorted query delivers them; a
** read that failed, a difference or damage fails the file. `queried`: the
** driver's query of every row went through.
*/
FileOutcome StoreAfterTheDriverRead(MdbFile &m, bool queried)
{
    FileConversion &file = m.file;
    OdbcConnection &odbc = m.odbc;
    // No other conversion waits for this one's questions and messages.
    m.sourceLock.Release();
    if (m.host.StopRequested())
        return file.EndInterrupted(); // the second reader is stopped with it
    // A file too damaged for the driver's query (its table catalogue, say) is
    // said to be damaged when the second reader finds where: without the check
    // too, the reader then runs only to tell why.
    if (!queried && !m.values.verifyWithSecondReader && !odbc.DriverEnded())
        m.second.Start(file.ItemPath());
    if (!queried && !m.second.Finish([&] { return WaitForTheReader(m); }) && m.second.FoundDamage())
        return FailAndFinish(file, m.second.Error());
    if (!queried && odbc.DriverEnded())
        return FailAndFinish(file, odbc.LastError());
    if (!queried)
        return Reject(file, m.host, m.run.log, "Database in use?",
                      "Query failed for the v1 data file (" + file.FileName() + ")", MessageIcon::Error,
                      QueryFailedLine(file.ItemPath()));
    if (odbc.ColumnCount() != 8)
        return RejectShape(m);
    // The driver has read the file: the second reader's values are due now.
    Verification found;
    found.on = m.values.verifyWithSecondReader;
    std::string disagreement; // why the two readers do not agree
    if (found.on && !m.second.Finish([&] { return WaitForTheReader(m); }))
        disagreement = m.second.Error();
    else if (found.on && m.second.Columns() != 8)
        disagreement = "The second reader found " + std::to_string(m.second.Columns()) +
                       " columns in the Recordings table, the driver 8.";
    if (m.host.StopRequested())
        return file.EndInterrupted();
    long long rowTotal = 0;
    if (found.on)
        rowTotal = CheckDriverRows(odbc, m.second, 0, found, disagreement);
    else
        while (odbc.NextRow())
            ++rowTotal;
    // A damaged file's rows end as if the table ended: only the driver's word tells.
    const bool countedAll = !odbc.ReadFailed();
    FailWhenRewritten(file, m.before);

    m.host.SetStatusText(ConvertingText(m.run, m.index, file.FileName()));
    if (!file.SaveVersion())
        return FileOutcome::EndRun;
    if (m.second.FoundDamage()) { // where the damage is, rather than the driver's word of it
        file.FailReading(disagreement);
    } else if (!countedAll) {
        FailReadInPart(file, odbc, rowTotal, -1);
    } else if (!disagreement.empty()) {
        file.FailReading(disagreement);
    } else if (!file.Failed() && file.BeginRecords()) {
        if (!odbc.Query(kSortedQuery)) {
            file.FailReading("The sorted query on the v1 data file failed.");
        } else {
            DriverRows rows(odbc);
            const long long read = ConvertRows(file, m.host, rowTotal, found, rows);
            if (!file.Failed() && !m.host.StopRequested() && (read != rowTotal || odbc.ReadFailed()))
                FailReadInPart(file, odbc, rowTotal, odbc.ReadFailed() ? -1 : read);
        }
    }
    file.Finish();
    return FileOutcome::Next;
}

/* The driver's rows first, as they come: the layer reads every row (the next
   query is served from memory), and the driver's process has done its work. */
FileOutcome StoreWhenTheDriverHasRead(MdbFile &m)
{
    const bool queried = m.odbc.Query(kAllRowsQuery);
    m.odbc.EndDriver();
    return StoreAfterTheDriverRead(m, queried);
}

/*
** The driver reads in a thread of its own (its process streams the rows)
** beside the second reader; once the second reader's values are complete and
** storable they are stored in the sorted order meanwhile, and the driver's rows
** check them (StoreWhileTheDriverReads). Else, once the driver has read every
** row, StoreAfterTheDriverRead. `stopOrDamage` ends the driver's process.
*/
FileOutcome StoreBesideTheDriver(MdbFile &m, const std::function<bool()> &stopOrDamage)
{
    DriverReading reading(m.odbc, stopOrDamage);
    if (!reading.Start()) // no thread to be had
        return StoreWhenTheDriverHasRead(m);
    const bool readerDone = m.second.Finish([&] {
        const bool keep = WaitForTheReader(m);
        if (!keep)
            reading.End();
        return keep;
    });
    if (!readerDone && m.second.FoundDamage())
        reading.End(); // the reader's verdict ends the driver at once
    if (m.host.StopRequested()) {
        reading.End();
        return m.file.EndInterrupted();
    }
    if (readerDone && StorableFromTheReader(m.second))
        return StoreWhileTheDriverReads(m, reading);
    const bool queried = reading.Finish(m.host, m.file.FileName()).queried; // the rows stay for the checks
    return StoreAfterTheDriverRead(m, queried);
}

FileOutcome ConvertOneMdbFile(SharedValues &values, ConversionHost &host, RunState &run, int index)
{
    host.SetProgress(0);
    if (!host.AvailableChecked(index))
        return FileOutcome::Next;
    FileConversion file(values, host, run, index);
    if (const std::optional<FileOutcome> refused = RefuseUnfit(file, host, run.log, index))
        return *refused;
    // Rows arrive by title, so their RecIDs (the table's key) come in random order.
    SizePageCacheFor(file.Db(), FileSizeOf(file.ItemPath()));
    const SourceState before = StateOf(file.ItemPath());

    // The second reader judges the file's structure in one pass, beside the
    // driver: once it finds damage, the driver's process is ended at once and
    // the file fails with the reader's words.
    SecondReader second;
    if (values.verifyWithSecondReader)
        second.Start(file.ItemPath()); // a failure shows in Finish
    OdbcConnection odbc;
    const auto stopOrDamage = [&] { return host.StopRequested() || second.EndedWithDamage(); };
    const OdbcStopCheckScope stopCheck(odbc, stopOrDamage);
    MdbSourceLock sourceLock;
    MdbFile m{values, host, run, index, file, second, odbc, sourceLock, before};
    if (const std::optional<FileOutcome> notOpened = OpenOrRefuse(m))
        return *notOpened;
    return values.verifyWithSecondReader ? StoreBesideTheDriver(m, stopOrDamage) : StoreWhenTheDriverHasRead(m);
}

} // namespace

bool ConvertMdbFiles(SharedValues &values, ConversionHost &host)
{
    return RunConversion(values, host,
                         [&](RunState &run, int index) { return ConvertOneMdbFile(values, host, run, index); });
}
