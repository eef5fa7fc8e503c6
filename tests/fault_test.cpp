// Injected faults: each case breaks one thing at a real moment of a run and
// checks that nothing is lost: sources unchanged, an existing target either
// untouched or replaced by a complete file, the log truthful, and the result
// and messages those of the conversion.
#include "conversion_log.h"
#include "conversions.h"
#include "odbc_source.h"
#include "sqlite_binding.h"
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Holds the seven column names and no records, so a source made of this line alone has nothing to
// convert.
const std::string kHeader = "\"Title\",\"Stars\",\"Genre\",\"Media\",\"Volume\",\"Location\",\"Plot\"\r\n";

/* A host that runs one fault when the progress bar first reaches a value. */
class FaultHost : public RecordingHost {
public:
    // Compared with >=, so a bar that jumps from 48 to 53 still triggers the fault, at 53.
    int faultAt = 50;
    // While empty, the host just records, so a test that sets no fault runs undisturbed.
    std::function<void()> fault;
    void SetProgress(int percent) override
    {
        RecordingHost::SetProgress(percent);
        if (fault && percent >= faultAt) {
            // The fault is taken out before it runs, so a further progress call, even one made
            // from inside the fault, cannot start it again. A moved-from std::function has no
            // specified state, hence the explicit nullptr.
            auto once = std::move(fault);
            fault = nullptr;
            once();
        }
    }
};

/* A CSV export of `rows` records of about 300 bytes each. */
std::string Export(int rows)
{
    std::string bytes = kHeader;
    // The number appears in both Title and Volume, so each record differs from the others. A
    // record with a four-digit number takes 303 bytes: Export(2000) gives about 600 KB and
    // Export(60000) about 18 MB.
    for (int i = 0; i < rows; ++i)
        bytes += "\"Title " + std::to_string(i) + "\",\"Star\",\"G\",\"M\",\"" + std::to_string(i) + "\",\"L\",\"" +
                 std::string(260, 'p') + "\"\r\n";
    return bytes;
}

class Faults : public ConversionTest {
protected:
    std::string Source(const std::string &name, const std::string &bytes) { return WriteSource(name, bytes); }

    // GoogleTest builds a new fixture for each test, so a fault or recorded message never carries
    // over between tests. A test that converts several times has to reset the host itself.
    FaultHost host;
};

TEST_F(Faults, TargetFolderRemovedInMidRun)
{
    const std::string bytes = Export(2000);
    const std::string source = Source("a.TXT", bytes);
    host.SetItems({source});
    // Runs inside SetProgress, in the middle of the conversion's own work. Linux lets an open file
    // be unlinked and its descriptor stays usable, so the removal alone need not make a write
    // fail.
    host.fault = [&] { fs::remove_all(work / "data"); };
    // True although the one file failed: the result does not say that a file was converted. The
    // titles, the log and convertedLines show that.
    EXPECT_TRUE(ConvertCsvFiles(values, host));
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Error saving data to the new file..."}));
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"--- PROBLEM ENCOUNTERED: " + source +
                                                         " [Error writing data to the new file]",
                                                     "--- CAUSE: " + source +
                                                         " [disk I/O error (the target folder was removed)]"}));
    EXPECT_TRUE(host.convertedLines.empty());
    EXPECT_EQ(ReadFile(source), bytes);
}

TEST_F(Faults, TargetFolderMovedInMidRunKeepsNoTemporaryFile)
{
    const std::string source = Source("a.TXT", Export(2000));
    host.SetItems({source});
    // A rename takes open files along: descriptors still reach them, but the paths they were
    // opened by no longer do. Deleting by the old path would therefore leave them behind in
    // "moved".
    host.fault = [&] { fs::rename(work / "data", work / "moved"); };
    EXPECT_TRUE(ConvertCsvFiles(values, host));
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Error saving data to the new file..."}));
    ExpectNoTemporaryFile(work / "moved"); // removed where they went, the journal too
}

