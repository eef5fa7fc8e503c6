/*
** The lines of the conversion log about single files: what became of each
** source (converted, not converted and why, a problem and its cause) and of
** single values and records. Each is one line as the log holds it.
**
** Usage:
**     log.WriteLine(ConvertedLine(itemPath, 12));
**     log.WriteLine(ValueChangedLine(itemPath, title, recId, "Plot", ValueChange::Unmapped));
*/
#pragma once

#include <string>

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
