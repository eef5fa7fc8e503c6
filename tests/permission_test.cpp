// Failures that come from missing file permissions. Root may write anywhere,
// so when started as root this program drops to the unprivileged user "nobody"
// before any test runs; the cases use only files they write themselves.
#include "conversion_log.h"
#include "conversions.h"
#include "mdb_source.h"
#include "odbc_registration.h"
#include "odbc_source.h"
#include "sqlite_binding.h"
#include "test_support.h"
#include "v2_file.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

/* catalog.mdb, read while the process may still read the source tree (a
   checkout under /root is closed to "nobody"). */
std::string catalogBytes;

// GoogleTest builds a new fixture object for each test, so every case gets its own folder member
// and none sees modes changed by another case.
class Permissions : public ::testing::Test {
protected:
    // SQLite is loaded at run time here. A failed ASSERT in SetUp makes GoogleTest skip the test
    // body, so no case calls into a library that did not load.
    void SetUp() override { ASSERT_TRUE(SqliteLoad("libsqlite3.so.0")); }
    TempFolder folder;
};

TEST_F(Permissions, CreateNeverOpensAnOldFileItCannotDelete)
{
    std::filesystem::create_directory(folder / "locked");
    const std::string old = folder / "locked/old.cdb";
    SqliteDb db = SqliteCreate(old, true);
    SqliteExec("Create Table Old (A TEXT)", db);
    SqliteClose(db);
    // Deleting a file needs write permission on its folder, not on the file. Mode 0555 therefore
    // blocks the delete while old.cdb itself stays writable, so simply opening it would still
    // succeed; that is the case to be refused.
    chmod((folder / "locked").c_str(), 0555);

    EXPECT_EQ(SqliteCreate(old, true), nullptr);
    EXPECT_EQ(SqliteStatus(), "Couldn't delete the existing file '" + old + "': Permission denied");
    // The table Old is the single entry in sqlite_master. An emptied file would give 0 rows, and
    // one with further tables added would give more than 1.
    EXPECT_EQ(QueryRows(old, "SELECT name FROM sqlite_master").size(), 1u);
}

TEST_F(Permissions, AnAccessFileNoOneMayReadSaysSo)
{
    WriteFile(folder / "locked.mdb", catalogBytes);
    // Mode 0200 leaves the owner write but no read permission. The file exists and its bytes are
    // good, so the reason given can come only from the mode; the same bytes at 0600 then draw no
    // objection.
    chmod((folder / "locked.mdb").c_str(), 0200);
    EXPECT_EQ(NotAnAccessFile(folder / "locked.mdb"), "It cannot be read: Permission denied.");
    chmod((folder / "locked.mdb").c_str(), 0600);
    EXPECT_EQ(NotAnAccessFile(folder / "locked.mdb"), "");
}

TEST_F(Permissions, AFolderThatCannotTakeFilesSaysWhy)
{
    std::filesystem::create_directory(folder / "locked");
    // An empty string means the folder can take files. Asking before the chmod shows that the
    // later answer is due to the mode alone.
    EXPECT_EQ(FolderCannotTakeFiles(folder / "locked"), "");
    chmod((folder / "locked").c_str(), 0555);
    EXPECT_EQ(FolderCannotTakeFiles(folder / "locked"), "Permission denied");
}

TEST_F(Permissions, AConfigurationInAFolderThatTakesNoFilesSaysHowToMendIt)
{
    // The configuration itself may be writable: its lock, and its new copy,
    // are made beside it.
    std::filesystem::create_directory(folder / "odbc");
    WriteFile(folder / "odbc/odbc.ini", "[Other]\nA=1\n");
    chmod((folder / "odbc").c_str(), 0555);
    // The variable holds for the whole process, so it is unset again below. The checks in between
    // are EXPECTs, which carry on after a failure, so that cleanup is still reached.
    setenv("ODBCINI", (folder / "odbc/odbc.ini").c_str(), 1);
    MdbSourceLock lock;
    EXPECT_FALSE(lock.Acquire(nullptr));
    const std::string lockFolder = folder / "odbc/";
    EXPECT_EQ(lock.Error(), "the folder " + lockFolder +
                                   " of the ODBC configuration takes no new files (Permission denied), and CFConvert "
                                   "keeps its lock file " + lockFolder + "odbc.ini.cfconvert-lock there while it "
                                   "registers its data source; make the folder writable (chmod u+w " + lockFolder +
                                   "), or set ODBCINI to a configuration in a folder you can write");
    unsetenv("ODBCINI");
    chmod((folder / "odbc").c_str(), 0755);
}

