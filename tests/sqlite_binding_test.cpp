// The SQLite engine binding on the real engine library, and its loader on
// stand-in libraries that lack engine functions.
#include "sqlite_binding.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A bare soname with no folder, so the dynamic linker looks for it on its usual search path.
const char *const kEngine = "libsqlite3.so.0";

// The rows run in order and share one status text. The last row loads with success and still
// expects the message the row before it left, so moving or removing the second row changes what
// the third must expect.
TEST(SqliteLoad, ReportsTheLibraryOrTheFirstMissingFunction)
{
    struct Case {
        const char *name;
        std::string library;
        bool loads;
        std::string status;
    } cases[] = {
        {"missing library", "libno-such-engine.so.9", false, "General Error - Couldn't open 'libno-such-engine.so.9'"},
        {"lacks open and exec", CFC_FAKE_PARTIAL, false, "Couldn't init 'sqlite3_open'"},
        {"only the required five", CFC_FAKE_REQUIRED, true, "Couldn't init 'sqlite3_open'"}, // status untouched
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SqliteLoad(c.library), c.loads);
        EXPECT_EQ(SqliteStatus(), c.status);
    }
}

// A successful load does not write the status, as the last case above shows. The empty text is
// therefore expected only in a process where no earlier call has set one.
TEST(SqliteLoad, LeavesAnEmptyStatusOnFirstSuccess)
{
    ASSERT_TRUE(SqliteLoad(kEngine));
    EXPECT_EQ(SqliteStatus(), "");
    EXPECT_EQ(SqliteStatus(), SqliteStatus());
}

class SqliteBinding : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test calls the binding
    // without a loaded engine.
    void SetUp() override { ASSERT_TRUE(SqliteLoad(kEngine)); }
    TempFolder folder;
};

TEST_F(SqliteBinding, CreateExecCloseReportThroughTheStatusText)
{
    SqliteDb db = SqliteCreate(folder / "new.cdb", true);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(SqliteStatus(), "OK");
    EXPECT_TRUE(SqliteExec("Create Table T (A TEXT)", db));
    EXPECT_EQ(SqliteStatus(), "OK");
    // The same statement fails the second time because the table now exists, and the status
    // carries the engine's own message. Reading it twice shows that reading does not clear it.
    EXPECT_FALSE(SqliteExec("Create Table T (A TEXT)", db));
    EXPECT_EQ(SqliteStatus(), "table T already exists");
    EXPECT_EQ(SqliteStatus(), "table T already exists");
    EXPECT_TRUE(SqliteClose(db));
    EXPECT_EQ(SqliteStatus(), "OK");

    EXPECT_FALSE(SqliteExec("SELECT 1", nullptr));
    EXPECT_EQ(SqliteStatus(), "Wrong Database-Handle");
    // The text is already in place before the close, so the check after it holds whether a null
    // close writes the status or leaves it.
    SqliteExec("SELECT 1", nullptr);
    EXPECT_FALSE(SqliteClose(nullptr));
    EXPECT_EQ(SqliteStatus(), "Wrong Database-Handle");
}

TEST_F(SqliteBinding, CreateReplacesAnOldFileOnlyWhenAsked)
{
    const std::string path = folder / "old.cdb";
    SqliteDb db = SqliteCreate(path, true);
    SqliteExec("Create Table Old (A TEXT)", db);
    SqliteClose(db);

    SqliteExec("SELECT 1", nullptr); // a known status text
    // Refusing to replace a file returns null but leaves the status alone, so callers can't learn
    // the reason from the text.
    EXPECT_EQ(SqliteCreate(path, false), nullptr);
    EXPECT_EQ(SqliteStatus(), "Wrong Database-Handle");

    db = SqliteCreate(path, true);
    ASSERT_NE(db, nullptr);
    SqliteClose(db);
    // QueryRows throws when it cannot open the file, so an empty result means that the file exists
    // and that table Old went with the former one.
    EXPECT_TRUE(QueryRows(path, "SELECT name FROM sqlite_master").empty());
}

// The folder is empty, so a call that also removes empty directories, such as
// std::filesystem::remove, would delete it. The end of the message is the system's text for
// EISDIR.
TEST_F(SqliteBinding, CreateLeavesAFolderAtThePathAlone)
{
    std::filesystem::create_directory(folder / "dir.cdb");
    EXPECT_EQ(SqliteCreate(folder / "dir.cdb", true), nullptr);
    EXPECT_EQ(SqliteStatus(), "Couldn't delete the existing file '" + (folder / "dir.cdb") + "': Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.cdb"));
}

