// The v2 data file: names, statements, stored values and the pending file that
// replaces a target only when it is complete.
#include "sqlite_binding.h"
#include "test_support.h"
#include "v2_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

// The new extension is lower case whatever the source's was, and the rest of the name keeps its
// case: "Catalog.TxT" gives "Catalog.cdb". In "a.b.mdb" the earlier dot stays.
TEST(V2File, TargetNameSwapsTheLastThreeCharacters)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Movies.mdb", "Movies.cdb"}, {"OLD.MDB", "OLD.cdb"},       {"export.TXT", "export.cdb"},
        {"MOVIES.MDB", "MOVIES.cdb"}, {"Catalog.TxT", "Catalog.cdb"}, {"a.b.mdb", "a.b.cdb"},
    };
    for (auto [source, target] : cases)
        EXPECT_EQ(TargetName(source), target) << source;
    EXPECT_EQ(UpperExtension("/x/Movies.mdb.bak"), "BAK");
    // The dot belongs to the folder "x.y", not to the file name, so there is no extension.
    EXPECT_EQ(UpperExtension("/x.y/Movies"), "");
    EXPECT_EQ(FileNameOf("/a/b/Movies.mdb"), "Movies.mdb");
}

TEST(V2File, PathsSplitAndJoinOneWay)
{
    // A bare name has no folder part (its folder to open is the current one);
    // a folder part keeps its "/", so that the two parts make the path again.
    const struct {
        const char *path, *folder, *name, *toOpen;
    } splits[] = {
        {"catalog.mdb", "", "catalog.mdb", "."},
        {"/catalog.mdb", "/", "catalog.mdb", "/"},
        {"/v1/data/catalog.mdb", "/v1/data/", "catalog.mdb", "/v1/data/"},
        {"v1/", "v1/", "", "v1/"},
    };
    for (const auto &c : splits) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
        EXPECT_EQ(FolderToOpen(c.path), c.toOpen) << c.path;
        EXPECT_EQ(JoinPath(FolderOf(c.path), FileNameOf(c.path)), c.path) << c.path;
    }
    // JoinPath adds a "/" when the folder does not end in one: "/v1" gets it, "/" does not, or the
    // result would be "//a.mdb".
    EXPECT_EQ(JoinPath("/v1", "a.mdb"), "/v1/a.mdb");
    EXPECT_EQ(JoinPath("/", "a.mdb"), "/a.mdb");
}

// The record's order is not the table's: "12" is its fifth field but the second value of the
// statement. Text goes in as it stands, so quotes must already be doubled in the record, as in
// "Ann''s Garden". Columns without a v1 field get ''.
TEST(V2File, InsertStatementHoldsTheValuesInColumnOrder)
{
    V1Record record{"Ann''s Garden", "Tom Quill", "Drama", "DVD", "12", "Shelf 3", "Spring", "7"};
    EXPECT_EQ(RecordingsInsert(record, RecIdMode::FromSource),
              "Insert Into Recordings Values ('Ann''s Garden', '12', '', 'Tom Quill', 'Drama', 'DVD', 'Shelf 3', "
              "'Spring', '', '', '', '', '7')");
    // The record's own "7" is dropped for NULL, which lets SQLite number the row.
    EXPECT_EQ(RecordingsInsert(record, RecIdMode::Numbered),
              "Insert Into Recordings Values ('Ann''s Garden', '12', '', 'Tom Quill', 'Drama', 'DVD', 'Shelf 3', "
              "'Spring', '', '', '', '', NULL)");
}

class V2FileOnDisk : public ::testing::Test {
protected:
    // The SQLite library is loaded at run time, and the statements and queries below depend on it;
    // a failed load ends the test here.
    void SetUp() override { ASSERT_TRUE(SqliteLoad("libsqlite3.so.0")); }
    TempFolder folder;
};

