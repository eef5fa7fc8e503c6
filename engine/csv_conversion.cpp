/*
** ConvertCsvFiles: v1 CSV exports to v2 data files. See conversions.h.
*/
#include "cleanup_rules.h"
#include "conversion_run.h"
#include "conversions.h"
#include "csv_source.h"


#include <algorithm>

namespace {

bool HasTitle(const std::string &title)
{
    return !OnlySpaces(title);
}

int ProgressOf(std::uint64_t position, std::uint64_t length)
{
    if (length == 0)
        return 100;
    return static_cast<int>(std::min(100.0, static_cast<double>(position) * 100.0 / static_cast<double>(length)));
}

/* False, with the reason said, for a source that is not there at all (a path
   typed wrong: said to be missing, whatever its name ends in) or whose name
   does not end in .TXT; false without a word when the user keeps the target. */
bool FitToConvert(FileConversion &file, ConversionHost &host, ConversionLog &log, int index)
{
    if (NothingAt(file.ItemPath())) {
        log.WriteLine(ConversionFailedLine(file.ItemPath()));
        host.ShowMessage("File access error",
                         "Unable to open '" + file.ItemPath() + "' and read it's data.\r\n\r\n" +
                             MissingSourceText(host, index, "It no longer exists.") + "\r\n\r\nClick OK to continue.",
                         MessageIcon::Warning);
        return false;
    }
    if (UpperExtension(file.ItemPath()) != "TXT") {
        host.ShowMessage("Invalid file",
                         "The source file - " + file.ItemPath() + " - is not a valid CineFiler CSV file. " +
                             "(All v1 CSV files have an extension of .TXT)\r\n\r\n" + "Skipping this file.",
                         MessageIcon::Information);
        return false;
    }
    return file.ConfirmOverwrite();
}

FileOutcome ConvertOneCsvFile(SharedValues &values, ConversionHost &host, RunState &run, int index)
{
    if (!host.AvailableChecked(index))
        return FileOutcome::Next;
    ConversionLog &log = run.log;
    FileConversion file(values, host, run, index);
    if (!FitToConvert(file, host, log, index))
        return FileOutcome::Next;
    host.SetStatusText(ConvertingText(run, index, file.FileName()));
    host.SetProgress(0);
    if (!file.CreateTarget() || !file.SaveVersion())
        return FileOutcome::EndRun;
    if (!file.BeginRecords()) {
        file.Finish(); // reports the failure; the source is not read
        return FileOutcome::Next;
    }

    CsvLineReader reader;
    auto unreadable = [&](const std::string &why, bool changed) {
        file.Abandon();
        log.WriteLine(changed ? ChangedWhileReadLine(file.ItemPath()) : ConversionFailedLine(file.ItemPath()));
        host.ShowMessage("File access error",
                         "Unable to open '" + file.ItemPath() + "' and read it's data.\r\n\r\n" + why +
                             "\r\n\r\nClick OK to continue.",
                         MessageIcon::Warning);
        return FileOutcome::Next;
    };
    if (!reader.Open(file.ItemPath()))
        return unreadable(MissingSourceText(host, index, reader.Problem()), false);
    std::string line;
    if (!reader.ReadLine(line) || !IsCsvHeader(line)) {
        if (reader.Failed())
            return unreadable(reader.Problem(), false);
        file.Abandon();
        host.ShowMessage("Invalid file",
                         "The source file - " + file.ItemPath() +
                             " - does not appear to be a valid CineFiler CSV file. " +
                             "(All v1 CSV files have the data field names recorded in the first line.)\r\n\r\n" +
                             "Skipping this file.",
                         MessageIcon::Information);
        log.WriteLine(SkippedLine(file.ItemPath()));
        return FileOutcome::Next;
    }
    while (!host.StopRequested() && reader.HasBytesLeft() && reader.ReadLine(line)) {
        V1Record record = SplitCsvLine(line);
        StarSuffixRule(record[kStars], host);
        if (HasTitle(record[kTitle]) && !file.StoreRecord(record, RecIdMode::Numbered, SingleApostrophes(record[kTitle])))
            break;
        host.SetProgress(ProgressOf(reader.Position(), reader.Length()));
    }
    if (host.StopRequested())
        return file.EndInterrupted();
    // Neither a read error nor a file that shrank or changed while it was read
    // may pass for the end of the file.
    if (reader.Failed())
        return unreadable(reader.Problem(), false);
    if (!file.Failed() && !reader.EndedAsOpened())
        return unreadable("It changed while it was read: its size or modification time is no longer what it was "
                          "when the conversion opened it.",
                          true);
    file.Finish();
    return FileOutcome::Next;
}

} // namespace

bool ConvertCsvFiles(SharedValues &values, ConversionHost &host)
{
    return RunConversion(values, host,
                         [&](RunState &run, int index) { return ConvertOneCsvFile(values, host, run, index); });
}
