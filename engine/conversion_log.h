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
**     log.WriteLine(ConvertedLine(itemPath, 12));   // a line of log_lines.h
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
