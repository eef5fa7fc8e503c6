// Whole runs of cfconvert-batch: its output, log and exit status.
#include "jet3_writer.h"
#include "test_support.h"

#include "v2_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Outcome = BatchOutcome;

using Batch = BatchTest;

TEST_F(Batch, ConvertsACsvExportIntoTheDataFolder)
{
    CopyFile(Fixture("catalog.TXT"), work / "catalog.TXT");
    const Outcome run = Run("--csv catalog.TXT");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, work / "catalog.TXT\n");
    EXPECT_EQ(QueryRows(work / "Data/catalog.cdb", "SELECT count(*) FROM Recordings"),
              (std::vector<std::vector<std::string>>{{"int:9"}}));
    // Without a terminal every suffix question takes Yes and says so.
    EXPECT_NE(run.err.find("Please verify data: Is the text ', Jr.' part of this star's name - 'Tom Quill'?\n"),
              std::string::npos);
    EXPECT_NE(run.err.find("(no terminal: answered Yes)"), std::string::npos);
    const auto log = SplitLines(ReadFile(work / "Convert.log"));
    // The log opens with three lines, so the first source's outcome stands at index 3; other tests
    // here count on the same places.
    EXPECT_EQ(log[2], "Target Path for converted files: " + (work / "Data/"));
    EXPECT_EQ(log[3], "--- Converted filename: " + (work / "catalog.TXT") + " [9 records]");
}

TEST_F(Batch, WhatComesFromFilesCannotSteerTheTerminal)
{
    // An escape sequence in a value and in a file's name, a bell, a lone
    // carriage return: shown as "\xNN", never sent to the terminal as they are.
    const std::string name = "a\x1b[2J\r.TXT";
    // The fixture's own header line stands over one record of seven values. The star's name
    // carries a terminal sequence that would set the window's title and is closed by the bell.
    WriteFile(work / name, SplitLines(ReadFile(Fixture("catalog.TXT")))[0] +
                               "\r\n\"T\",\"Tom\x1b]0;title\x07 Quill, Jr.\",\"G\",\"M\",\"1\",\"L\",\"P\"\r\n");
    // The single quotes let the shell hand over the control characters in the name unchanged.
    const Outcome run = Run("--csv '" + name + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, work / "a\\x1B[2J\\x0D.TXT\n");
    EXPECT_NE(run.err.find("this star's name - 'Tom\\x1B]0;title\\x07 Quill'?\n"), std::string::npos) << run.err;
    // Line feeds are left out of the set, since both streams end their lines with them. The length
    // 3 covers all the characters looked for.
    for (const std::string &shown : {run.out, run.err})
        EXPECT_EQ(shown.find_first_of(std::string("\x1b\x07\r", 3)), std::string::npos) << shown;
}

TEST_F(Batch, FolderStandsForItsAccessFiles)
{
    fs::create_directory(work / "v1");
    // The extension counts in any letter case, while the .bak and .txt files beside it must be
    // passed over.
    CopyFile(Fixture("numvolume.mdb"), work / "v1/b.MDB");
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    CopyFile(Fixture("empty.mdb"), work / "v1/c.mdb.bak");
    WriteFile(work / "v1/notes.txt", "not a source");
    fs::create_directory(work / "out");
    const Outcome run = Run("--target out v1/");
    EXPECT_EQ(run.status, 0) << run.err;
    // The paths come sorted by name: a stands before b although b was put there first.
    EXPECT_EQ(run.out, (work / "v1/a.mdb") + "\n" + (work / "v1/b.MDB") + "\n");
    EXPECT_EQ(run.err, "") << "nothing of the driver's reaches the terminal";
    EXPECT_TRUE(fs::exists(work / "out/a.cdb"));
    EXPECT_TRUE(fs::exists(work / "out/b.cdb"));
}

TEST_F(Batch, ExitStatusTellsWhatHappened)
{
    CopyFile(Fixture("duprecid.mdb"), work / "dup.mdb");
    CopyFile(Fixture("empty.mdb"), work / "empty.mdb");
    CopyFile(Fixture("catalog.TXT"), work / "catalog.TXT");
    // An existing target brings up the overwrite question, and the short text shows afterwards
    // whether the file was replaced.
    WriteFile(work / "Data/empty.cdb", "old");

    // Across these runs 0 means that everything was converted, 1 that the run went to its end with
    // something left out, and 2 that the new file could not be created.
    Outcome run = Run("dup.mdb");
    EXPECT_EQ(run.status, 1) << "records not stored";
    EXPECT_NE(run.err.find("Records not stored: 2 of the records of dup.mdb"), std::string::npos) << run.err;

    run = Run("empty.mdb");
    EXPECT_EQ(run.status, 1) << "not overwritten";
    // The overwrite question defaults to No where the suffix question defaults to Yes, so a run
    // without a terminal does not replace a file.
    EXPECT_NE(run.err.find("(no terminal: answered No)"), std::string::npos);
    EXPECT_EQ(ReadFile(work / "Data/empty.cdb"), "old");

    run = Run("--overwrite=yes empty.mdb");
    EXPECT_EQ(run.status, 0) << run.err;

    // catalog.TXT converts and only missing.TXT fails, so one bad source is enough for status 1.
    run = Run("--suffix=no --csv catalog.TXT missing.TXT");
    EXPECT_EQ(run.status, 1) << "a source could not be read";
    EXPECT_EQ(run.err.find("Please verify data:"), std::string::npos);

    // The run before left a file at this path, and a folder cannot be made over it.
    fs::remove(work / "Data/catalog.cdb");
    fs::create_directory(work / "Data/catalog.cdb"); // a folder where the target goes
    // The overwrite answer is given in advance, so that the failure comes from creating the file
    // and not from a refused question.
    run = Run("--csv --overwrite=yes catalog.TXT");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("Unable to create new data file: "), std::string::npos);
}

