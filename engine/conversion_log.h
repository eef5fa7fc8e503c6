/*
** The conversion log, Convert.log in the working folder: every run appends a
** block (separator, opening lines, one line per file worth recording, closing
** lines). Lines end with CR LF. Each line is flushed as it is written, so the
** log tells the truth up to the last line even when the process dies.
**
** Usage:
**     ConversionLog log;
**     if (!log.Open(workingFolder)) { ... "Aborting procedure" ... }
**     log.WriteOpening(targetFolder);
**     log.WriteLine(ConvertedLine(itemPath, 12));
**     log.WriteClosing();   // only when the run went through its list
**     log.Close();
*/
#pragma once

#include <cstdio>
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

    /* Opens or creates the log for a run; a log with text gets the separator
       line and a " " line first. False when it cannot be opened or created. */
    bool Open(const std::string &workingFolder);
    bool IsOpen() const { return file_ != nullptr; }

    /* "*** Procedure Started <time> ***", the title line and the target line. */
    void WriteOpening(const std::string &targetFolder);

    /* One line; a line break inside the text would split it, so CR and LF
       become spaces. Write failures are not reported. */
    void WriteLine(const std::string &text);

    /* "*** Procedure Finished <time> ***" and " ". */
    void WriteClosing();

    void Close();

private:
    std::FILE *file_ = nullptr; /* open for the length of one run */
};

/* The per-file lines. */
std::string NotOverwrittenLine(const std::string &itemPath);
std::string NotCreatedLine(const std::string &itemPath);
std::string NotSavedLine(const std::string &itemPath);
std::string NotOpenedLine(const std::string &itemPath);
std::string QueryFailedLine(const std::string &itemPath);
std::string InvalidSourceLine(const std::string &itemPath);
std::string ConversionFailedLine(const std::string &itemPath);
std::string SkippedLine(const std::string &itemPath);
std::string ProblemEncounteredLine(const std::string &itemPath);
std::string ConvertedLine(const std::string &itemPath, long long recordCount);
/* A record the engine refused: title with single apostrophes, slot 7, message. */
std::string RecordNotStoredLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                                const std::string &message);
/* A value that reached the driver's cut, by its v1 column. */
std::string ValueMayBeCutLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                              const std::string &column);