TEST_F(Faults, ADiskThatDoesNotWriteWhatItSaysItWroteCostsNothing)
{
    // The engine is told each write went through; the disk (a stand-in file
    // layer under the engine) stored other bytes, none, or another program
    // wrote into the file after its check. Read back from the disk, each fails
    // the file; the user's file at the target path stays.
    struct Case {
        // Handed to the file layer through CFC_DISK_FAULT. Titles count from 0, so "Title 1234" is
        // found in a single record of Export(2000), the 1235th.
        const char *fault;
        // A part of the message text, searched for with find, so the wording around it may change
        // freely.
        const char *why;
    };
    // The same title is used with "change" and "drop" because different checks catch them: changed
    // bytes show up as a differing value, lost ones as a failed integrity check.
    const Case cases[] = {
        {"change:Title 1234", "differs from what was written: the values of its records differ"},
        {"drop:Title 1234", "differs from what was written: it fails the engine's integrity check"},
        {"change:FileExt TEXT", "differs from what was written: its tables are not those of a v2 data file"},
        {"change:CineFiler", "differs from what was written: its VerInfo row is not the one written"},
        {"write-after-check", "The new file was changed or replaced after it was written and checked"},
    };
    const std::string source = Source("catalog.TXT", Export(2000));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        WriteFile(work / "data/catalog.cdb", "the user's file");
        // A fresh host drops the messages of the case before. Without this the second case would
        // count two error messages and fail the size check below.
        host = FaultHost();
        host.SetItems({source});
        host.overwriteAnswers = {true};
        // Each case expects the same first log line, so one left by the case before could hide
        // that this run wrote none.
        fs::remove(work / "Convert.log");
        ASSERT_TRUE(SqliteLoad(CFC_FAULTY_DISK)) << SqliteStatus();
        setenv("CFC_DISK_FAULT", c.fault, 1);
        // The result is kept and checked later, so that the variable is cleared and the ordinary
        // engine loaded again before a failed assertion can leave the test.
        const bool ran = ConvertCsvFiles(values, host);
        unsetenv("CFC_DISK_FAULT");
        ASSERT_TRUE(SqliteLoad("libsqlite3.so.0"));
        EXPECT_TRUE(ran);
        const auto failed = host.WithTitle("Error saving data to the new file...");
        // Has to stop the test on failure, because failed[0] is read next.
        ASSERT_EQ(failed.size(), 1u) << testing::PrintToString(host.Titles());
        EXPECT_NE(failed[0].text.find(c.why), std::string::npos) << failed[0].text;
        EXPECT_EQ(ReadFile(work / "data/catalog.cdb"), "the user's file");
        ExpectNoTemporaryFile(work / "data");
        ASSERT_FALSE(FileLines().empty());
        EXPECT_EQ(FileLines().front(), "--- PROBLEM ENCOUNTERED: " + source + " [Error writing data to the new file]");
        EXPECT_TRUE(host.convertedLines.empty());
    }
}

TEST_F(Faults, SourceDeletedBetweenListingAndRun)
{
    TempFolder odbc;
    UsePrivateOdbcConfig(odbc);
    ASSERT_TRUE(OdbcInit());
    CopyFile(Fixture("empty.mdb"), work / "v1/gone.mdb");
    WriteFile(work / "data/gone.cdb", "old");
    // The second item is not a v1 data file and gets the "Invalid file" message. It also shows
    // that the run goes on after the missing source, and that such an item adds no line to those
    // FileLines returns.
    host.SetItems({work / "v1/gone.mdb", Source("gone.TXT", kHeader)});
    // Deleted after SetItems, so the list still names a file that is no longer there.
    fs::remove(work / "v1/gone.mdb");
    // A yes is ready, so a wrongly asked question would not by itself protect the old target.
    host.overwriteAnswers = {true};
    EXPECT_TRUE(ConvertMdbFiles(values, host));
    // No question about its target: the source is gone before it is asked.
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Error", "Invalid file"}));
    EXPECT_EQ(host.messages[0].text, "Can't open the v1 data file:  gone.mdb\r\n\r\nIt no longer exists.");
    EXPECT_EQ(ReadFile(work / "data/gone.cdb"), "old");
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"--- NOT CONVERTED: " + (work / "v1/gone.mdb") +
                                                     " [Can't open the v1 data file]"}));
}

/* Starts cfconvert-batch with `arguments` in `folder`, its standard error into
   `errorFile`, and returns once it builds its new file in `target` (the engine's
   journal is there then). -1 when it did not get that far. */