TEST_F(Batch, AsksOnATerminalAndShowsProgress)
{
    CopyFile(Fixture("empty.mdb"), work / "empty.mdb");
    // The "n" turn must leave this file and the "y" turn replaces it, so "n" has to come first;
    // the file is not written again between them.
    WriteFile(work / "Data/empty.cdb", "old");
    // script(1) gives the program a terminal; the answer is typed into it.
    for (const char *answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        // The answer and the screen's record are kept in the configuration folder, away from the
        // folder the program works in.
        WriteFile(config / "answer", std::string(answer) + "\n");
        // system gives a wait status and not an exit code, hence WEXITSTATUS in the checks.
        const int raw = std::system(
            InTerminal(work.Path(), "'" CFC_BATCH "' empty.mdb", "'" + (config / "answer") + "'", config / "tty").c_str());
        const std::string screen = ReadFile(config / "tty");
        EXPECT_NE(screen.find("already exists in the"), std::string::npos) << screen;
        EXPECT_NE(screen.find("[y/N] "), std::string::npos) << screen;
        if (answer[0] == 'n') {
            EXPECT_EQ(WEXITSTATUS(raw), 1);
            EXPECT_EQ(ReadFile(work / "Data/empty.cdb"), "old");
        } else {
            EXPECT_EQ(WEXITSTATUS(raw), 0);
            // At 100 % the bar is full with 30 signs, on the same line as the file's name.
            EXPECT_NE(screen.find("Converting empty.mdb... DONE! [##############################] 100%"),
                      std::string::npos)
                << screen;
        }
    }
}

TEST_F(Batch, AnsweredQuestionsKeepOneProgressLine)
{
    // catalog.mdb asks the suffix question five times; --suffix=yes answers
    // each without a word on the screen.
    CopyFile(Fixture("catalog.mdb"), work / "catalog.mdb");
    // The terminal's input is empty; it does not matter, because the option answers the suffix
    // questions and no target exists that could bring up another.
    std::system(InTerminal(work.Path(), "'" CFC_BATCH "' --suffix=yes catalog.mdb", "/dev/null", config / "tty").c_str());
    // Splitting at line feeds only keeps a progress line that was redrawn with carriage returns in
    // one piece. The terminal also ends its lines with a carriage return and a line feed, which is
    // why the path below ends in one.
    const std::vector<std::string> lines = SplitLines(ReadFile(config / "tty"), "\n");
    ASSERT_GE(lines.size(), 3u);
    // The text begins at index 1, behind a single leading character. A second progress line would
    // push the converted path out of lines[1].
    EXPECT_EQ(lines[0].find("Converting catalog.mdb... please wait!"), 1u) << lines[0];
    EXPECT_NE(lines[0].find("] 100%"), std::string::npos) << "the first line runs to the end: " << lines[0];
    EXPECT_EQ(lines[1], (work / "catalog.mdb") + "\r");
}

/* A v1 CSV export of `records` lines whose Stars value is `starsBytes` long. */
std::string BigExport(int records, std::size_t starsBytes)
{
    std::string bytes = "\"Title\",\"Stars\",\"Genre\",\"Media\",\"Volume\",\"Location\",\"Plot\"\r\n";
    // The stars make up nearly all of the size: 4000 records of 1000 bytes are about 4 MB, and one
    // record of 200u << 20 bytes is 209,715,200.
    const std::string stars(starsBytes, 's');
    for (int i = 0; i < records; ++i)
        bytes += "\"T" + std::to_string(i) + "\",\"" + stars + "\",\"\",\"\",\"\",\"\",\"\"\r\n";
    return bytes;
}

TEST_F(Batch, FileSizeLimitIsReportedLikeAFullDisk)
{
    WriteFile(work / "big.TXT", BigExport(4000, 1000)); // a v2 file of about 4 MB
    CopyFile(Fixture("catalog.TXT"), work / "catalog.TXT");
    // The limit (2,000 KiB) would end the process with SIGXFSZ; the run goes on instead.
    const Outcome run = Run("--csv --suffix=yes big.TXT catalog.TXT", "ulimit -f 2000;");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Error saving data to the new file...: >>> "), std::string::npos) << run.err;
    // A file that cannot grow is the fault of the file and not of a record, so no record may be
    // blamed for it.
    EXPECT_EQ(run.err.find("RECORD NOT STORED"), std::string::npos);
    const auto log = SplitLines(ReadFile(work / "Convert.log"));
    // Three opening lines, two for the failed file (problem and cause), one for the converted one
    // and two closing lines make eight. An extra or lost line would shift the places checked
    // below.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[3], "--- PROBLEM ENCOUNTERED: " + (work / "big.TXT") + " [Error writing data to the new file]");
    EXPECT_EQ(log[4].rfind("--- CAUSE: " + (work / "big.TXT") + " [", 0), 0u);
    // The second source must convert in full after the first one failed, under the same limit,
    // which its small file stays below.
    EXPECT_EQ(log[5], "--- Converted filename: " + (work / "catalog.TXT") + " [9 records]");
    EXPECT_EQ(log[6].rfind("*** Procedure Finished ", 0), 0u);
}

TEST_F(Batch, RunningOutOfMemoryFailsOneFileAndTheRunGoesOn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and AddressSanitizer's shadow memory do not mix";
#endif
    WriteFile(work / "huge.TXT", BigExport(1, 200u << 20)); // one 200 MB record
    CopyFile(Fixture("catalog.TXT"), work / "catalog.TXT");
    // ulimit -v counts in KiB, so the process has about 683 MiB of address space. The value alone
    // takes 200 MiB, and further copies of it use up the rest.
    const Outcome run = Run("--csv --suffix=yes huge.TXT catalog.TXT", "ulimit -v 700000;");
    EXPECT_EQ(run.status, 1) << run.err;
    // The message has to say that nothing is at the target path, so the user need not look for a
    // half-written file.
    EXPECT_NE(run.err.find("Out of memory: >>> out of memory\n\nThe new file - " +
                           (work / "Data/huge.cdb") + " - was not written: nothing was put at that path."),
              std::string::npos)
        << run.err;
    const auto log = SplitLines(ReadFile(work / "Convert.log"));
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[3], "--- PROBLEM ENCOUNTERED: " + (work / "huge.TXT") + " [Out of memory]");
    EXPECT_EQ(log[4], "--- CAUSE: " + (work / "huge.TXT") + " [out of memory]");
    EXPECT_EQ(log[5], "--- Converted filename: " + (work / "catalog.TXT") + " [9 records]");
    // One entry means catalog.cdb alone: neither the failed target nor a temporary file stays in
    // the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "Data"), {}), 1);
}