TEST_F(Permissions, ReadOnlyFoldersStopTheRunWithTheirMessages)
{
    namespace fs = std::filesystem;
    fs::create_directory(folder / "data");
    fs::create_directory(folder / "work");
    WriteFile(folder / "a.TXT", "\"Title\"\r\n\"A\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
    SharedValues values;
    values.workingFolder = folder / "work";
    values.targetFolder = folder / "data/";

    chmod((folder / "data").c_str(), 0555);
    RecordingHost host;
    host.SetItems({folder / "a.TXT"});
    EXPECT_FALSE(ConvertCsvFiles(values, host));
    // This has to be an ASSERT, because the next check indexes messages[0], which exists only if a
    // message was recorded.
    ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Unable to create new data file"}));
    // The engine's message, and the folder's own cause after it.
    EXPECT_EQ(host.messages[0].text, "Error encountered trying to create v2 data file - " + (folder / "data/a.cdb") +
                                         "...\r\nunable to open database file (" + (folder / "data/") +
                                         ": Permission denied)\r\n\r\nTerminating current conversion "
                                         "process ... please investigate error and try again.");
    EXPECT_EQ(SplitLines(ReadFile(folder / "work/Convert.log")).back(),
              "--- NOT CONVERTED: " + (folder / "a.TXT") + " [Unable to create new data file]");
    EXPECT_TRUE(fs::is_empty(folder / "data"));

    // A target folder that is gone.
    values.targetFolder = folder / "gone/";
    // A fresh host drops the messages of the run before, so index 0 is this run's first message.
    host = RecordingHost{};
    host.SetItems({folder / "a.TXT"});
    EXPECT_FALSE(ConvertCsvFiles(values, host));
    EXPECT_NE(host.messages.at(0).text.find("unable to open database file (" + (folder / "gone/") +
                                            ": No such file or directory)"),
              std::string::npos)
        << host.messages[0].text;
    // The target is made valid again here and writable below, which leaves the working folder as
    // the one cause of the third failure.
    values.targetFolder = folder / "data/";

    chmod((folder / "data").c_str(), 0755);
    // A read-only folder still lets an existing file in it be written. The log of the earlier runs
    // must go first, so that this run has to create one and fails.
    fs::remove(folder / "work/Convert.log");
    chmod((folder / "work").c_str(), 0555);
    host = RecordingHost{};
    host.SetItems({folder / "a.TXT"});
    EXPECT_FALSE(ConvertCsvFiles(values, host));
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Aborting procedure"}));
    EXPECT_TRUE(fs::is_empty(folder / "data"));
}

/* A host that makes a folder read-only when the progress bar first reaches 50. */
class LockingHost : public RecordingHost {
public:
    // Empty means nothing is locked, as in a host made with LockingHost{}. It is cleared after the
    // chmod, so the folder is locked once and later progress calls leave its mode alone.
    std::string lockAt50;
    void SetProgress(int percent) override
    {
        RecordingHost::SetProgress(percent);
        if (percent >= 50 && !lockAt50.empty()) {
            chmod(lockAt50.c_str(), 0555);
            lockAt50.clear();
        }
    }
};

TEST_F(Permissions, FaultsOfPermissionLoseNothing)
{
    namespace fs = std::filesystem;
    fs::create_directory(folder / "data");
    fs::create_directory(folder / "work");
    std::string bytes = "\"Title\"\r\n";
    // Each record has seven fields and takes 324 to 327 bytes, about 980,000 bytes in all, so that
    // writing is still under way when the progress reaches 50.
    for (int i = 0; i < 3000; ++i)
        bytes += "\"T" + std::to_string(i) + "\",\"" + std::string(300, 's') + "\",\"\",\"\",\"\",\"\",\"\"\r\n";
    WriteFile(folder / "a.TXT", bytes);
    WriteFile(folder / "b.TXT", bytes);
    chmod((folder / "b.TXT").c_str(), 0);
    WriteFile(folder / "data/a.cdb", "old a");
    SharedValues values;
    values.workingFolder = folder / "work";
    values.targetFolder = folder / "data/";

    // The target folder turns read-only while the records are written; the source cannot be read.
    LockingHost host;
    host.SetItems({folder / "b.TXT", folder / "a.TXT"});
    // One answer is enough: b.TXT cannot be read and leads to no overwrite question, so only
    // a.TXT, whose a.cdb already exists, uses it.
    host.overwriteAnswers = {true};
    host.lockAt50 = folder / "data";
    // The run returns true although both items fail. Faults of a single item are logged and the
    // run goes on, whereas a target file that cannot be created ends it with false.
    EXPECT_TRUE(ConvertCsvFiles(values, host));
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"File access error", "Overwrite file?",
                                                       "Error saving data to the new file..."}));
    // The overwrite was agreed to, yet the old content must still be there, because the new file
    // could not be completed.
    EXPECT_EQ(ReadFile(folder / "data/a.cdb"), "old a");
    EXPECT_EQ(ReadFile(folder / "a.TXT"), bytes);
    auto lines = SplitLines(ReadFile(folder / "work/Convert.log"));
    // Three lines come before the first item in the log, and the items follow in list order, so
    // b.TXT is at index 3 and a.TXT at 4.
    EXPECT_EQ(lines[3], "--- CONVERSION FAILED for filename: " + (folder / "b.TXT") + " [unable to open file for reading]");
    EXPECT_EQ(lines[4], "--- PROBLEM ENCOUNTERED: " + (folder / "a.TXT") + " [Error writing data to the new file]");

    // A log that may not be written stops the run before anything happens.
    chmod((folder / "data").c_str(), 0755);
    const std::string log = ReadFile(folder / "work/Convert.log");
    chmod((folder / "work/Convert.log").c_str(), 0444);
    host = LockingHost{};
    host.SetItems({folder / "a.TXT"});
    EXPECT_FALSE(ConvertCsvFiles(values, host));
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Aborting procedure"}));
    EXPECT_EQ(ReadFile(folder / "work/Convert.log"), log);
    EXPECT_EQ(ReadFile(folder / "data/a.cdb"), "old a");

    // A log that may be written but not read keeps its history: the run appends.
    chmod((folder / "work/Convert.log").c_str(), 0200);
    host = LockingHost{};
    host.SetItems({folder / "a.TXT"});
    host.overwriteAnswers = {true};
    EXPECT_TRUE(ConvertCsvFiles(values, host));
    chmod((folder / "work/Convert.log").c_str(), 0644);
    const std::string after = ReadFile(folder / "work/Convert.log");
    EXPECT_EQ(after.compare(0, log.size(), log), 0);
    // The search starts at log.size(), so a row of plus signs from the earlier run cannot satisfy
    // it.
    EXPECT_NE(after.find(std::string(50, '+'), log.size()), std::string::npos);
    EXPECT_NE(after.find("--- Converted filename: " + (folder / "a.TXT") + " [3000 records]"), std::string::npos);
}

} // namespace

// The order matters: the fixture is read with the starting rights, then root is dropped, and only
// then do the tests run.
int main(int argc, char **argv)
{
    catalogBytes = ReadFile(Fixture("catalog.mdb"));
    if (geteuid() == 0) {
        const gid_t nobodyGroup = 65534;
        const uid_t nobody = 65534;
        // Groups go before the user, since a process that has given up root may no longer change
        // them. Setting the real, effective and saved ids together leaves no way back to root, and
        // access() below judges by the real ids.
        if (setgroups(0, nullptr) != 0 || setresgid(nobodyGroup, nobodyGroup, nobodyGroup) != 0 ||
            setresuid(nobody, nobody, nobody) != 0) {
            // Going on as root would make the cases meaningless, as root is not held back by these
            // file modes.
            perror("dropping root");
            return 1;
        }
        // A temporary folder of root's own (TMPDIR) is closed to "nobody".
        if (access(std::filesystem::temp_directory_path().c_str(), W_OK | X_OK) != 0)
            setenv("TMPDIR", "/tmp", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    // The fixtures and their temporary folders are created inside this call, so they belong to the
    // unprivileged user and follow the TMPDIR chosen above.
    return RUN_ALL_TESTS();
}
