/*
** The conversion log. See conversion_log.h.
*/
#include "conversion_log.h"

#include <sys/stat.h>

#include <ctime>

std::string LogPath(const std::string &workingFolder)
{
    return workingFolder + "/Convert.log";
}

std::string LogNotOpenedText(const std::string &workingFolder)
{
    return "Unable to create '" + LogPath(workingFolder) + "' file...\r\n\r\nPlease investigate and try again.";
}

std::string LogTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d @ %H:%M:%S", &local);
    return text;
}

bool ConversionLog::Open(const std::string &workingFolder)
{
    Close();
    const std::string path = LogPath(workingFolder);
    struct stat info;
    const bool hasText = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (hasText) {
        file_ = std::fopen(path.c_str(), "r+b");
        if (!file_) // vanished in the meantime
            file_ = std::fopen(path.c_str(), "wb");
        if (file_ && std::fseek(file_, 0, SEEK_END) != 0)
            Close();
    } else {
        file_ = std::fopen(path.c_str(), "wb");
    }
    if (!file_)
        return false;
    if (hasText) {
        WriteLine("++++++++++++++++++++++++++++++++++++++++++++++++++");
        WriteLine(" ");
    }
    return true;
}

void ConversionLog::WriteOpening(const std::string &targetFolder)
{
    WriteLine("*** Procedure Started " + LogTimestamp() + " ***");
    WriteLine("Title: CineFiler v2 File Conversion Utility");
    WriteLine("Target Path for converted files: " + targetFolder);
}

void ConversionLog::WriteLine(const std::string &text)
{
    if (!file_)
        return;
    std::string line = text;
    for (char &c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void ConversionLog::WriteClosing()
{
    WriteLine("*** Procedure Finished " + LogTimestamp() + " ***");
    WriteLine(" ");
}

void ConversionLog::Close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

std::string NotOverwrittenLine(const std::string &itemPath)
{
    return "--- NOT CONVERTED: " + itemPath + " [user chose not to overwrite existing file]";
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

std::string ConversionFailedLine(const std::string &itemPath)
{
    return "--- CONVERSION FAILED for filename: " + itemPath + " [unable to open file for reading]";
}

std::string SkippedLine(const std::string &itemPath)
{
    return "--- SKIPPED: " + itemPath + " [No field names in 1st line of file]";
}

std::string ProblemEncounteredLine(const std::string &itemPath)
{
    return "--- PROBLEM ENCOUNTERED: " + itemPath + " [Error writing data to the new file]";
}

std::string ConvertedLine(const std::string &itemPath, long long recordCount)
{
    return "--- Converted filename: " + itemPath + " [" + std::to_string(recordCount) + " records]";
}

std::string RecordNotStoredLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                                const std::string &message)
{
    return "--- RECORD NOT STORED: " + itemPath + " [" + title + " / RecID " + recId + ": " + message + "]";
}

std::string ValueMayBeCutLine(const std::string &itemPath, const std::string &title, const std::string &recId,
                              const std::string &column)
{
    return "--- VALUE MAY BE CUT: " + itemPath + " [" + title + " / RecID " + recId + ": " + column + "]";
}