TEST_F(Batch, RunningOutOfMemoryOnTheAccessRoadFailsThatFileOnly)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and AddressSanitizer's shadow memory do not mix";
#endif
    // A memo of 3,000,000 characters under limits that run out at one step
    // or another: the second reader, the engine, SQLite. A record is never
    // dropped for want of memory: the file converts whole or fails whole.
    WriteFile(work / "huge.mdb", Jet3V1File({{{std::string("Huge"), std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, std::string(3000000, 'x')},
                                              1}}));
    CopyFile(Fixture("catalog.mdb"), work / "catalog.mdb");
    int failedWhole = 0;
    // Nine limits from 60,000 to 100,000 KiB move the point where memory runs out from one step of
    // the conversion to another.
    for (int limit = 60000; limit <= 100000; limit += 5000) {
        SCOPED_TRACE(limit);
        // Data folder and log start empty at each limit, so a result of the turn before cannot
        // pass for one of this turn.
        fs::remove_all(work / "Data");
        fs::create_directory(work / "Data");
        fs::remove(work / "Convert.log");
        const Outcome run = Run("--suffix=yes huge.mdb catalog.mdb", "ulimit -v " + std::to_string(limit) + ";");
        // A shell reports a process ended by signal n as 128 + n, so an abort, signal 6, gives
        // 134. Such a turn proves nothing about the program's own handling and is not counted.
        if (run.status > 128 || run.status == 127)
            continue; // the driver's own allocator ended the process (see the README), or the loader found no room
        // Dropping the one big record and keeping the file would show up as this message.
        EXPECT_EQ(run.err.find("Records not stored"), std::string::npos) << run.err;
        const auto log = SplitLines(ReadFile(work / "Convert.log"));
        // The reason depends on which step ran out of memory, so any of the three counts as a file
        // that failed whole.
        const bool failed = std::find(log.begin(), log.end(), "--- PROBLEM ENCOUNTERED: " + (work / "huge.mdb") +
                                                                  " [Error writing data to the new file]") != log.end() ||
                            std::find(log.begin(), log.end(), "--- PROBLEM ENCOUNTERED: " + (work / "huge.mdb") +
                                                                  " [Error reading the v1 data file]") != log.end() ||
                            std::find(log.begin(), log.end(), "--- PROBLEM ENCOUNTERED: " + (work / "huge.mdb") +
                                                                  " [Out of memory]") != log.end();
        if (failed) {
            ++failedWhole;
            EXPECT_FALSE(fs::exists(work / "Data/huge.cdb"));
        } else {
            // The only other permitted result is the complete plot; a shorter length would be a
            // memo cut without a word.
            EXPECT_EQ(QueryRows(work / "Data/huge.cdb", "SELECT length(Plot) FROM Recordings"), (std::vector<std::vector<std::string>>{{"int:3000000"}}));
        }
        // Whatever became of the big file, the small one after it must have all its 16 records.
        EXPECT_EQ(QueryRows(work / "Data/catalog.cdb", "SELECT count(*) FROM Recordings"), (std::vector<std::vector<std::string>>{{"int:16"}}));
        ExpectNoTemporaryFile(work / "Data");
    }
    // Without one failing limit the loop would have checked only the conversions that succeed.
    EXPECT_GT(failedWhole, 0) << "no limit was low enough";
}