pid_t StartBatchUntilBuilding(const std::string &folder, const std::vector<std::string> &arguments,
                              const std::string &errorFile, const std::string &target)
{
    // The child leaves through exec or _exit, so it never returns into the test framework or
    // flushes output buffers copied from the parent.
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        // execv wants pointers to non-const characters but does not change them. The strings
        // belong to `arguments`, which stays alive until the program is replaced.
        std::vector<char *> argv{const_cast<char *>(CFC_BATCH)};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execv(CFC_BATCH, argv.data());
        // Reached only if execv fails; 127 is the shell's usual code for a command that could not
        // be run.
        _exit(127);
    }
    // 5000 passes with a 1 ms pause give the program at least five seconds. The loop is skipped
    // when fork failed.
    for (int i = 0; child > 0 && i < 5000; ++i) {
        // `target` must exist beforehand, as the iterator throws on a missing folder.
        for (const auto &entry : fs::directory_iterator(target)) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 tests for a prefix: ".cfconvert-x-journal" matches,
            // "big.cdb-journal" does not.
            if (name.rfind(".cfconvert-", 0) == 0 && name.find("-journal") != std::string::npos)
                return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

TEST_F(Faults, InterruptedRunEndsProperly)
{
    // About 18 MB, to keep the program busy building long enough for the signal to arrive before
    // it is done.
    const std::string bytes = Export(60000);
    const std::string source = Source("big.TXT", bytes);
    const std::string other = Source("other.TXT", Export(3));
    // Written once for all the passes: an interrupted run must leave it alone, so the next pass
    // finds it again.
    WriteFile(work / "data/big.cdb", "old big");
    // Each signal alone, and twice at once (timeout(1) sends SIGTERM to the
    // program and then to its process group): one request each.
    for (const auto &[signal, times] : std::vector<std::pair<int, int>>{{SIGINT, 1}, {SIGTERM, 1}, {SIGHUP, 1},
                                                                         {SIGTERM, 2}, {SIGINT, 2}}) {
        SCOPED_TRACE(std::to_string(signal) + " x" + std::to_string(times));
        fs::remove(work / "Convert.log");
        const pid_t child = StartBatchUntilBuilding(work.Path(), {"--csv", "--overwrite=yes", source, other},
                                                    work / "err", work / "data");
        // Must stop here on -1, since kill with -1 signals every process the user may signal.
        ASSERT_GT(child, 0);
        for (int i = 0; i < times; ++i)
            kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        // An ordinary exit, even with an error code, fails this. WTERMSIG below has a meaning only
        // for a process ended by a signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << "it ends by the signal once the run has ended properly";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(ReadFile(work / "data/big.cdb"), "old big");
        ExpectNoTemporaryFile(work / "data");
        const auto log = LogLines();
        // The lines are counted from the end: -4 is the interrupted source, -3 the one not
        // started, -2 the start of the closing lines. Fewer than four would read before the
        // beginning.
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log.end()[-4], "--- NOT CONVERTED: " + source + " [Interrupted]");
        EXPECT_EQ(log.end()[-3], "--- NOT CONVERTED: " + other + " [Interrupted]") << "the source left out is named";
        EXPECT_EQ(log.end()[-2].rfind("*** Procedure Finished ", 0), 0u) << "the closing lines";
        EXPECT_FALSE(fs::exists(work / "data/other.cdb")) << "no further file is started";
    }
}

