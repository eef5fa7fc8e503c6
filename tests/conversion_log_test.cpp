// The conversion log: where it lives, when the separator is written, the line
// ends and the timestamp, and a log that cannot be opened.
#include "conversion_log.h"
#include "log_lines.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

namespace {

// Passed to Open as the answer to whether it should go on waiting for a log that another run
// holds. It does not give up, so it suits tests in which the lock is free or Open must fail for
// another reason.
bool KeepWaiting()
{
    return true;
}

const std::string kSeparator(50, '+');

TEST(ConversionLog, BlocksAreSeparatedOnlyWhenTheLogHoldsText)
{
    // The cases share one folder. Each checks the start of the file byte for byte, which proves
    // that earlier text is kept and that the separator comes between it and the new block.
    TempFolder work;
    struct Case {
        const char *name;
        bool existing;
        std::string before;
        std::string prefix; // what the run adds before its opening line
    } cases[] = {
        {"no log yet", false, "", ""},
        {"empty log", true, "", ""},
        {"earlier run", true, "earlier\r\n \r\n", kSeparator + "\r\n \r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the log of the previous case, which would otherwise count as an earlier run
        // and bring in a separator.
        std::filesystem::remove(LogPath(work.Path()));
        if (c.existing)
            WriteFile(LogPath(work.Path()), c.before);
        ConversionLog log;
        ASSERT_TRUE(log.Open(work.Path(), KeepWaiting));
        log.WriteOpening("/data/");
        log.WriteLine(ConvertedLine("/old/Movies.mdb", 1234));
        log.WriteLine(NotOverwrittenLine("/old/Kids.mdb"));
        log.WriteClosing();
        log.Close();

        const std::string text = ReadFile(LogPath(work.Path()));
        ASSERT_EQ(text.compare(0, c.before.size() + c.prefix.size(), c.before + c.prefix), 0) << text;
        auto lines = SplitLines(text.substr(c.before.size() + c.prefix.size()));
        // Seven lines are three from the opening, one for each of the two files, and two from the
        // closing, the last of which holds a single space.
        ASSERT_EQ(lines.size(), 7u);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(
            lines[0], m, std::regex(R"(\*\*\* Procedure Started \d{4}-\d\d-\d\d @ [0-2]\d:[0-5]\d:[0-5]\d \*\*\*)")))
            << lines[0];
        EXPECT_EQ(lines[1], "Title: CineFiler v2 File Conversion Utility");
        EXPECT_EQ(lines[2], "Target Path for converted files: /data/");
        EXPECT_EQ(lines[3], "--- Converted filename: /old/Movies.mdb [1234 records]");
        EXPECT_EQ(lines[4], "--- NOT CONVERTED: /old/Kids.mdb [user chose not to overwrite existing file]");
        EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(\*\*\* Procedure Finished .* \*\*\*)")));
        EXPECT_EQ(lines[6], " ");
        // Looks at the raw bytes, since the split lines no longer show that the block ends in CR
        // LF.
        EXPECT_EQ(text.substr(text.size() - 3), " \r\n");
    }
}

TEST(ConversionLog, PerFileLinesAreExact)
{
    // CauseLine joins the lines of a message with " / " and drops empty ones, so neither the
    // doubled break after "first" nor the one at the end leaves an empty part. The record count
    // has no singular form: one record reads "[1 records]".
    const std::string p = "/v1/A.mdb";
    const std::pair<std::string, std::string> cases[] = {
        {NotCreatedLine(p), "--- NOT CONVERTED: /v1/A.mdb [Unable to create new data file]"},
        {NotSavedLine(p), "--- NOT CONVERTED: /v1/A.mdb [Error saving data to the new file]"},
        {NotOpenedLine(p), "--- NOT CONVERTED: /v1/A.mdb [Can't open the v1 data file]"},
        {QueryFailedLine(p), "--- NOT CONVERTED: /v1/A.mdb [Database in use? Query failed.]"},
        {InvalidSourceLine(p), "--- NOT CONVERTED: /v1/A.mdb [Skipped: Invalid source file]"},
        {ConversionFailedLine(p), "--- CONVERSION FAILED for filename: /v1/A.mdb [unable to open file for reading]"},
        {SkippedLine(p), "--- SKIPPED: /v1/A.mdb [No field names in 1st line of file]"},
        {ProblemEncounteredLine(p), "--- PROBLEM ENCOUNTERED: /v1/A.mdb [Error writing data to the new file]"},
        {CauseLine(p, "first\r\n\r\nsecond\nthird\r\n"), "--- CAUSE: /v1/A.mdb [first / second / third]"},
        {ConvertedLine(p, 1), "--- Converted filename: /v1/A.mdb [1 records]"},
        {RecordNotStoredLine(p, "O'Dell", "5", "UNIQUE constraint failed: Recordings.RecID"),
         "--- RECORD NOT STORED: /v1/A.mdb [O'Dell / RecID 5: UNIQUE constraint failed: Recordings.RecID]"},
        {ValueMayBeCutLine(p, "Epic", "2", "Plot"), "--- VALUE MAY BE CUT: /v1/A.mdb [Epic / RecID 2: Plot]"},
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(line, expected);
}

TEST(ConversionLog, LineBreaksInsideATextCannotSplitALine)
{
    TempFolder work;
    ConversionLog log;
    ASSERT_TRUE(log.Open(work.Path(), KeepWaiting));
    // CR and LF each become one space, which is why the expected name has two spaces in it.
    log.WriteLine(ConvertedLine("/v1/odd\r\nname.TXT", 2));
    log.Close();
    EXPECT_EQ(ReadFile(LogPath(work.Path())), "--- Converted filename: /v1/odd  name.TXT [2 records]\r\n");
}

TEST(ConversionLog, OneRunWritesAtATimeAndEveryLineLandsAtTheEnd)
{
    TempFolder work;
    ConversionLog first, second;
    ASSERT_TRUE(first.Open(work.Path(), KeepWaiting));
    int waits = 0;
    // The callback returns true for the first and second wait and false for the third, so Open
    // must ask exactly three times and then fail.
    EXPECT_FALSE(second.Open(work.Path(), [&] { return ++waits < 3; })) << "another run holds the log";
    EXPECT_EQ(waits, 3) << "it waited until told to give up";
    first.WriteLine("a");
    // A viewer that appends (or anything else that grows the file) is never overwritten.
    {
        // The viewer opens the file by itself and takes no part in the lock. Its text lies between
        // "a" and "b" only if each line is written at the current end of the file; a remembered
        // offset would put "b" over it.
        std::FILE *viewer = std::fopen(LogPath(work.Path()).c_str(), "ab");
        std::fputs("appended elsewhere\r\n", viewer);
        std::fclose(viewer);
    }
    first.WriteLine("b");
    first.Close();
    EXPECT_TRUE(first.WriteError().empty());
    EXPECT_EQ(ReadFile(LogPath(work.Path())), "a\r\nappended elsewhere\r\nb\r\n");
    // The same object that failed to open before can be used again once the first log is closed.
    ASSERT_TRUE(second.Open(work.Path(), KeepWaiting)) << "the lock goes with the run";
    second.Close();
}

TEST(ConversionLog, WritesThatFailAreRemembered)
{
    TempFolder work;
    // /dev/full can be opened but refuses every write for lack of space. Open therefore succeeds,
    // and the failure can show only through the writes.
    std::filesystem::create_symlink("/dev/full", LogPath(work.Path()));
    ConversionLog log;
    ASSERT_TRUE(log.Open(work.Path(), KeepWaiting));
    log.WriteOpening("/data/");
    log.Close();
    // The error is read after Close, so closing must not clear it.
    EXPECT_EQ(log.WriteError(), "No space left on device");
    EXPECT_EQ(log.IncompleteText(), "Some lines of this run could not be written to the conversion log '" +
                                        LogPath(work.Path()) +
                                        "': No space left on device.\r\n\r\nThe log does not tell everything "
                                        "this run did; the messages shown during the run did.");
}

TEST(ConversionLog, FifoWithoutReaderFailsAtOnce)
{
    TempFolder work;
    // Opening a FIFO for writing normally blocks until someone reads from it. KeepWaiting does not
    // give up either, so Open must not mistake the FIFO for a log held by another run, or this
    // test would hang.
    ASSERT_EQ(mkfifo(LogPath(work.Path()).c_str(), 0600), 0);
    ConversionLog log;
    EXPECT_FALSE(log.Open(work.Path(), KeepWaiting)); // instead of waiting for a reader forever
}

TEST(ConversionLog, FolderNamedLikeTheLogCannotBeOpened)
{
    TempFolder work;
    std::filesystem::create_directory(LogPath(work.Path()));
    ConversionLog log;
    EXPECT_FALSE(log.Open(work.Path(), KeepWaiting));
    // The text names the full path of the log, built from the working folder that the caller
    // passes in.
    EXPECT_EQ(LogNotOpenedText(work.Path()),
              "Unable to create '" + work.Path() + "/Convert.log' file...\r\n\r\nPlease investigate and try again.");
    // The path is the folder followed by "/Convert.log", so an empty folder name gives a file in
    // the root.
    EXPECT_EQ(LogPath(""), "/Convert.log"); // the root folder as working folder
}

} // namespace