TEST_F(Batch, VerificationCanBeTurnedOff)
{
    CopyFile(Fixture("bigmemo.mdb"), work / "bigmemo.mdb");
    struct Case {
        const char *name;
        const char *arguments;
        const char *setting; // VerifyWithSecondReader in the settings file; null: none
        const char *line;    // what the log says of the long plot
        int status;          // 1: a value may be cut, which the end of the run tells
    } cases[] = {
        {"verified by default", "", nullptr, "--- VALUE READ WHOLE: ", 0},
        {"--no-verify", "--no-verify ", nullptr, "--- VALUE MAY BE CUT: ", 1},
        {"setting false", "", "false", "--- VALUE MAY BE CUT: ", 1},
        {"setting true", "", "true", "--- VALUE READ WHOLE: ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is appended to from run to run. Removing it makes the index 4 below count from
        // this run's first line.
        fs::remove(work / "Convert.log");
        // A settings file left from the turn before would decide this one too, also where no
        // setting is meant.
        fs::remove_all(config / "CineFiler");
        // Without a file the program takes its default for this key, which is to verify.
        if (c.setting) {
            // The configuration folder of the test stands for the user's own. QSettings looks for
            // keys without a group under [General].
            fs::create_directories(config / "CineFiler");
            WriteFile(config / "CineFiler/CFConvert.ini", std::string("[General]\nVerifyWithSecondReader=") + c.setting + "\n");
        }
        // From the second turn on the target exists, and without the option the question would be
        // answered No and nothing converted.
        const Outcome run = Run(std::string(c.arguments) + "--overwrite=yes bigmemo.mdb");
        EXPECT_EQ(run.status, c.status) << run.err;
        // A value that may be cut makes the run end with status 1, although the file itself was
        // converted.
        if (c.status == 1) {
            EXPECT_NE(run.err.find("Values changed: 1 of the values stored in the new files differ from the v1 "
                                   "data or may be cut; each is listed in the conversion log (" +
                                   (work / "Convert.log") + ")."),
                      std::string::npos)
                << run.err;
        }
        const auto log = SplitLines(ReadFile(work / "Convert.log"));
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(log[0].rfind("*** Procedure Started ", 0), 0u) << "the opening lines are the same either way";
        // The line of the value follows the file's own line at index 3. Its start alone tells
        // whether the second reader confirmed the plot.
        EXPECT_EQ(log[4], c.line + (work / "bigmemo.mdb") + " [Long Plot / RecID 1: Plot]");
    }
}

TEST_F(Batch, ConfigurationProblemsSayWhatToMend)
{
    // One process for each case: unixODBC keeps what it read of its files for a while.
    CopyFile(Fixture("empty.mdb"), work / "empty.mdb");
    const std::string driver = std::string("Driver = ") + CFC_MDB_DRIVER + "\n";
    // The cases are built before the loop writes over odbcinst.ini, so the third one still reads
    // the working content the fixture put there.
    struct Case {
        const char *name;
        std::string odbcinst;
        bool iniIsAFolder;
        std::string reason;
    } cases[] = {
        {"driver not registered", "", false,
         "the ODBC driver \"Microsoft Access Driver (*.mdb)\" is not registered with a setup library in odbcinst.ini"},
        {"setup library missing", "[Microsoft Access Driver (*.mdb)]\n" + driver + "Setup = /nowhere/libsetup.so\n",
         false, "the driver's setup library cannot be loaded: /nowhere/libsetup.so"},
        {"user configuration is a folder", ReadFile(config / "odbcinst.ini"), true,
         "the ODBC configuration " + (config / "odbc.ini") +
             " is no regular file (a folder); make it a file to let CFConvert register its data source"},
        {"driver library missing",
         "[Microsoft Access Driver (*.mdb)]\nDriver = /nowhere/libdriver.so\nSetup = " CFC_SETUP_LIBRARY "\n", false,
         "Can't open lib '/nowhere/libdriver.so'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(config / "odbcinst.ini", c.odbcinst);
        // The turn before may have left either a file or a folder here; remove_all takes both.
        fs::remove_all(config / "odbc.ini");
        if (c.iniIsAFolder)
            fs::create_directory(config / "odbc.ini");
        else
            WriteFile(config / "odbc.ini", "");
        const Outcome run = Run("empty.mdb");
        EXPECT_EQ(run.status, 1);
        // The opening words are the same for each problem; the reason after them is what tells the
        // user which entry to mend.
        EXPECT_NE(run.err.find("Error: Can't open the v1 data file:  empty.mdb\n\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
}

TEST_F(Batch, TheDriversSecondsAreAWholeNumberInRangeOrTheDefault)
{
    // What is no whole number of seconds from 1 to 86400 is refused with a
    // warning; the file converts under the default of 20 s either way.
    CopyFile(Fixture("empty.mdb"), work / "empty.mdb");
    // Both ends of the range are accepted. 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32
    // bits, and "1e9" and "30 s" would pass with a parser that stops at the first character it
    // cannot use.
    struct Case {
        const char *value;
        bool refused;
    } cases[] = {{"30", false}, {"86400", false}, {"1e9", true},        {"4294967297", true}, {"2147483647", true},
                 {"0", true},   {"-5", true},     {"30 s", true},       {"", true},           {"+30", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The quotes keep "30 s" one word for the shell and let the empty value arrive as a
        // variable that is set but empty.
        const Outcome run = Run("--overwrite=yes empty.mdb", std::string("CFC_DRIVER_SECONDS='") + c.value + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string warning = std::string("CFC_DRIVER_SECONDS=") + c.value +
                                    " is no whole number of seconds from 1 to 86400; 20 s is kept.";
        // The comparison works in both directions: a refused value needs the warning, and an
        // accepted one must come without it.
        EXPECT_EQ(run.err.find(warning) != std::string::npos, c.refused) << run.err;
    }
}

TEST_F(Batch, OneConfigurationUnderTwoNamesIsOneLock)
{
    // Another conversion holds the data source of the configuration; this
    // run names that configuration through a link.
    CopyFile(Fixture("empty.mdb"), work / "empty.mdb");
    fs::create_symlink(config / "odbc.ini", work / "link.ini");
    // The lock file belongs beside the real odbc.ini. O_CLOEXEC keeps the descriptor out of the
    // program started below; an inherited copy would keep the lock held after the close here.
    const int held = open((config / "odbc.ini.cfconvert-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // flock ties the lock to this open file, so another process that opens the same path has to
    // wait, even under the same user.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // timeout ends the waiting run after two seconds with its own status, 124, which shows that
    // the run was still waiting.
    const Outcome waiting = Run("empty.mdb", "ODBCINI='" + (work / "link.ini") + "' timeout 2");
    EXPECT_EQ(waiting.status, 124) << waiting.err;
    EXPECT_NE(waiting.err.find("Waiting for another conversion to finish with the v1 data source..."),
              std::string::npos)
        << waiting.err;
    // Closing the only descriptor releases the lock, so the same command can now go through.
    close(held);
    const Outcome run = Run("empty.mdb", "ODBCINI='" + (work / "link.ini") + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    // The link must still be a link, not replaced by a plain file when the configuration is
    // written. A lock file beside it would mean a second lock for one configuration.
    EXPECT_TRUE(fs::is_symlink(work / "link.ini"));
    EXPECT_FALSE(fs::exists(work / "link.ini.cfconvert-lock"));
}

TEST_F(Batch, ReasonsNameTheirCause)
{
    // A memo of 300,000 euro signs: its 900 kB of UTF-8 in the second
    // reader's output pass a file-size limit that the v2 file stays under.
    WriteFile(work / "euros.mdb",
              Jet3V1File({{{std::string("Euros"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::string(300000, '\x80')},
                            1}}));
    // Each euro sign is one byte in Windows-1252 and three in UTF-8, so 300,000 bytes in the
    // source become 900,000 in the second reader's output.
    const Outcome limited = Run("euros.mdb", "ulimit -f 600;");
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.err.find("The second reader could not hand over its values. It said: its output (a file in "
                               "memory) could not be written: File too large."),
              std::string::npos)
        << limited.err;

    // Sources that never existed.
    const Outcome missing = Run("never.mdb");
    EXPECT_NE(missing.err.find("Can't open the v1 data file:  never.mdb\n\nIt does not exist."), std::string::npos)
        << missing.err;
    const Outcome missingCsv = Run("--csv never.TXT");
    EXPECT_NE(missingCsv.err.find("It does not exist."), std::string::npos) << missingCsv.err;
    // A folder typed wrong is missing, not a file of the wrong kind.
    for (const char *road : {"", "--csv "}) {
        // The name has no extension at all, so a check of the extension made before the check of
        // existence would give the wrong reason on either road.
        const Outcome typo = Run(std::string(road) + "no-such-folder");
        EXPECT_NE(typo.err.find("no-such-folder"), std::string::npos) << typo.err;
        EXPECT_NE(typo.err.find("It does not exist."), std::string::npos) << typo.err;
        EXPECT_EQ(typo.err.find("extension"), std::string::npos) << typo.err;
    }

    // A bad answer is named.
    const Outcome maybe = Run("--overwrite=maybe euros.mdb");
    // 64 is the customary status for a wrong command line, kept apart from 1 and 2, which tell of
    // a run that took place.
    EXPECT_EQ(maybe.status, 64);
    EXPECT_EQ(maybe.err.rfind("cfconvert-batch: --overwrite takes ask, yes or no, not 'maybe'\n", 0), 0u) << maybe.err;
}

TEST_F(Batch, TheLogSaysWhatItCouldNotTake)
{
    // A last line left half written (a full disk): the next block starts on a line of its own.
    WriteFile(work / "Convert.log", "*** Procedure Started ... ***\r\n--- Converted filenam");
    CopyFile(Fixture("duprecid.mdb"), work / "duprecid.mdb");
    // Status 1 comes from the records with a duplicate RecID, not from the state of the log.
    EXPECT_EQ(Run("duprecid.mdb").status, 1);
    const std::vector<std::string> lines = SplitLines(ReadFile(work / "Convert.log"));
    ASSERT_GE(lines.size(), 3u);
    // The broken line is kept as it was and only gets its line end, so the rule that opens the new
    // block starts at index 2.
    EXPECT_EQ(lines[1], "--- Converted filenam");
    EXPECT_EQ(lines[2], "++++++++++++++++++++++++++++++++++++++++++++++++++");

    // A log that takes no line: the refused records are not said to be listed there.
    WriteFile(work / "Convert.log", std::string(700 * 1024, 'x') + "\r\n");
    // The run before made this file. Left in place, it would bring up the overwrite question, and
    // the answer No would leave no records to report.
    fs::remove(work / "Data/duprecid.cdb");
    // The log already holds 700 KiB, more than the limit lets a file grow to, so each append to it
    // fails while the small new data file still fits.
    const Outcome full = Run("duprecid.mdb", "ulimit -f 600;");
    EXPECT_EQ(full.status, 1);
    // The count of lost records is still given, but pointing to a list that was not written would
    // mislead.
    EXPECT_EQ(full.err.find("each is listed in the conversion log"), std::string::npos) << full.err;
    EXPECT_NE(full.err.find(") could not take them all: File too large."), std::string::npos) << full.err;
    // Nor are the changed values.
    CopyFile(Fixture("bigmemo.mdb"), work / "bigmemo.mdb");
    // The oversized log is still in place, so the summary of changed values meets the same failure
    // as the summary of refused records.
    const Outcome changed = Run("--no-verify bigmemo.mdb", "ulimit -f 600;");
    EXPECT_EQ(changed.err.find("each is listed in the conversion log"), std::string::npos) << changed.err;
    EXPECT_NE(changed.err.find("Values changed: 1 of the values stored in the new files differ from the v1 data or "
                               "may be cut; the conversion log ("),
              std::string::npos)
        << changed.err;
}

TEST(BatchCompletion, OptionsAndTheirValuesComplete)
{
    // In a real bash with bash-completion, as readline hands over the words
    // ("=" is a word break of its own).
    const std::string script = std::string("source /usr/share/bash-completion/bash_completion\n"
                                           "source '") + CFC_FIXTURES + "/../../resources/completion/cfconvert-batch'\n"
                               "complete -p cfconvert-batch\n"
                               "t() { COMP_LINE=\"$1\"; COMP_POINT=${#COMP_LINE}; eval \"COMP_WORDS=($2)\";\n"
                               "  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=();\n"
                               "  _cfconvert_batch cfconvert-batch \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                               "  echo \"$1 -> ${COMPREPLY[*]}\"; }\n"
                               "t 'cfconvert-batch --overwrite=' 'cfconvert-batch --overwrite ='\n"
                               "t 'cfconvert-batch --overwrite=y' 'cfconvert-batch --overwrite = y'\n"
                               "t 'cfconvert-batch --suffix=n' 'cfconvert-batch --suffix = n'\n"
                               "t 'cfconvert-batch --ch' 'cfconvert-batch --ch'\n";
    TempFolder scratch;
    WriteFile(scratch / "completion.sh", script);
    const std::string out = scratch / "out";
    // Errors go into the same file as the answers, so a complaint from bash would break the exact
    // comparison below.
    ASSERT_EQ(std::system(("bash '" + (scratch / "completion.sh") + "' >'" + out + "' 2>&1").c_str()), 0)
        << ReadFile(out);
    // The first line is what complete -p prints, which proves that the script registered its
    // function. After "=" all three answers are offered, and a first letter narrows them to one.
    EXPECT_EQ(ReadFile(out), "complete -F _cfconvert_batch cfconvert-batch\n"
                             "cfconvert-batch --overwrite= -> ask yes no\n"
                             "cfconvert-batch --overwrite=y -> yes\n"
                             "cfconvert-batch --suffix=n -> no\n"
                             "cfconvert-batch --ch -> --check\n");
}

TEST_F(Batch, HelpVersionAndTheCommandLinesMistakes)
{
    Outcome run = Run("--help");
    EXPECT_EQ(run.status, 0);
    // Help that was asked for goes to standard output with status 0; the same usage after a
    // mistake goes to standard error with 64.
    EXPECT_EQ(run.out.rfind("usage: cfconvert-batch", 0), 0u) << "the usage on standard output";
    EXPECT_EQ(run.err, "");
    run = Run("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "cfconvert-batch 2.0.0\n");
    WriteFile(work / "afile", "");
    CopyFile(Fixture("empty.mdb"), work / "empty.mdb");
    // The text in said has to open the error output, and why may stand anywhere in it. The path of
    // the target comes between the two and is left unchecked.
    const struct Case {
        const char *arguments, *said, *why;
    } cases[] = {
        {"--x empty.mdb", "cfconvert-batch: unknown option '--x'\nusage: cfconvert-batch", ""},
        {"--target afile empty.mdb", "cfconvert-batch: the target ", " is not a folder"},
        {"--target nowhere empty.mdb", "cfconvert-batch: the target ", " does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        run = Run(c.arguments);
        EXPECT_EQ(run.status, 64);
        EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
        // The empty why of the first case is found in every text, so that case rests on the check
        // above.
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        // A log would show that the run had begun before the command line was checked.
        EXPECT_FALSE(fs::exists(work / "Convert.log")) << "refused before anything is done";
    }
}

TEST_F(Batch, BadCommandLinesShowTheUsage)
{
    // The first entry passes no argument at all, while '' passes one that is empty; both are
    // mistakes. "--target" stands last without its value.
    for (const char *arguments : {"", "--csv", "--overwrite=maybe a.TXT", "--unknown a.mdb", "--target", "''",
                                  "--csv '' a.TXT"}) {
        const Outcome run = Run(arguments);
        EXPECT_EQ(run.status, 64) << arguments;
        EXPECT_NE(run.err.find("usage: cfconvert-batch"), std::string::npos) << arguments;
    }
}

TEST_F(Batch, PathsAreResolvedAsTheSystemDoes)
{
    // "link/../x" is the x beside the link's target, as the system opens it,
    // not the x beside the link.
    fs::create_directories(work / "other/sub");
    // This folder exists only beside the link's target. Taking ".." away as text would turn
    // link/../out into out in the working folder, which does not exist.
    fs::create_directories(work / "other/out");
    // For the system link/.. is the parent of other/sub, which is other.
    fs::create_directory_symlink(work / "other/sub", work / "link");
    const struct Case {
        const char *name, *mode, *source, *decoy;
        const char *rows; // in the file made from other/<source>
    } cases[] = {
        {"Access", "", "numvolume.mdb", "empty.mdb", "int:2"},
        {"CSV", "--csv ", "catalog.TXT", "empty.mdb", "int:9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CopyFile(Fixture(c.source), work / ("other/" + std::string(c.source)));
        // The decoy lies where a path shortened as text would lead, so a wrong reading would
        // convert it and give another number of records.
        CopyFile(Fixture(c.decoy), work / c.source);
        const Outcome run = Run(std::string(c.mode) + "--suffix=yes --target link/../out link/../" + c.source);
        EXPECT_EQ(run.status, 0) << run.err;
        // The path is printed resolved, as the file that was really read, and not as it was typed.
        EXPECT_EQ(run.out, work / ("other/" + std::string(c.source)) + "\n");
        EXPECT_EQ(QueryRows(work / ("other/out/" + TargetName(c.source)), "SELECT count(*) FROM Recordings"),
                  (std::vector<std::vector<std::string>>{{c.rows}}));
        EXPECT_TRUE(fs::is_empty(work / "Data"));
    }
}

TEST_F(Batch, ASourceNeverReplacesANewFileOfTheSameRun)
{
    fs::create_directories(work / "a");
    fs::create_directories(work / "b");
    // Each pair of sources leads to one target name: movies.mdb and movies.MDB both give
    // movies.cdb, and the two catalog.mdb files give one catalog.cdb.
    const struct Case {
        const char *name, *first, *second;
    } cases[] = {
        {"names that differ in letter case", "a/movies.mdb", "a/movies.MDB"},
        {"one name in two folders", "a/catalog.mdb", "b/catalog.mdb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CopyFile(Fixture("numvolume.mdb"), work / c.first);
        CopyFile(Fixture("empty.mdb"), work / c.second);
        const std::string target = work / ("Data/" + TargetName(FileNameOf(c.first)));
        // The option permits replacing a file that stood there before the run. It must not extend
        // to a file that the run itself has made.
        WriteFile(target, "the user's file, which may be replaced");
        const Outcome run = Run(std::string("--overwrite=yes ") + c.first + " " + c.second);
        EXPECT_EQ(run.status, 1) << run.err;
        // Only the first source is listed as converted.
        EXPECT_EQ(run.out, work / c.first + "\n");
        // Two records are those of numvolume.mdb. Had the second source replaced the file, the
        // count would be that of empty.mdb.
        EXPECT_EQ(QueryRows(target, "SELECT count(*) FROM Recordings"), (std::vector<std::vector<std::string>>{{"int:2"}}))
            << "the first source's new file";
        EXPECT_NE(run.err.find("Target made in this run: The target filename -  " + TargetName(FileNameOf(c.first)) +
                               "  - in the " + (work / "Data/") + " folder was made from " + (work / c.first) +
                               " in this run. " + (work / c.second) + " is not converted"),
                  std::string::npos)
            << run.err;
        const auto log = SplitLines(ReadFile(work / "Convert.log"));
        // The log goes on from one turn to the next, so the line is searched for and not taken
        // from a fixed place.
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "--- NOT CONVERTED: " + (work / c.second) + " [its new file was made from " +
                                (work / c.first) + " in this run, and is kept]"),
                  log.end());
    }
}

TEST_F(Batch, AReaderOfTheOutputThatGoesAwayCostsNothing)
{
    fs::create_directory(work / "v1");
    // Six sources give six lines of output, so the program goes on writing after the reader has
    // taken its one line and left.
    for (char name = 'a'; name < 'g'; ++name)
        CopyFile(Fixture("empty.mdb"), work / ("v1/" + std::string(1, name) + ".mdb"));
    // head ends after one line, and later writes meet a closed pipe. With pipefail the pipeline's
    // status is not only that of head, so a program ended by the broken pipe would show.
    const std::string command = "bash -c \"cd '" + work.Path() + "' && set -o pipefail && '" CFC_BATCH
                                "' v1 2>'" + (config / "err") + "' | head -n 1 >'" + (config / "out") + "'\"";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 0) << ReadFile(config / "err");
    EXPECT_EQ(ReadFile(config / "out"), (work / "v1/a.mdb") + "\n");
    for (char name = 'a'; name < 'g'; ++name)
        EXPECT_TRUE(fs::exists(work / ("Data/" + std::string(1, name) + ".cdb")));
    const auto log = SplitLines(ReadFile(work / "Convert.log"));
    ASSERT_GE(log.size(), 2u);
    // The second line from the end is the closing one, so the run reached its end after its reader
    // had gone.
    EXPECT_EQ(log.end()[-2].rfind("*** Procedure Finished ", 0), 0u) << "the closing lines";
}

TEST_F(Batch, AQuestionHoldsNoOtherConversionAndEndOfInputEndsTheQuestions)
{
    CopyFile(Fixture("catalog.mdb"), work / "catalog.mdb");
    CopyFile(Fixture("numvolume.mdb"), work / "numvolume.mdb");
    // A run waits at its first suffix question, its terminal's input held open.
    const std::string fifo = config / "input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, the FIFO opens at once without waiting for a partner. This
    // descriptor also counts as a writer, so the run sees no end of input until it is closed.
    const int input = open(fifo.c_str(), O_RDWR | O_CLOEXEC); // the run holds no writer of its own
    ASSERT_GE(input, 0);
    int asking = -1;
    // system returns only when the run has ended, so it needs a thread of its own. The status it
    // stores is read after join.
    std::thread first([&] {
        asking = std::system(InTerminal(work.Path(), "'" CFC_BATCH "' catalog.mdb", "'" + fifo + "'",
                                        config / "screen").c_str());
    });
    bool asked = false;
    // The question is waited for in steps of 25 ms, ten seconds at most.
    for (int i = 0; i < 400 && !asked; ++i) {
        asked = ReadFile(config / "screen").find("[Y/n] ") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // A fatal check would return from here with the thread still running, and destroying a
    // joinable thread ends the whole test program.
    EXPECT_TRUE(asked) << ReadFile(config / "screen");

    // Another Access conversion of the user (in another folder, with a log of
    // its own) goes on meanwhile, without waiting.
    fs::create_directories(work / "elsewhere/Data");
    // It shares the configuration folder with the waiting run, so a lock on the data source held
    // during the question would stop it.
    const Outcome other = RunBatch(work / "elsewhere", config.Path(), "../numvolume.mdb", "timeout 60"); // 124: it waited
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.err.find("Waiting"), std::string::npos) << other.err;

    close(input); // end of input (Ctrl+D)
    // The join has to come after the close, because the run waits for its input until then.
    first.join();
    const std::string screen = ReadFile(config / "screen");
    EXPECT_EQ(WEXITSTATUS(asking), 0) << screen;
    EXPECT_NE(screen.find("(end of input: this question and every further one take their default answer, as "
                          "without a terminal: Yes here)"),
              std::string::npos)
        << screen;
    // The search starts at the notice itself, so the question asked before it does not count.
    EXPECT_EQ(screen.find("[Y/n]", screen.find("end of input")), std::string::npos) << "no question is asked after it";
    // The later questions are still shown with the answer they were given, so the user can see
    // what was decided without them.
    EXPECT_NE(screen.find("(end of input: answered Yes)"), std::string::npos) << screen;
}

TEST_F(Batch, AStopWhileAQuestionIsHeldByAPausedTerminalEndsTheRun)
{
    // The terminal's output is paused (Ctrl+S) as the second question is
    // written; Ctrl+C comes while the writing waits. Once the output goes on
    // (Ctrl+Q), the run ends without waiting for an answer.
    // Two questions first among a thousand records: between them the progress
    // stays at 0 %, so the next write after the first answer is the second question's.
    std::string csv = SplitLines(ReadFile(Fixture("catalog.TXT")))[0] + "\r\n";
    // Two records of a thousand are 0.2 %, which still shows as 0.
    for (int i = 0; i < 1000; ++i)
        csv += "\"Title " + std::to_string(i) + "\",\"" + (i < 2 ? "Tom Quill, Jr." : "Ann Lee") +
               "\",\"Drama\",\"DVD\",\"1\",\"Shelf\",\"Plot\"\r\n";
    WriteFile(work / "catalog.TXT", csv);
    int terminal = -1;
    // The child gets a new terminal as its controlling one, which is what gives Ctrl+S and Ctrl+Q
    // their effect; the test holds the other end.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Should the start fail, _exit leaves without running the test program's own clean-up in
        // the copied process, which could remove folders the parent still uses.
        if (chdir(work.Path().c_str()) == 0)
            execl(CFC_BATCH, CFC_BATCH, "--csv", "catalog.TXT", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Reads the terminal until `text` has come (or `seconds` have passed): all it showed.
    std::string screen;
    // The text gathered is kept from call to call, so words that have already come are found at
    // once.
    const auto readUntil = [&](const std::string &text, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd ready{terminal, POLLIN, 0};
            char bytes[4096];
            // Waiting in steps of 100 ms lets the loop look at its deadline even when nothing
            // comes.
            if (poll(&ready, 1, 100) > 0) {
                const ssize_t got = read(terminal, bytes, sizeof bytes);
                // On Linux the read fails once the program has closed its end of the terminal;
                // that is the end of the output.
                if (got <= 0)
                    break;
                screen.append(bytes, static_cast<std::size_t>(got));
            }
        }
        return screen.find(text) != std::string::npos;
    };
    ASSERT_TRUE(readUntil("[Y/n] ", 20)) << screen;
    // Ctrl+S with the first answer: the program is held at its next write,
    // within the second question (system call 1 on this machine's kernel).
    ASSERT_EQ(write(terminal, "\x13y\n", 3), 3);
    bool held = false;
    for (int i = 0; i < 400 && !held; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The kernel starts this file with the number of the call a process is blocked in. The
        // space after the 1 keeps numbers such as 16 from matching.
        held = ReadFile("/proc/" + std::to_string(child) + "/syscall").rfind("1 ", 0) == 0;
    }
    ASSERT_TRUE(held) << "the program was never held by the paused terminal";
    // The signal is sent directly and not typed, so the output stays paused until Ctrl+Q is
    // written below.
    kill(child, SIGINT);
    // The pause gives the program time to take the signal while its write is still held, which is
    // the order this test is about.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(write(terminal, "\x11", 1), 1); // Ctrl+Q
    bool ended = false;
    int status = 0;
    for (int i = 0; i < 100 && !ended; ++i) {
        readUntil("\x01", 0); // keep the terminal's output flowing
        // With WNOHANG the call gives 0 while the program runs and its id once it has ended. The
        // loop then stops, because an id can be collected only once.
        ended = waitpid(child, &status, WNOHANG) == child;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A program that still runs is ended by force, so a failing test leaves no process behind.
    // After a successful wait the id may belong to another process and must not be signalled.
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(terminal);
    EXPECT_TRUE(ended) << "still waiting for an answer after the stop:\n" << screen;
    // The program has to end by the signal itself and not by an ordinary exit, so that a calling
    // shell can see it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(fs::exists(work / "Data/catalog.cdb"));
}

TEST_F(Batch, AFileSwappedInDuringTheRunIsKept)
{
    CopyFile(Fixture("catalog.mdb"), work / "catalog.mdb");
    // The option agrees to replace this very file. The test shows that the agreement does not
    // carry over to another file put at the same path later.
    WriteFile(work / "Data/catalog.cdb", "an earlier conversion, which the user agrees to replace");
    WriteFile(work / "mine.cdb", "the user's own file");
    // The run waits at its first suffix question, the new file half built.
    const std::string fifo = config / "input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int input = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(input, 0);
    int status = -1;
    std::thread run([&] {
        status = std::system(InTerminal(work.Path(), "'" CFC_BATCH "' --overwrite=yes catalog.mdb", "'" + fifo + "'",
                                        config / "screen")
                                 .c_str());
    });
    bool asked = false;
    for (int i = 0; i < 400 && !asked; ++i) {
        asked = ReadFile(config / "screen").find("[Y/n] ") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // As above, a fatal check would leave the thread unjoined.
    EXPECT_TRUE(asked) << ReadFile(config / "screen");
    // The rename puts another file at the path in one step, while the run is held at its question
    // and has not yet put its own file there.
    fs::rename(work / "mine.cdb", work / "Data/catalog.cdb"); // mv mine.cdb Data/catalog.cdb
    // End of input gives the remaining questions their default, so the run goes on to the point
    // where the new file would take its place.
    close(input);
    run.join();
    const std::string screen = ReadFile(config / "screen");
    EXPECT_EQ(WEXITSTATUS(status), 1) << screen;
    EXPECT_EQ(ReadFile(work / "Data/catalog.cdb"), "the user's own file");
    EXPECT_NE(screen.find("something else was put there meanwhile, and it was left as it is"), std::string::npos)
        << screen;
    const std::string log = ReadFile(work / "Convert.log"); // the same cause as the message
    EXPECT_NE(log.find("--- CAUSE: " + (work / "catalog.mdb") + " ["), std::string::npos) << log;
    EXPECT_NE(log.find("something else was put there meanwhile, and it was left as it is"), std::string::npos) << log;
    // The new file that found its place taken must be cleared away as well.
    ExpectNoTemporaryFile(work / "Data");
}

TEST_F(Batch, SuffixQuestionsShowInTheTerminalsCharacterSet)
{
    WriteFile(work / "accents.TXT", "\"Title\",\"Stars\",\"Genre\",\"Media\",\"Volume\",\"Location\",\"Plot\"\r\n"
                                    "\"Caf\xE9\",\"Jos\xE9 \xC1lvarez, Jr.\",\"\",\"\",\"\",\"\",\"\"\r\n");
    // Yes makes the suffix part of the name, so its comma goes: "lvarez, Jr." is stored as "lvarez
    // Jr.", as the last check expects.
    WriteFile(config / "answers", "y\n");
    // The locale makes the terminal's character set UTF-8, so 0xE9 has to be shown as C3 A9 and
    // 0xC1 as C3 81.
    const int raw = std::system(InTerminal(work.Path(), "LC_ALL=C.UTF-8 '" CFC_BATCH "' --csv accents.TXT",
                                           "'" + (config / "answers") + "'", config / "screen")
                                    .c_str());
    const std::string screen = ReadFile(config / "screen");
    EXPECT_EQ(WEXITSTATUS(raw), 0) << screen;
    EXPECT_NE(screen.find("Please verify data: Is the text ', Jr.' part of this star's name - 'Jos\xC3\xA9 "
                          "\xC3\x81lvarez'?"),
              std::string::npos)
        << screen;
    // The v2 file keeps the Windows-1252 bytes.
    EXPECT_EQ(QueryRows(work / "Data/accents.cdb", "SELECT Stars FROM Recordings"),
              (std::vector<std::vector<std::string>>{{"text:Jos\xE9 \xC1lvarez Jr."}}));
}

} // namespace
