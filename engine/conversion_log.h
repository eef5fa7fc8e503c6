/*
** The conversion log, Convert.log in the working folder: every run appends a
** block (separator, opening lines, one line per file worth recording, closing
** lines). Lines end with CR LF. Each line goes to the file as it is written
** (appended at the file's real end), so the log tells the truth up to the last
** line even when the process dies. A run holds an exclusive lock on the log:
** other programs may read it meanwhile; a second run waits for its end.
**
** Usage:
**     ConversionLog log;
**     if (!log.Open(workingFolder, [] { return true; })) { ... "Aborting procedure" ... }
**     log.WriteOpening(targetFolder);
**     log.WriteLine(ConvertedLine(itemPath, 12));
**     log.WriteClosing();   // only when the run went through its list
**     log.Close();
**     if (!log.WriteError().empty()) { ... tell the user ... }
*/
#pragma once

#include <functional>
#include <string>

/* The log's path for a working folder (which has no trailing "/"). */
std::string LogPath(const std::string &workingFolder);

/* The "Aborting procedure" text for a log that cannot be opened. */
std::string LogNotOpenedText(const std::string &workingFolder);

/* The local date and time as "2007-03-14 @ 09:05:33". */
std::string LogTimestamp();

class ConversionLog {
public:
    ConversionLog() = default;
    ConversionLog(const ConversionLog &) = delete;
    ConversionLog &operator=(const ConversionLog &) = delete;
    ~ConversionLog() { Close(); }

    /* Opens or creates the log for appending and locks it for the run; a log
       that holds text gets the separator line and a " " line first. Nothing is
       ever truncated. While another run holds the log, waits, calling
       `whileWaiting` about every 100 ms; it returns false to give up. False
       when the log cannot be opened or created, when it is not something a
       line can be appended to without waiting, or when the wait was given up. */
    bool Open(const std::string &workingFolder, const std::function<bool()> &whileWaiting);
    /* After a failed Open: another run held the log, and the wait was given up. */
    bool HeldElsewhere() const { return heldElsewhere_; }

    /* "*** Procedure Started <time> ***", the title line and the target line. */
    void WriteOpening(const std::string &targetFolder);

    /* One line; a line break inside the text would split it, so CR and LF
       become spaces. A failed write is remembered in WriteError(). */
    void WriteLine(const std::string &text);

    /* "*** Procedure Finished <time> ***" and " ". */
    void WriteClosing();

    /* Closes the log, which releases the lock. */
    void Close();

    /* Why a line of this run could not be written (the first failure, closing
       included); empty when every line reached the file. */
    const std::string &WriteError() const { return writeError_; }

    /* The text that tells the user the log lost lines. */
    std::string IncompleteText() const;

private:
    int fd_ = -1;            /* open and locked for the length of one run */
    bool heldElsewhere_ = false; /* the last Open gave up waiting for another run */
    std::string path_;       /* the log's path */
    std::string writeError_; /* the first failed write of the run */
};

/* The per-file lines. */
std::string NotOverwrittenLine(const std::string &itemPath);
/* A source whose target this run has already made from `earlierItemPath`. */
std::string TargetMadeInRunLine(const std::string &itemPath, const std::string &earlierItemPath);
/* A source not converted because its target (or, `folder`, the target
   folder) was replaced while "Overwrite file?" was asked. */
std::string TargetChangedLine(const std::string &itemPath, bool folder);
/* A source whose conversion the user interrupted. */
std::string InterruptedLine(const std::string &itemPath);
/* A CSV export that changed while it was read. */
std::string ChangedWhileReadLine(const std::string &itemPath);
/* A v1 data file that could not be read completely, or whose readers disagree. */
std::string ReadProblemLine(const std::string &itemPath);
/* A file given up because this program's own memory ran out. */
std::string OutOfMemoryLine(const std::string &itemPath);
std::string NotCreatedLine(const std::string &itemPath);
std::string NotSavedLine(const std::string &itemPath);
std::string NotOpenedLine(const std::string &itemPath);
std::string QueryFailedLine(const std::string &itemPath);
std::string InvalidSourceLine(const std::string &itemPath);
std::string ConversionFailedLine(const std::string &itemPath);
std::string SkippedLine(const std::string &itemPath);
std::string ProblemEncounteredLine(const std::string &itemPath);
/* What the message box of a file that failed said, whole and on one line
   (each run of line breaks as " / "): it follows the file's PROBLEM ENCOUNTERED line. */
std::string CauseLine(const std::string &itemPath, const std::string &cause);
std::string ConvertedLine(const std::string &itemPath, long long recordCount);
/* A record the engine refused: title with single apostrophes, slot 7 ("(none)"
   when empty), message. */
std::string RecordNotStoredLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                                const std::string &message);
/* A value the driver cut and the second reader delivered whole, by its v1 column. */
std::string ValueReadWholeLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                               const std::string &column);
/* How a stored value differs from the v1 value: characters without a
   Windows-1252 form stored as "?", or the value cut at a U+0000 character. */
enum class ValueChange { Unmapped, EndedAtNul };
/* A value that was stored changed, and how. */
std::string ValueChangedLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                             const std::string &column, ValueChange change);
/* A value that reached the driver's cut, by its v1 column. */
std::string ValueMayBeCutLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                              const std::string &column);
