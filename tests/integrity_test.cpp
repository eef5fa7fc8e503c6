// What the user has is never lost and a file is never converted from the wrong
// data: two runs at once, odd entries at the target path, long paths, a log
// that cannot be had or written, closed standard streams and sources that are
// not regular files. Real cfconvert-batch processes on real files.
#include "conversion_log.h"
#include "odbc_registration.h"
#include "test_support.h"
#include "v2_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The fixture hands BatchTest the folder name "data", and the tests that set no --target look for
// their v2 files in work/data. FileLines() reads the log anew at each call and covers every run
// since Convert.log was last removed, so a test that compares the whole list in a loop has to
// remove the log first in each round.
class Integrity : public BatchTest {
protected:
    Integrity() : BatchTest("data") {}

    /* The log's lines about single files. */
    std::vector<std::string> FileLines() const { return LogFileLines(work.Path()); }
};

TEST_F(Integrity, TwoRunsAtOnceEachConvertTheirOwnFiles)
{
    // Another data source of the user's, which must survive both runs.
    WriteFile(config / "odbc.ini", "[Other_DSN]\nDriver = Microsoft Access Driver (*.mdb)\nDatabase = /srv/keep.mdb\n\n");
    // The order counts: create_directory makes one level only, so "a" and "b" have to exist before
    // "a/out" and "b/out".
    for (const char *folder : {"a", "b", "a/out", "b/out"})
        fs::create_directory(work / folder);
    const int kFiles = 25;
    // Folder b alternates two sources, n0 from empty.mdb and n1 from numvolume.mdb, while folder a
    // holds only copies of the catalogue. A file converted from its neighbour's data, or from the
    // other run's, therefore shows up as wrong rows.
    for (int i = 0; i < kFiles; ++i) {
        CopyFile(Fixture("catalog.mdb"), work / ("a/c" + std::to_string(i) + ".mdb"));
        CopyFile(Fixture(i % 2 ? "numvolume.mdb" : "empty.mdb"), work / ("b/n" + std::to_string(i) + ".mdb"));
    }
    // What each file gives in a run alone.
    fs::create_directory(work / "alone");
    ASSERT_EQ(Run("--suffix=yes --target alone a/c0.mdb b/n0.mdb b/n1.mdb").status, 0);
    const char *const all = "SELECT * FROM Recordings ORDER BY RecID";
    const Rows catalog = QueryRows(work / "alone/c0.cdb", all);
    const Rows empty = QueryRows(work / "alone/n0.cdb", all), numvolume = QueryRows(work / "alone/n1.cdb", all);
    // The row counts prove that the references can be told apart; if both were empty, the
    // comparisons below would pass whatever the two runs had mixed up.
    ASSERT_EQ(catalog.size(), 16u);
    ASSERT_EQ(numvolume.size(), 2u);

    // Two processes at the same time, each in its own folder (and so with its own log).
    const std::string command = std::string("'") + CFC_BATCH + "' --suffix=yes --target out . </dev/null";
    // Each subshell writes its program's exit status to a file of its own, because a plain "wait"
    // returns 0 whatever the background jobs returned. The status of std::system below therefore
    // says only that the shell ran; the two rc files tell how the conversions ended.
    const std::string both = "(cd '" + (work / "a") + "' && " + command + " >out.txt 2>err.txt; echo $? >rc) & " +
                             "(cd '" + (work / "b") + "' && " + command + " >out.txt 2>err.txt; echo $? >rc) & wait";
    ASSERT_EQ(std::system(both.c_str()), 0);
    EXPECT_EQ(ReadFile(work / "a/rc"), "0\n") << ReadFile(work / "a/err.txt");
    EXPECT_EQ(ReadFile(work / "b/rc"), "0\n") << ReadFile(work / "b/err.txt");
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        const std::string n = std::to_string(i);
        // (EXPECT_TRUE: a difference would print a 10,500-character plot.)
        EXPECT_TRUE(QueryRows(work / ("a/out/c" + n + ".cdb"), all) == catalog);
        EXPECT_TRUE(QueryRows(work / ("b/out/n" + n + ".cdb"), all) == (i % 2 ? numvolume : empty));
    }
    const std::string ini = ReadFile(config / "odbc.ini");
    EXPECT_NE(ini.find("[Other_DSN]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("/srv/keep.mdb"), std::string::npos) << ini;
}

TEST_F(Integrity, ASecondConversionWaitsForTheDataSourceAndSaysSo)
{
    CopyFile(Fixture("numvolume.mdb"), work / "n.mdb");
    MdbSourceLock held; // another conversion (this test) has the data source
    ASSERT_TRUE(held.Acquire([] { return true; }));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child has to leave through execl or _exit. If it returned from here, a second copy of
    // the test program would go on with the remaining tests in the same folders.
    if (child == 0) { // the batch program on a terminal, as script(1) gives it one
        const std::string command = InTerminal(work.Path(), "'" CFC_BATCH "' --suffix=yes n.mdb", "/dev/null", config / "tty");
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Polls for up to 500 times 10 ms, about 5 seconds, and stops as soon as the message is in the
    // terminal's output.
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        usleep(10000);
        waiting = fs::exists(config / "tty") &&
                  ReadFile(config / "tty").find("Waiting for another conversion to finish with the v1 data source...") !=
                      std::string::npos;
    }
    // EXPECT and not ASSERT: a failure here must not skip the release and the waitpid below, or
    // the child would be left behind.
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(fs::exists(work / "data/n.cdb"));
    // The release has to come before waitpid: the child is waiting for this lock, and waiting for
    // the child while holding it would leave both stuck.
    held.Release();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(config / "tty");
    EXPECT_EQ(QueryRows(work / "data/n.cdb", "SELECT count(*) FROM Recordings"), (Rows{{"int:2"}}));
}

TEST_F(Integrity, PathTheConfigurationCannotHoldWholeIsNotOpened)
{
    // unixODBC reads back 999 characters of the line "Database=<path>": a path
    // of 990 bytes converts, one of 991 (or about 1,100) is refused before a
    // decoy where the cut path leads could be reached.
    for (const std::size_t length : {std::size_t{990}, std::size_t{991}, std::size_t{1100}}) {
        SCOPED_TRACE(length);
        std::string folder = work.Path();
        // Each step adds 101 bytes, a slash and 100 letters, until at most 200 bytes are left for
        // the slash and the file name. From a work path of 60 bytes and a length of 990, eight
        // steps give a folder of 868 bytes.
        while (folder.size() < length - 200)
            folder += "/" + std::string(100, 'd');
        fs::create_directories(folder);
        // The 5 bytes are the slash and ".mdb". With a folder of 868 bytes the name gets 117
        // letters, and 868 + 1 + 117 + 4 = 990. The loop above leaves room for 95 to 195 letters,
        // so the name stays below the usual limit of 255 bytes.
        const std::string name = std::string(length - folder.size() - 5, 'n') + ".mdb";
        const std::string source = folder + "/" + name;
        ASSERT_EQ(source.size(), length);
        CopyFile(Fixture("numvolume.mdb"), source);
        // "Database=" takes 9 of the 999 characters, which leaves 990 for the path. At 991 bytes
        // the cut path lacks just the last letter and ends in ".md". The decoy is a real v1 file
        // with other rows, so opening it would succeed and give the wrong data instead of an
        // error.
        if (length > kMdbPathLimit) // where the cut path would lead
            CopyFile(Fixture("catalog.mdb"), source.substr(0, kMdbPathLimit));
        fs::remove(work / "Convert.log");
        const BatchOutcome run = Run("--suffix=yes '" + source + "'");
        if (length == 990) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(QueryRows(work / ("data/" + TargetName(name)), "SELECT count(*) FROM Recordings"),
                      (Rows{{"int:2"}}));
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("Error: Can't open the v1 data file:  " + name +
                               "\n\nIts path is too long for the ODBC configuration: " + std::to_string(length) +
                               " bytes, and unixODBC reads back 990 at the most."),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(FileLines(),
                  (std::vector<std::string>{"--- NOT CONVERTED: " + source + " [Can't open the v1 data file]"}));
        EXPECT_FALSE(fs::exists(work / ("data/" + TargetName(name))));
    }
}

TEST_F(Integrity, WhateverStandsAtTheTargetPathIsTheUsers)
{
    CopyFile(Fixture("catalog.TXT"), work / "catalog.TXT");
    fs::create_directory(work / "elsewhere");
    WriteFile(work / "elsewhere/keep", "kept");
    // One row for each kind of entry: `make` puts it at the target path, `overwrite` is the answer
    // given to the program, and `stillLink` says whether a symbolic link has to stand there after
    // the run. It is false for the FIFO, which never was a link, and for the dangling link that a
    // new file replaces.
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
        const char *overwrite;
        int status;
        const char *logLine;
        bool stillLink;
    } cases[] = {
        {"link to a folder", [&](const std::string &p) { fs::create_directory_symlink(work / "elsewhere", p); },
         "yes", 2, " [Unable to create new data file]", true},
        {"dangling link", [&](const std::string &p) { fs::create_symlink(work / "nowhere", p); }, "no", 1,
         " [user chose not to overwrite existing file]", true},
        {"FIFO", [&](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "no", 1,
         " [user chose not to overwrite existing file]", false},
        {"dangling link, replaced", [&](const std::string &p) { fs::create_symlink(work / "nowhere", p); }, "yes",
         0, " [9 records]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = work / "data/catalog.cdb";
        // fs::remove takes away a link itself and not what it points to, so "elsewhere" and its
        // file outlast the clean-up between cases. It also accepts a path where nothing stands.
        fs::remove(target);
        fs::remove(work / "Convert.log");
        c.make(target);
        const BatchOutcome run = Run(std::string("--csv --suffix=yes --overwrite=") + c.overwrite + " catalog.TXT");
        EXPECT_EQ(run.status, c.status) << run.err;
        ASSERT_EQ(FileLines().size(), 1u);
        EXPECT_NE(FileLines()[0].find(c.logLine), std::string::npos) << FileLines()[0];
        EXPECT_EQ(run.err.find("\nOK\n"), std::string::npos) << "a failure is never told as OK: " << run.err;
        EXPECT_EQ(fs::is_symlink(target), c.stillLink);
        EXPECT_EQ(ReadFile(work / "elsewhere/keep"), "kept");
        // Exactly one entry, "keep", may be in the folder behind the link; a second one would mean
        // that the program had written through the link.
        EXPECT_EQ(std::distance(fs::directory_iterator(work / "elsewhere"), {}), 1);
    }
    // This depends on the order of the cases: the last one replaces the dangling link, and its
    // file is the one still standing after the loop.
    EXPECT_EQ(QueryRows(work / "data/catalog.cdb", "SELECT count(*) FROM Recordings"), (Rows{{"int:9"}}));
    ExpectNoTemporaryFile(work / "data");
}

TEST_F(Integrity, LongSourceNameFitsItsTemporaryFile)
{
    // The name has 244 bytes, 11 fewer than the 255 that Linux file systems usually allow. A
    // temporary name made of the whole source name and a longer addition could not be created.
    const std::string name = std::string(240, 'L') + ".TXT";
    CopyFile(Fixture("catalog.TXT"), work / name);
    const BatchOutcome run = Run("--csv --suffix=yes " + name);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(QueryRows(work / ("data/" + std::string(240, 'L') + ".cdb"), "SELECT count(*) FROM Recordings"),
              (Rows{{"int:9"}}));
}

TEST_F(Integrity, TargetFolderTooDeepForTheEngineIsSaidSo)
{
    // Eight folders of 200 bytes: the file system takes the path, the engine
    // of v2 data files does not, and the reason says which limit it met.
    std::string deep = "deep";
    // Eight times 201 bytes make 1,608 below "deep", well over the engine's 512 and still under
    // the 4,096 that Linux takes for a path. Each folder name also stays below 255 bytes, so only
    // the engine's limit is met.
    for (int i = 0; i < 8; ++i)
        deep += "/" + std::string(200, 'd');
    fs::create_directories(work / deep);
    CopyFile(Fixture("catalog.TXT"), work / "catalog.TXT");
    const BatchOutcome run = Run("--csv --suffix=yes --target '" + (work / deep) + "' catalog.TXT");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("(the path is longer than the system allows: the engine of v2 data files opens files by "
                           "paths of 512 bytes at most, and the new file's would be "),
              std::string::npos)
        << run.err;
    ExpectNoTemporaryFile(work / deep);
}

TEST_F(Integrity, LogThatIsHeldOrCannotBeWrittenIsReported)
{
    CopyFile(Fixture("catalog.TXT"), work / "catalog.TXT");
    // Another run (this test's process) holds the log: the batch program waits
    // for it, says so without a terminal too, and then appends its own block.
    ConversionLog held;
    ASSERT_TRUE(held.Open(work.Path(), [] { return true; }));
    held.WriteLine("the other run's line");
    BatchOutcome run{};
    // The run needs a thread of its own because Run() returns only when the program has ended, and
    // the program waits for the log held here. Until join() the thread owns `run`, so the loop
    // below looks at the error file instead, for up to 200 times 50 ms, or 10 seconds.
    std::thread runner([&] { run = Run("--csv --suffix=yes catalog.TXT"); });
    const std::string waiting = "Waiting for another conversion to finish with the conversion log...";
    for (int i = 0; i < 200 && ReadFile(config / "batch.err").find(waiting) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(ReadFile(config / "batch.err").find(waiting), std::string::npos);
    EXPECT_FALSE(fs::exists(work / "data/catalog.cdb"));
    held.WriteLine("the other run's last line");
    // The log has to be closed before join(), or the program would go on waiting for it and the
    // thread would never end.
    held.Close();
    runner.join();
    EXPECT_EQ(run.status, 0) << run.err;
    const auto log = SplitLines(ReadFile(work / "Convert.log"));
    // Guards the range below: begin() + 4 is valid only if the log has at least four lines.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{"the other run's line", "the other run's last line",
                                        "++++++++++++++++++++++++++++++++++++++++++++++++++", " "}));
    EXPECT_TRUE(fs::exists(work / "data/catalog.cdb"));

    // A log on a device that takes no byte: the run converts and says what was lost.
    fs::remove(work / "Convert.log");
    // Every write to /dev/full fails with "No space left on device", though opening it works. That
    // makes the log fail at its lines and not at its opening.
    fs::create_symlink("/dev/full", work / "Convert.log");
    run = Run("--csv --suffix=yes catalog.TXT");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Conversion log incomplete: Some lines of this run could not be written to the "
                           "conversion log '" +
                           (work / "Convert.log") + "': No space left on device."),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(work / "data/catalog.cdb"));
}