TEST_F(SqliteBinding, CreateInAMissingFolderGivesTheEnginesMessage)
{
    EXPECT_EQ(SqliteCreate(folder / "no/such/folder.cdb", true), nullptr);
    EXPECT_EQ(SqliteStatus(), "unable to open database file");
}

// Rows count from 1 and columns from 0. With three rows and two columns, row 3 with column 1 is
// the last cell, while row 0, row 4 and column 2 are out of range.
TEST_F(SqliteBinding, RecordsetWalksAndReportsBadRowsAndColumns)
{
    SqliteDb db = SqliteCreate(folder / "rs.cdb", true);
    SqliteExec("Create Table T (Name TEXT, N INTEGER)", db);
    SqliteExec("Insert Into T Values ('a', 1), ('b', NULL), ('c', 3)", db);

    SqliteRecordset rs;
    EXPECT_FALSE(SqliteQuery("SELECT * FROM T", nullptr, rs));
    EXPECT_EQ(SqliteStatus(), "Invalid Database Handle");
    EXPECT_FALSE(SqliteQuery("SELECT * FROM Nope", db, rs));
    EXPECT_EQ(SqliteStatus(), "no such table: Nope");

    // ORDER BY fixes the row order that the cell checks below rely on.
    ASSERT_TRUE(SqliteQuery("SELECT * FROM T ORDER BY Name", db, rs));
    EXPECT_EQ(rs.rowCount, 3);
    EXPECT_EQ(rs.columnCount, 2);
    EXPECT_EQ(SqliteColumnIndex(rs, "N"), 1);
    EXPECT_EQ(SqliteColumnIndex(rs, "Z"), -1);
    EXPECT_EQ(SqliteStatus(), "No such Columnname: 'Z'");

    // A new recordset already stands on its first row, with no move needed.
    ASSERT_TRUE(SqliteFieldAt(rs, 0));
    EXPECT_EQ(rs.value, "a");
    EXPECT_TRUE(SqliteMoveNext(rs));
    ASSERT_TRUE(SqliteFieldNamed(rs, "N"));
    EXPECT_EQ(rs.value, ""); // NULL
    EXPECT_TRUE(SqliteMoveLast(rs));
    EXPECT_FALSE(SqliteMoveNext(rs));
    EXPECT_TRUE(rs.atEnd);
    ASSERT_TRUE(SqliteField(rs, 3, 1));
    EXPECT_EQ(rs.value, "3");
    EXPECT_TRUE(SqliteMoveFirst(rs));
    EXPECT_FALSE(SqliteMovePrevious(rs));
    EXPECT_TRUE(rs.atBegin);

    EXPECT_FALSE(SqliteField(rs, 4, 0));
    EXPECT_EQ(SqliteStatus(), "Invalid row specified");
    EXPECT_FALSE(SqliteFieldAt(rs, 2));
    EXPECT_EQ(SqliteStatus(), "No such column index: '2'");
    EXPECT_FALSE(SqliteFieldNamed(rs, "Z"));
    EXPECT_EQ(SqliteStatus(), "No such Column name: 'Z'");
    EXPECT_FALSE(SqliteMoveTo(rs, 0));
    EXPECT_EQ(SqliteStatus(), "Invalid row specified");

    SqliteFreeRecordset(rs);
    EXPECT_EQ(SqliteStatus(), "OK");
    // A freed recordset may still be passed in: the calls fail with a status, and the same
    // variable serves the next query.
    EXPECT_FALSE(SqliteFieldAt(rs, 0));
    EXPECT_EQ(SqliteStatus(), "Invalid recordset handle");
    EXPECT_FALSE(SqliteMoveNext(rs));
    EXPECT_EQ(SqliteStatus(), "Wrong Recordset-Handle");

    // A query that matches no rows still succeeds; it is the move to the first row that fails.
    ASSERT_TRUE(SqliteQuery("SELECT * FROM T WHERE 0", db, rs));
    EXPECT_FALSE(SqliteMoveFirst(rs));
    EXPECT_EQ(SqliteStatus(), "Invalid Recordset Handle");
    SqliteFreeRecordset(rs);
    SqliteClose(db);
}

TEST_F(SqliteBinding, OpensAnExistingFileWithoutCreatingOne)
{
    EXPECT_EQ(SqliteOpen(folder / "absent.cdb"), nullptr);
    EXPECT_EQ(SqliteStatus(), "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(folder / "absent.cdb"));
    SqliteClose(SqliteCreate(folder / "present.cdb", true));
    SqliteDb db = SqliteOpen(folder / "present.cdb");
    EXPECT_NE(db, nullptr);
    SqliteClose(db);
    EXPECT_NE(SqliteVersion().find("SQLite 3."), std::string::npos);
}

} // namespace