TEST_F(Faults, HelpersEndWithTheProgramHoweverItEnds)
{
    // Both helpers of a file wait (they stand in for a driver and a reader
    // that take their time); the program is killed: neither outlives it.
    CopyFile(Fixture("catalog.mdb"), work / "v1/a.mdb");
    for (const char *helper : {"odbc", "mdb"}) {
        // With exec, sleep takes the place of the shell, so each helper is one process and a
        // direct child of the program. Its 60 seconds outlast the waits below, so it does not end
        // by itself in time to pass the test.
        WriteFile(work / (std::string(helper) + "-reader"), "#!/bin/sh\nexec sleep 60\n");
        fs::permissions(work / (std::string(helper) + "-reader"), fs::perms::owner_all);
    }
    // Set before fork so that the child inherits both, and cleared in the parent afterwards so
    // that later tests do not use these scripts.
    setenv("CFC_ODBC_READER", (work / "odbc-reader").c_str(), 1);
    setenv("CFC_MDB_READER", (work / "mdb-reader").c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
        const int none = open("/dev/null", O_RDWR);
        dup2(none, 0), dup2(none, 1), dup2(none, 2);
        execl(CFC_BATCH, CFC_BATCH, "--target", work.Path().c_str(), (work / "v1/a.mdb").c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    unsetenv("CFC_ODBC_READER");
    unsetenv("CFC_MDB_READER");
    ASSERT_GT(child, 0);
    // The processes whose parent is the program.
    const auto helpersOf = [](pid_t parent) {
        std::vector<pid_t> found;
        for (const auto &entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            // In /proc the folders with all-digit names are the processes.
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string stat = ReadFile(entry.path() / "stat");
            // The process name stands in parentheses and may itself contain spaces or ')', so
            // parsing starts after the last one. From "812 (a) b) S 800" that leaves " S 800": the
            // state S is skipped and 800 is the parent. A text without ')' is passed over.
            const std::size_t end = stat.rfind(')');
            int ppid = 0;
            if (end != std::string::npos && std::sscanf(stat.c_str() + end + 1, " %*c %d", &ppid) == 1 &&
                ppid == parent)
                found.push_back(std::stoi(name));
        }
        return found;
    };
    std::vector<pid_t> helpers;
    for (int i = 0; i < 200 && helpers.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        helpers = helpersOf(child);
    }
    // Without this stop, an empty list would let the loop below pass without checking anything.
    ASSERT_EQ(helpers.size(), 2u) << "both helpers run";
    // SIGKILL cannot be caught, so the program gets no chance to end its helpers itself.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (const pid_t helper : helpers) {
        bool gone = false;
        // The helpers are not children of the test, so waitpid cannot be used and /proc is polled
        // instead, for about two seconds each.
        for (int i = 0; i < 100 && !gone; ++i) {
            const std::string stat = ReadFile("/proc/" + std::to_string(helper) + "/stat");
            // A zombie (state Z) has ended and is merely not yet collected by its new parent, so
            // it counts as gone.
            gone = stat.empty() || stat.find(") Z ") != std::string::npos;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(gone) << "helper " << helper << " outlived the program";
        if (!gone)
            kill(helper, SIGKILL);
    }
}

TEST_F(Faults, KilledRunLeavesNothingAtTheTargetAndTheNextRunWorks)
{
    const std::string bytes = Export(60000);
    const std::string source = Source("big.TXT", bytes);
    WriteFile(work / "data/big.cdb", "old big");
    // Kill it once it writes its records (the engine's journal is there then too).
    const pid_t child =
        StartBatchUntilBuilding(work.Path(), {"--csv", "--overwrite=yes", source}, work / "err", work / "data");
    ASSERT_GT(child, 0);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Confirms that the kill hit a running program. Had it finished first, the target would
    // rightly have been replaced.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(work / "data/big.cdb"), "old big");
    EXPECT_EQ(ReadFile(source), bytes);

    // The second run takes place in the test's own process, with no fault set, on the same source
    // and target.
    host.SetItems({source});
    host.overwriteAnswers = {true};
    EXPECT_TRUE(ConvertCsvFiles(values, host));
    EXPECT_EQ(QueryRows(work / "data/big.cdb", "SELECT count(*) FROM Recordings"), (Rows{{"int:60000"}}));
    // The one entry left is big.cdb, so both the killed run's temporary file and its journal must
    // have been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "data"), {}), 1); // the leftover is gone
}

TEST_F(Faults, OddValuesAreStoredByteForByte)
{
    std::string everyByte;
    // Gives 252 different bytes, the comma among them. Those from 128 up do not form valid UTF-8
    // in this order, so a conversion or check of the encoding would show. Zero is left out.
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n' && b != '"')
            everyByte += static_cast<char>(b);
    }
    // The quotes go in undoubled and are expected back just so: a quote within a field does not
    // end it.
    everyByte += "\"quoted\" it's";
    // Commas inside a quoted value must not split it into columns.
    const std::string commas(100000, ',');
    const std::string huge(50 * 1000 * 1000, 'x');
    const std::string source = Source("odd.TXT", kHeader + "\"" + everyByte + "\",\"" + commas +
                                                     "\",\"\",\"\",\"\",\"\",\"\"\r\n\"Huge\",\"\",\"\",\"\",\"\",\"\",\"" +
                                                     huge + "\"\r\n");
    host.SetItems({source});
    EXPECT_TRUE(ConvertCsvFiles(values, host));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(QueryRows(work / "data/odd.cdb", "SELECT Title, Stars FROM Recordings WHERE RecID = 1"),
              (Rows{{"text:" + everyByte, "text:" + commas}}));
    // Asks for the length so as not to fetch 50 MB; each x is one character, so characters and
    // bytes agree.
    EXPECT_EQ(QueryRows(work / "data/odd.cdb", "SELECT length(Plot) FROM Recordings WHERE RecID = 2"),
              (Rows{{"int:50000000"}}));
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"--- Converted filename: " + source + " [2 records]"}));
}

TEST_F(Faults, PathsWithSpacesApostrophesAndAccents)
{
    // The accented letters are UTF-8 bytes. A \x escape swallows every hex digit that follows it,
    // so a letter from a to f straight after one would need the string split there.
    const std::string folder = work / "v1/My Films/Kit's \xC3\xA9t\xC3\xA9";
    fs::create_directories(folder);
    fs::create_directories(work / "data/Ann's new d\xC3\xA9j\xC3\xA0");
    // The slash at the end is needed: the query below appends the file name directly to this
    // value.
    values.targetFolder = work / "data/Ann's new d\xC3\xA9j\xC3\xA0/";
    const std::string source = folder + "/Ann's export \xC3\xA9.TXT";
    WriteFile(source, kHeader + "\"A\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
    host.SetItems({source});
    EXPECT_TRUE(ConvertCsvFiles(values, host));
    EXPECT_EQ(QueryRows(values.targetFolder + "Ann's export \xC3\xA9.cdb", "SELECT Title FROM Recordings"),
              (Rows{{"text:A"}}));
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"--- Converted filename: " + source + " [1 records]"}));
    EXPECT_NE(ReadFile(LogPath(work.Path())).find("Target Path for converted files: " + values.targetFolder + "\r\n"),
              std::string::npos);
}

} // namespace