// With descriptors 0 to 2 closed, the next files a process opens get those numbers. If the log
// became descriptor 1 or 2, whatever the program prints would land in it, so every line of the log
// is checked against the beginnings that log lines have.
TEST_F(Integrity, ClosedStandardStreamsNeverReachTheLog)
{
    CopyFile(Fixture("catalog.mdb"), work / "catalog.mdb");
    CopyFile(Fixture("catalog.TXT"), work / "catalog.TXT");
    for (const char *arguments : {"--suffix=yes catalog.mdb", "--csv --suffix=ask catalog.TXT"}) {
        SCOPED_TRACE(arguments);
        fs::remove(work / "Convert.log");
        // Both rounds write catalog.cdb; without this the second would meet the first one's file
        // and with it the question of overwriting.
        fs::remove(work / "data/catalog.cdb");
        const BatchOutcome run = Run(arguments, "", "<&- >&- 2>&-");
        EXPECT_EQ(run.status, 0);
        for (const std::string &line : SplitLines(ReadFile(work / "Convert.log")))
            EXPECT_TRUE(line == " " || line.rfind("*** ", 0) == 0 || line.rfind("--- ", 0) == 0 ||
                        line.rfind("Title: ", 0) == 0 || line.rfind("Target Path", 0) == 0)
                << line;
    }
}