// Follows a new file through its whole life: Create, version table, BeginRecordings, inserts,
// commit, Publish. The rows are read back from the target, so the test covers what reached the
// disk.
TEST_F(V2FileOnDisk, NewFileHoldsTablesVersionRowAndValuesByAffinity)
{
    const std::string target = folder / "new.cdb";
    PendingV2File file;
    ASSERT_TRUE(file.Create(target, false, IdentityAt(target)));
    ASSERT_TRUE(RunVerInfoStatements(file.Db()));
    BeginRecordings(file.Db());
    // Three texts for the Volume column: "12" looks like a number and is stored as an integer,
    // while "" and "12a" stay text.
    for (const char *volume : {"12", "", "12a"}) {
        V1Record r{"O''Dell", "S", "G", "M", volume, "L", "P", ""};
        ASSERT_TRUE(SqliteExec(RecordingsInsert(r, RecIdMode::Numbered), file.Db()));
    }
    // FromSource keeps the number given: the quoted '17' is stored as the integer 17, after the
    // rows SQLite numbered 1 to 3.
    V1Record kept{"T", "", "", "", "", "", "", "17"};
    ASSERT_TRUE(SqliteExec(RecordingsInsert(kept, RecIdMode::FromSource), file.Db()));
    ASSERT_TRUE(SqliteExec(kCommit, file.Db()));
    // Even committed rows are not at the target yet; Publish puts them there.
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_TRUE(file.Publish());

    // SQLite makes sqlite_sequence itself when a table has an AUTOINCREMENT column, so it belongs
    // in the list.
    EXPECT_EQ(QueryRows(target, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (std::vector<std::vector<std::string>>{{"text:Recordings"}, {"text:VerInfo"}, {"text:sqlite_sequence"}}));
    EXPECT_EQ(QueryRows(target, "SELECT * FROM VerInfo"),
              (std::vector<std::vector<std::string>>{{"text:CineFiler", "text:2", "text:cdb"}}));
    EXPECT_EQ(QueryRows(target, "SELECT RecID, Title, Volume, Year, Length, VolTitle, Notes, Type FROM Recordings"),
              (std::vector<std::vector<std::string>>{
                  {"int:1", "text:O'Dell", "int:12", "text:", "text:", "text:", "text:", "text:"},
                  {"int:2", "text:O'Dell", "text:", "text:", "text:", "text:", "text:", "text:"},
                  {"int:3", "text:O'Dell", "text:12a", "text:", "text:", "text:", "text:", "text:"},
                  {"int:17", "text:T", "text:", "text:", "text:", "text:", "text:", "text:"}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no temporary left
}

TEST_F(V2FileOnDisk, TargetStaysUntilTheNewFileIsPublished)
{
    const std::string target = folder / "old.cdb";
    // Plain text and no database, so a change to the old file would show in the comparison below.
    WriteFile(target, "the user's old file");
    {
        // Leaves its scope without Publish. The old file must then be unchanged and the temporary
        // gone, which leaves one entry in the folder.
        PendingV2File abandoned;
        ASSERT_TRUE(abandoned.Create(target, true, IdentityAt(target)));
        RunVerInfoStatements(abandoned.Db());
    }
    EXPECT_EQ(ReadFile(target), "the user's old file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

    PendingV2File replacing;
    ASSERT_TRUE(replacing.Create(target, true, IdentityAt(target)));
    RunVerInfoStatements(replacing.Db());
    ASSERT_TRUE(replacing.Publish());
    EXPECT_EQ(QueryRows(target, "SELECT Program FROM VerInfo").size(), 1u);
}

// Create itself must refuse a folder, or a link to one, before anything is written, even though
// its second argument is true here.
TEST_F(V2FileOnDisk, WhatLeadsToAFolderIsNeitherCreatedNorTouched)
{
    namespace fs = std::filesystem;
    fs::create_directory(folder / "x.cdb");
    fs::create_directory(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", folder / "link.cdb");
    for (const char *name : {"x.cdb", "link.cdb"}) {
        SCOPED_TRACE(name);
        PendingV2File file;
        EXPECT_FALSE(file.Create(folder / name, true, IdentityAt(folder / name)));
        EXPECT_NE(file.Error().find("folder"), std::string::npos) << file.Error();
        EXPECT_TRUE(fs::is_directory(folder / name));
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link.cdb"));
    // Had Create followed the link, its file would be in this folder.
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

// Two pending files for one target can exist side by side, as with two runs at once. The first to
// publish gets the name; the other must fail and clean up after itself.
TEST_F(V2FileOnDisk, AnEntryThatAppearsMeanwhileIsNeverReplaced)
{
    namespace fs = std::filesystem;
    const std::string target = folder / "new.cdb";
    PendingV2File late, first;
    ASSERT_TRUE(late.Create(target, false, IdentityAt(target)));
    ASSERT_TRUE(first.Create(target, false, IdentityAt(target)));
    ASSERT_TRUE(RunVerInfoStatements(first.Db()));
    ASSERT_TRUE(first.Publish());
    // The other run's file stands there now: this one must not replace it.
    RunVerInfoStatements(late.Db());
    // Marks the losing file. A count of 0 at the target below proves that the first file still
    // stands there.
    SqliteExec("Create Table Marker (x)", late.Db());
    EXPECT_FALSE(late.Publish());
    EXPECT_NE(late.Error().find("something else was put there meanwhile"), std::string::npos) << late.Error();
    EXPECT_EQ(QueryRows(target, "SELECT count(*) FROM sqlite_master WHERE name = 'Marker'"),
              (std::vector<std::vector<std::string>>{{"int:0"}}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), 1); // no temporary left

    // A dangling link is an entry too.
    fs::create_symlink(folder / "nowhere", folder / "dangling.cdb");
    // Create succeeds, as it did for the free name above; the refusal comes from Publish. A check
    // that follows the link would find nothing there and take the name for free.
    PendingV2File again;
    ASSERT_TRUE(again.Create(folder / "dangling.cdb", false, IdentityAt(folder / "dangling.cdb")));
    EXPECT_FALSE(again.Publish());
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.cdb"));
}

// IdentityAt records what stands at the target when the user agrees, and Publish compares that
// with what stands there later. Replaced are the same file, even with a new time or one more hard
// link, and a name that has become free. Another file or a folder in its place makes Publish fail
// and stays as it is.
TEST_F(V2FileOnDisk, OnlyTheEntryAgreedToIsReplaced)
{
    namespace fs = std::filesystem;
    const std::string target = folder / "old.cdb", user = folder / "user.cdb";
    const struct Case {
        const char *name;
        bool agreedExists;                   /* an entry stood there when the user agreed */
        void (*meanwhile)(const std::string &target, const std::string &user);
        bool replaced;                       /* the new file stands there afterwards */
    } cases[] = {
        {"the agreed file stays", true, [](const std::string &, const std::string &) {}, true},
        {"another file moved over it", true,
         [](const std::string &t, const std::string &u) { fs::rename(u, t); }, false},
        {"the agreed file removed", true, [](const std::string &t, const std::string &) { fs::remove(t); }, true},
        {"a file appeared where none stood", false,
         [](const std::string &t, const std::string &u) { fs::rename(u, t); }, false},
        {"the agreed file touched", true,
         [](const std::string &t, const std::string &) {
             // A new modification time alone does not make it another file.
             fs::last_write_time(t, fs::last_write_time(t) + std::chrono::hours(1));
         },
         true},
        {"a backup hard link made of it", true,
         [](const std::string &t, const std::string &u) {
             // The name must be free, since a hard link cannot be made over an existing entry.
             fs::remove(u);
             fs::create_hard_link(t, u);
         },
         true},
        {"a folder moved over it", true,
         [](const std::string &t, const std::string &) {
             fs::remove(t);
             fs::create_directory(t);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all rather than remove, because the previous case may have left a folder here or,
        // as the failed cases do, a file.
        fs::remove_all(target);
        if (c.agreedExists)
            WriteFile(target, "the file the user agreed to replace");
        WriteFile(user, "the user's own file");
        PendingV2File file;
        ASSERT_TRUE(file.Create(target, true, IdentityAt(target)));
        ASSERT_TRUE(RunVerInfoStatements(file.Db()));
        c.meanwhile(target, user);
        // Taken after the change and before Publish, so it holds what a refused Publish must
        // leave. A folder or an empty place gives "".
        const std::string before = fs::is_regular_file(target) ? ReadFile(target) : std::string();
        EXPECT_EQ(file.Publish(), c.replaced) << file.Error();
        if (c.replaced) {
            EXPECT_EQ(QueryRows(target, "SELECT Program FROM VerInfo").size(), 1u);
        } else {
            EXPECT_NE(file.Error().find("something else was put there meanwhile"), std::string::npos) << file.Error();
            EXPECT_TRUE((fs::is_regular_file(target) ? ReadFile(target) : std::string()) == before)
                << "what stood there stays";
        }
        std::size_t entries = 0;
        // A temporary counts 100 and another entry 1. The folder holds at most the target and the
        // user's file, so the sum stays at 2 or less unless a temporary is left: one beside the
        // target gives 101.
        for (const auto &entry : fs::directory_iterator(folder.Path()))
            entries += entry.path().filename().string().rfind(".cfconvert-", 0) == 0 ? 100 : 1;
        EXPECT_LT(entries, 100u) << "no temporary file left";
        fs::remove_all(user);
    }
}

// A leftover's name holds a process id, then the process's start, then a number; the earlier form
// has no start. An id in use again therefore does not protect a file whose recorded start differs.
// Without a start, a running process with that id is enough to keep the file.
TEST_F(V2FileOnDisk, TemporariesOfProcessesGoneAreRemovedWhateverTheirIdDoesNow)
{
    namespace fs = std::filesystem;
    // Process 1 runs, but not since the start its name records.
    const struct {
        std::string name;
        bool stays;
    } cases[] = {
        {".cfconvert-1-1-1.tmp", false},                 // an id alive again, started at another time
        {".cfconvert-1-1-1.tmp-journal", false},
        {".cfconvert-999999999-5-1.tmp", false},         // no such process
        {".cfconvert-999999999-1.tmp", false},           // the earlier form, its process gone
        {".cfconvert-1-1.tmp", true},                    // the earlier form cannot tell
        {".cfconvert-1-x-1.tmp", true},                  // not ours
        {"film.cdb", true},
    };
    for (const auto &c : cases)
        WriteFile(folder / c.name, "left");
    PendingV2File file;
    // Create does the clearing, for leftovers in the target's folder whatever target they were
    // meant for.
    ASSERT_TRUE(file.Create(folder / "new.cdb", false, IdentityAt(folder / "new.cdb")));
    for (const auto &c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), c.stays) << c.name;
    // This process's own file is not taken for a leftover by its next one.
    PendingV2File second;
    // This Create clears the folder too while the first file is still pending. If it removed that
    // file, the statements and the Publish below would fail.
    ASSERT_TRUE(second.Create(folder / "other.cdb", false, IdentityAt(folder / "other.cdb")));
    ASSERT_TRUE(RunVerInfoStatements(file.Db()));
    EXPECT_TRUE(file.Publish()) << file.Error();
}

TEST_F(V2FileOnDisk, TemporaryNameFitsWhateverTheTargetName)
{
    // 251 letters and ".cdb" make 255 bytes. A temporary name built by adding to this one would be
    // too long, and SQLite's "-journal" needs 8 bytes more.
    const std::string target = folder / (std::string(251, 'n') + ".cdb"); // 255 bytes, the longest name
    PendingV2File file;
    ASSERT_TRUE(file.Create(target, false, IdentityAt(target))) << file.Error();
    ASSERT_TRUE(RunVerInfoStatements(file.Db())) << SqliteStatus(); // the journal needs a name too
    ASSERT_TRUE(file.Publish()) << file.Error();
    EXPECT_EQ(QueryRows(target, "SELECT Program FROM VerInfo").size(), 1u);
}

} // namespace
