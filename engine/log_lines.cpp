/*
** The conversion log's lines about single files. See log_lines.h.
*/
#include "log_lines.h"

// Several functions here share the NOT CONVERTED prefix; only the reason in brackets tells their
// lines apart.
std::string NotOverwrittenLine(const std::string &itemPath)
{
    return "--- NOT CONVERTED: " + itemPath + " [user chose not to overwrite existing file]";
}

// The flag changes only the subject: true gives "[the target folder was replaced while the
// question was asked, and is kept]".
std::string TargetChangedLine(const std::string &itemPath, bool folder)
{
    return "--- NOT CONVERTED: " + itemPath + (folder ? " [the target folder" : " [the existing file") +
           " was replaced while the question was asked, and is kept]";
}

// Both arguments are plain strings, so the compiler won't catch a swap: the source left out comes
// first, the one whose output stands comes second.
std::string TargetMadeInRunLine(const std::string &itemPath, const std::string &earlierItemPath)
{
    return "--- NOT CONVERTED: " + itemPath + " [its new file was made from " + earlierItemPath +
           " in this run, and is kept]";
}

std::string InterruptedLine(const std::string &itemPath)
{
    return "--- NOT CONVERTED: " + itemPath + " [Interrupted]";
}

// ConvertOneCsvFile logs this when reading met no error but EndedAsOpened() is false. It shares
// its prefix with ConversionFailedLine, which a read error gets.
std::string ChangedWhileReadLine(const std::string &itemPath)
{
    return "--- CONVERSION FAILED for filename: " + itemPath + " [file changed while it was read]";
}

std::string ReadProblemLine(const std::string &itemPath)
{
    return "--- PROBLEM ENCOUNTERED: " + itemPath + " [Error reading the v1 data file]";
}

std::string OutOfMemoryLine(const std::string &itemPath)
{
    return "--- PROBLEM ENCOUNTERED: " + itemPath + " [Out of memory]";
}

std::string NotCreatedLine(const std::string &itemPath)
{
    return "--- NOT CONVERTED: " + itemPath + " [Unable to create new data file]";
}

std::string NotSavedLine(const std::string &itemPath)
{
    return "--- NOT CONVERTED: " + itemPath + " [Error saving data to the new file]";
}

std::string NotOpenedLine(const std::string &itemPath)
{
    return "--- NOT CONVERTED: " + itemPath + " [Can't open the v1 data file]";
}

std::string QueryFailedLine(const std::string &itemPath)
{
    return "--- NOT CONVERTED: " + itemPath + " [Database in use? Query failed.]";
}

std::string InvalidSourceLine(const std::string &itemPath)
{
    return "--- NOT CONVERTED: " + itemPath + " [Skipped: Invalid source file]";
}

// In the CSV conversion this covers a source that is not there, one that Open() refuses, and one
// whose reading fails part way.
std::string ConversionFailedLine(const std::string &itemPath)
{
    return "--- CONVERSION FAILED for filename: " + itemPath + " [unable to open file for reading]";
}

// Logged for a CSV source whose first line fails IsCsvHeader, and for an empty file, which has no
// first line to test.
std::string SkippedLine(const std::string &itemPath)
{
    return "--- SKIPPED: " + itemPath + " [No field names in 1st line of file]";
}

std::string ProblemEncounteredLine(const std::string &itemPath)
{
    return "--- PROBLEM ENCOUNTERED: " + itemPath + " [Error writing data to the new file]";
}

// Keeps the log to one line per entry: "A\r\n\r\nB" becomes "A / B", because only the first break
// of a run adds a separator.
std::string CauseLine(const std::string &itemPath, const std::string &cause)
{
    std::string oneLine;
    for (std::size_t i = 0; i < cause.size(); ++i) {
        // The test i > 0 guards the look back at cause[i - 1], and also means that breaks at the
        // very start add nothing.
        if (cause[i] != '\r' && cause[i] != '\n')
            oneLine += cause[i];
        else if (i > 0 && cause[i - 1] != '\r' && cause[i - 1] != '\n')
            oneLine += " / "; // a run of line breaks, or an empty line, is one
    }
    // A break at the end has left a separator with nothing after it: "A\r\n" is "A / " by now and
    // is cut back to "A". The size test comes first so that the subtraction cannot wrap.
    if (oneLine.size() >= 3 && oneLine.compare(oneLine.size() - 3, 3, " / ") == 0)
        oneLine.resize(oneLine.size() - 3);
    return "--- CAUSE: " + itemPath + " [" + oneLine + "]";
}

// A count of zero is written like any other, as "[0 records]".
std::string ConvertedLine(const std::string &itemPath, long long recordCount)
{
    return "--- Converted filename: " + itemPath + " [" + std::to_string(recordCount) + " records]";
}

std::string RecordNotStoredLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                                const std::string &message)
{
    // The parentheses are needed: + binds tighter than ?:, so without them the whole text before
    // it would become the condition.
    return "--- RECORD NOT STORED: " + itemPath + " [" + title + " / RecID " + (recId.empty() ? "(none)" : recId) +
           ": " + message + "]";
}

// Unlike RecordNotStoredLine, this puts recId in as it is, with no "(none)" for an empty one.
std::string ValueMayBeCutLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                              const std::string &column)
{
    return "--- VALUE MAY BE CUT: " + itemPath + " [" + title + " / RecID " + recId + ": " + column + "]";
}

// Built like ValueMayBeCutLine, so only the prefix says whether the value is in doubt or was
// delivered whole: title T, RecID 7 and column Plot end either line with "[T / RecID 7: Plot]".
std::string ValueReadWholeLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                               const std::string &column)
{
    return "--- VALUE READ WHOLE: " + itemPath + " [" + title + " / RecID " + recId + ": " + column + "]";
}

std::string ValueChangedLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                             const std::string &column, ValueChange change)
{
    // Whatever is not Unmapped gets the U+0000 wording, so a new ValueChange member would need a
    // branch of its own here.
    return "--- VALUE CHANGED: " + itemPath + " [" + title + " / RecID " + recId + ": " + column + ": " +
           (change == ValueChange::Unmapped ? "characters outside Windows-1252 stored as ?"
                                            : "stored up to a U+0000 character, which ends a value") +
           "]";
}