TEST_F(Integrity, SourcesThatAreNotRegularFilesAreNotRead)
{
    ASSERT_EQ(mkfifo((work / "pipe.TXT").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((work / "pipe.mdb").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until something opens it for writing, which never happens
    // here. The timeout turns such a hang into status 124, which fails the check for 1.
    BatchOutcome run = Run("--csv pipe.TXT", "timeout 20");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("File access error: Unable to open '" + (work / "pipe.TXT") + "'"), std::string::npos)
        << run.err;
    run = Run("pipe.mdb", "timeout 20");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Error: Can't open the v1 data file:  pipe.mdb\n\nIt is not a regular file."),
              std::string::npos)
        << run.err;
    // The log is not removed between the two runs, so it holds one line from each, in the order
    // they ran.
    EXPECT_EQ(FileLines(), (std::vector<std::string>{
                               "--- CONVERSION FAILED for filename: " + (work / "pipe.TXT") +
                                   " [unable to open file for reading]",
                               "--- NOT CONVERTED: " + (work / "pipe.mdb") + " [Can't open the v1 data file]",
                           }));
    ExpectNoTemporaryFile(work / "data");
    EXPECT_TRUE(fs::is_empty(work / "data"));
}

TEST_F(Integrity, FolderWithNothingToConvertIsSaid)
{
    fs::create_directory(work / "v1");
    // A file of another type keeps the folder from being empty, so the message has to come from
    // finding no match and not from finding no entries.
    WriteFile(work / "v1/notes.txt", "");
    const BatchOutcome run = Run("v1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("The folder " + (work / "v1") + " holds no *.MDB file."), std::string::npos) << run.err;
}

} // namespace
