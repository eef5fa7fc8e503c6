// The ODBC layer on the real unixODBC driver manager with the mdbtools driver,
// reading the fixture Access files through a private ODBC configuration.
// Each case needs a process of its own, as ctest runs it: unixODBC keeps the
// ODBCSYSINI of the first case it served for the rest of the process (see
// mdb_conversion_test.cpp).
#include "odbc_registration.h"
#include "odbc_source.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

const char *const kPassword = "Zekrimol$";

class OdbcSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        UsePrivateOdbcConfig(config);
        for (const char *name : {"catalog.mdb", "notable.mdb", "bigmemo.mdb", "empty.mdb"})
            CopyFile(Fixture(name), files / name);
        ASSERT_TRUE(OdbcInit());
    }

    /* Registers and connects to one fixture copy. */
    bool Open(const std::string &name)
    {
        return RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / name), why) &&
               odbc.Connect(kMdbSourceName, "", kPassword);
    }

    /* All rows of the current result, each value as read. */
    std::vector<std::vector<std::string>> ReadAll()
    {
        std::vector<std::vector<std::string>> rows;
        while (odbc.NextRow()) {
            std::vector<std::string> row;
            for (int c = 0; c < odbc.ColumnCount(); ++c)
                row.push_back(odbc.ColumnText(c));
            rows.push_back(row);
        }
        return rows;
    }

    TempFolder config;
    TempFolder files;
    OdbcConnection odbc;
    std::string why; /* why the last registration or read-back failed */
};

TEST_F(OdbcSource, RegistrationIsWrittenOverwrittenAndKeepsThePasswordOut)
{
    EXPECT_EQ(MdbSourceAttributes("/v1/a.mdb"),
              "Server=LocalMdb; Description=Description For LM MDB-ODBC;DSN=LegacyMdb_DSN;DBQ=/v1/a.mdb;UID=User$;");
    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "first.mdb"), why));
    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "second.mdb"), why));

    const std::string ini = ReadFile(config / "odbc.ini");
    EXPECT_EQ(SplitLines(ini, "[LegacyMdb_DSN]").size(), 2u) << ini; // one section
    EXPECT_NE(ini.find("DBQ"), std::string::npos);
    EXPECT_NE(ini.find(files / "second.mdb"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("first.mdb"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Database"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Description For LM MDB-ODBC"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("PWD"), std::string::npos) << ini;
    EXPECT_EQ(ini.find(kPassword), std::string::npos) << ini;
    // What the configuration names is read back as the driver will see it.
    EXPECT_EQ(RegisteredMdbFile(why), files / "second.mdb");
}

TEST_F(OdbcSource, RegistrationChangesNothingElseOfTheUsersConfiguration)
{
    // The user's own configuration, with comments, blank lines, odd spacing,
    // an older registration with a note in it, and no line end at its end;
    // kept in a dotfiles folder and reached through a link.
    const std::string before = "# my data sources\n; kept as they are\n\n[ODBC Data Sources]\nReports = PG\n\n"
                               "[Reports]\nDriver = PG\n  Database =  /srv/reports  \n\n[LegacyMdb_DSN]\n"
                               "; my note\nDriver=Old\nDBQ=/old.mdb\n\n[Last]\nkey=value";
    std::filesystem::create_directory(config / "dotfiles");
    WriteFile(config / "dotfiles/odbc.ini", before);
    std::filesystem::remove(config / "odbc.ini");
    std::filesystem::create_symlink(config / "dotfiles/odbc.ini", config / "odbc.ini");

    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "catalog.mdb"), why));
    EXPECT_TRUE(std::filesystem::is_symlink(config / "odbc.ini"));
    EXPECT_EQ(ReadFile(config / "odbc.ini"),
              "# my data sources\n; kept as they are\n\n[ODBC Data Sources]\nLegacyMdb_DSN=" +
                  std::string(kAccessDriverName) +
                  "\nReports = PG\n\n[Reports]\nDriver = PG\n  Database =  /srv/reports  \n\n"
                  "[LegacyMdb_DSN]\nDriver=" + kAccessDriverName +
                  "\nServer=LocalMdb\nDescription=Description For LM MDB-ODBC\nDBQ=" + (files / "catalog.mdb") +
                  "\nDatabase=" + (files / "catalog.mdb") + "\nUID=User$\n; my note\n\n[Last]\nkey=value");
    EXPECT_EQ(RegisteredMdbFile(why), files / "catalog.mdb");
    // The next registration in this process is read back as written, not as
    // unixODBC remembered it.
    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "empty.mdb"), why));
    EXPECT_EQ(RegisteredMdbFile(why), files / "empty.mdb");
    EXPECT_EQ(ReadFile(config / "odbc.ini").find("catalog.mdb"), std::string::npos);

    // A write that fails says why, and leaves the configuration as it was.
    const std::string registered = ReadFile(config / "odbc.ini");
    {
        FileSizeLimit limit(16);
        EXPECT_FALSE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "catalog.mdb"), why));
    }
    EXPECT_NE(why.find("the ODBC configuration " + (config / "odbc.ini") +
                                   " could not be written: File too large"),
              std::string::npos)
        << why;
    EXPECT_EQ(ReadFile(config / "odbc.ini"), registered);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config / "dotfiles"), {}), 1)
        << "no temporary file is left";

    // A link to a configuration not made yet: the file is made where it leads.
    std::filesystem::remove(config / "dotfiles/odbc.ini");
    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "catalog.mdb"), why));
    EXPECT_TRUE(std::filesystem::is_symlink(config / "odbc.ini"));
    EXPECT_NE(ReadFile(config / "dotfiles/odbc.ini").find("[LegacyMdb_DSN]"), std::string::npos);
}

TEST_F(OdbcSource, AConfigurationOfABlankLineOrAnyOddTextIsTaken)
{
    for (const std::string before : {"", "\n", "\r\n", ";\r\n", "\n\n", " ", "\r", "[", "[]\n"}) {
        SCOPED_TRACE(testing::PrintToString(before));
        WriteFile(config / "odbc.ini", before);
        ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "catalog.mdb"), why))
            << why;
        EXPECT_EQ(RegisteredMdbFile(why), files / "catalog.mdb");
        EXPECT_EQ(ReadFile(config / "odbc.ini").rfind(before, 0), 0u) << "the user's text stays first";
    }
}

TEST_F(OdbcSource, RegistrationReadsSectionsAsUnixOdbcDoes)
{
    const std::string mdb = files / "catalog.mdb";
    const std::string ours = "[LegacyMdb_DSN]\nDriver=" + std::string(kAccessDriverName) +
                             "\nServer=LocalMdb\nDescription=Description For LM MDB-ODBC\nDBQ=" + mdb +
                             "\nDatabase=" + mdb + "\nUID=User$\n";
    std::string oursCrLf = ours;
    for (std::size_t at = 0; (at = oursCrLf.find('\n', at)) != std::string::npos; at += 2)
        oursCrLf.replace(at, 1, "\r\n");
    const struct Case {
        const char *name;
        std::string before, after;
    } cases[] = {
        {"a header with a comment after it", "[LegacyMdb_DSN]   ; mine\nDBQ=/old.mdb\n[Last]\nk=v\n",
         ours + "[Last]\nk=v\n"},
        {"the first of two in other letter case is the one read",
         "[legacymdb_dsn]\nDBQ=/first.mdb\n\n[LegacyMdb_DSN]\nDBQ=/second.mdb\n",
         ours + "\n[LegacyMdb_DSN]\nDBQ=/second.mdb\n"},
        {"a header with spaces before it and no closing bracket", "[Other]\nk=v\n  [LegacyMdb_DSN\nDBQ=/old.mdb\n",
         "[Other]\nk=v\n" + ours},
        {"lines ending in CR LF", "[Other]\r\nk=v\r\n", "[Other]\r\nk=v\r\n\r\n" + oursCrLf},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(config / "odbc.ini", c.before);
        ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(mdb), why)) << why;
        EXPECT_EQ(ReadFile(config / "odbc.ini"), c.after);
        EXPECT_EQ(RegisteredMdbFile(why), mdb) << "unixODBC reads the section written";
    }
}

TEST_F(OdbcSource, RegistrationRespectsTheFileItReplaces)
{
    namespace fs = std::filesystem;
    const std::string ini = config / "odbc.ini", mdb = files / "catalog.mdb";
    // A copy a killed registration left, other data sources' passwords in it, goes.
    WriteFile(ini, "[Other]\nPWD=secret\n");
    WriteFile(ini + ".cfconvert-Ab12Cd", "[Other]\nPWD=secret\n");
    chmod(ini.c_str(), 0640);
    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(mdb), why)) << why;
    EXPECT_FALSE(fs::exists(ini + ".cfconvert-Ab12Cd"));
    struct stat info;
    ASSERT_EQ(stat(ini.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the file keeps its mode";

    // A file made read-only, or one with a second name, is refused as it is.
    const std::string registered = ReadFile(ini);
    chmod(ini.c_str(), 0444);
    EXPECT_FALSE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "empty.mdb"), why));
    EXPECT_NE(why.find("the ODBC configuration " + ini + " is read-only"), std::string::npos)
        << why;
    chmod(ini.c_str(), 0600);
    fs::create_hard_link(ini, config / "second-name.ini");
    EXPECT_FALSE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "empty.mdb"), why));
    EXPECT_NE(why.find("has 2 names (hard links)"), std::string::npos) << why;
    EXPECT_EQ(ReadFile(ini), registered);
    EXPECT_EQ(ReadFile(config / "second-name.ini"), registered);
    fs::remove(config / "second-name.ini");

    // A configuration made anew is its user's alone.
    fs::remove(ini);
    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(mdb), why)) << why;
    ASSERT_EQ(stat(ini.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(OdbcSource, ARunAsRootLeavesTheUsersConfigurationTheirs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, as CI runs it";
    // sudo -E on a user's configuration: the file and the lock made beside it
    // stay the user's (uid and gid 4321 here), and the file keeps its mode.
    const std::string ini = config / "odbc.ini", lock = ini + ".cfconvert-lock";
    WriteFile(ini, "[Other]\nkey=value\n");
    ASSERT_EQ(chown(ini.c_str(), 4321, 4321), 0);
    ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
    std::filesystem::remove(lock);
    MdbSourceLock held;
    ASSERT_TRUE(held.Acquire(nullptr)) << held.Error();
    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "catalog.mdb"), why)) << why;
    for (const std::string &path : {ini, lock}) {
        SCOPED_TRACE(path);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 4321u);
    }
    struct stat info;
    ASSERT_EQ(stat(ini.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(OdbcSource, AConfigurationThatIsNoFileIsRefusedAtOnce)
{
    // unixODBC would wait on a FIFO for a writer for ever.
    const std::string ini = config / "odbc.ini";
    std::filesystem::remove(ini);
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    EXPECT_FALSE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(files / "catalog.mdb"), why));
    EXPECT_EQ(why, "the ODBC configuration " + ini +
                                   " is no regular file (a FIFO); make it a file to let CFConvert register its data "
                                   "source");
}

TEST_F(OdbcSource, PathsTheConfigurationCannotHoldAreRefused)
{
    for (const std::string &path : {std::string("/v1/a;b.mdb"), std::string("/v1/a\nb.mdb"), std::string(),
                                     "/" + std::string(kMdbPathLimit, 'x')})
        EXPECT_NE(MdbPathProblem(path), "") << path.size();
    EXPECT_EQ(MdbPathProblem("/" + std::string(kMdbPathLimit - 1, 'x')), "");
}

TEST_F(OdbcSource, UnknownDriverIsRefused)
{
    EXPECT_FALSE(RegisterMdbSource("No Such Driver", MdbSourceAttributes(files / "catalog.mdb"), why));
}

TEST_F(OdbcSource, ReadsCatalogRowsAsWindows1252WithNullsAndLongValues)
{
    ASSERT_TRUE(Open("catalog.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings;"));
    EXPECT_EQ(odbc.ColumnCount(), 8);
    auto rows = ReadAll();
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Zebra Crossing", "Tom Quill, Jr.", "Drama", "DVD", "12", "Shelf 3",
                                                 "Spring", "7"}));
    // é is 0xE9, the curly quotes 0x93 0x94, the dash 0x97, the euro sign 0x80.
    const auto &cafe = rows[8];
    EXPECT_EQ(cafe[0], "Caf\xE9 \x93Noir\x94 \x97 Director\x92s Cut");
    EXPECT_EQ(cafe[6].substr(cafe[6].size() - 2), "\x80" "5");
    EXPECT_EQ(rows[1][4], "");   // NULL volume
    EXPECT_EQ(rows[15], (std::vector<std::string>{"", "", "", "", "", "", "", "53"}));
    EXPECT_EQ(rows[13][6], "First line\r\nSecond line\r\n\tTabbed third");
    EXPECT_EQ(rows[12][6].size(), 10500u);
}

TEST_F(OdbcSource, SortedQueryOrdersByTitleThenRecIdWithNullsFirst)
{
    ASSERT_TRUE(Open("catalog.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings ORDER BY [Video Title], [RecID];"));
    EXPECT_EQ(odbc.ColumnCount(), 8);
    std::vector<std::string> recIds;
    auto rows = ReadAll();
    for (const auto &row : rows)
        recIds.push_back(row[7]);
    EXPECT_EQ(recIds, (std::vector<std::string>{"52", "53", "12", "3", "40", "41", "31", "21", "11", "32", "51", "50",
                                                "30", "22", "20", "7"}));
    EXPECT_EQ(rows[11][6].size(), 10500u); // long values survive the sort whole
}

TEST_F(OdbcSource, EndOfRowsStaysAndAQueryDiscardsTheLastOne)
{
    ASSERT_TRUE(Open("catalog.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings"));
    ASSERT_TRUE(odbc.NextRow());
    EXPECT_EQ(odbc.ColumnText(0), "Zebra Crossing");
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings;"));
    int rows = 0;
    while (odbc.NextRow())
        ++rows;
    EXPECT_EQ(rows, 16); // the second query starts from the first row
    EXPECT_FALSE(odbc.NextRow());
    EXPECT_FALSE(odbc.NextRow());
    EXPECT_EQ(odbc.ColumnText(0), "");
}

TEST_F(OdbcSource, FailedConnectKeepsThePreviousConnection)
{
    ASSERT_TRUE(Open("catalog.mdb"));
    EXPECT_FALSE(Open("missing.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings"));
    ASSERT_TRUE(odbc.NextRow());
    EXPECT_EQ(odbc.ColumnText(0), "Zebra Crossing");
}

TEST_F(OdbcSource, RefusesWhatNeitherDriverNorLayerCanServe)
{
    ASSERT_TRUE(Open("notable.mdb"));
    EXPECT_FALSE(odbc.Query("SELECT * from Recordings;"));
    EXPECT_EQ(odbc.ColumnCount(), 0);
    EXPECT_FALSE(odbc.NextRow());
    ASSERT_TRUE(Open("catalog.mdb"));
    for (const char *sql : {"SELECT * from Recordings ORDER BY [No Such Column];", "SELECT * from Recordings GROUP BY x",
                            "DELETE FROM Recordings", "SELECT * from Recordings ORDER BY [RecID] DESC"}) {
        EXPECT_FALSE(odbc.Query(sql)) << sql;
        EXPECT_FALSE(odbc.NextRow()) << "no rows, sorted or not, after " << sql;
    }
}

TEST_F(OdbcSource, ReadsTheFileOnceForTwoQueriesOfOnePlainForm)
{
    ASSERT_TRUE(Open("catalog.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings;"));
    const auto plain = ReadAll();
    ASSERT_EQ(plain.size(), 16u);
    // The file changes behind the connection: the sorted query still gives the
    // rows the first query read, sorted, and reads nothing again.
    CopyFile(Fixture("empty.mdb"), files / "catalog.mdb");
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings ORDER BY [Video Title], [RecID];"));
    auto sorted = ReadAll();
    ASSERT_EQ(sorted.size(), 16u);
    EXPECT_EQ(sorted[0][7], "52");
    std::sort(sorted.begin(), sorted.end());
    auto expected = plain;
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(sorted == expected);
    // A new connect forgets them.
    ASSERT_TRUE(Open("catalog.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings ORDER BY [RecID]"));
    EXPECT_TRUE(ReadAll().empty());
}

TEST_F(OdbcSource, DamagedFileIsReportedAndTheDriverKeepsOffTheTerminal)
{
    // catalog.mdb cut short: the driver ends the rows early and says so only on
    // standard error, which is caught (here: fd 2 points at a file of the test).
    WriteFile(files / "cut.mdb", ReadFile(files / "catalog.mdb").substr(0, 114688));
    const std::string stderrFile = files / "stderr";
    const int saved = dup(2);
    const int file = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
    ASSERT_TRUE(Open("cut.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings;"));
    ReadAll(); // all 16 rows, but values on the missing pages come out empty
    const bool failed = odbc.ReadFailed();
    const std::string said = odbc.DriverMessages();
    ASSERT_TRUE(Open("catalog.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings;"));
    EXPECT_EQ(ReadAll().size(), 16u);
    EXPECT_FALSE(odbc.ReadFailed());
    EXPECT_FALSE(odbc.Query("SELECT nonsense"));
    dup2(saved, 2);
    close(saved);

    EXPECT_TRUE(failed);
    EXPECT_NE(said.find("beyond EOF"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(stderrFile), "");
}

TEST_F(OdbcSource, FlagsAValueThatReachedTheDriversCut)
{
    ASSERT_TRUE(Open("bigmemo.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings ORDER BY [Video Title], [RecID];"));
    std::vector<std::pair<std::size_t, bool>> plots;
    while (odbc.NextRow()) {
        for (int c = 0; c < 6; ++c)
            EXPECT_FALSE((odbc.ColumnText(c), odbc.LastValueMayBeCut()));
        std::size_t size = odbc.ColumnText(6).size();
        plots.emplace_back(size, odbc.LastValueMayBeCut());
        odbc.ColumnText(7);
        EXPECT_FALSE(odbc.LastValueMayBeCut());
    }
    ASSERT_EQ(plots.size(), 2u);
    int cut = 0;
    for (auto [size, flagged] : plots) {
        EXPECT_EQ(flagged, size >= kDriverValueLimit);
        cut += flagged;
    }
    EXPECT_EQ(cut, 1);
}

TEST_F(OdbcSource, EmptyTableHasColumnsAndNoRows)
{
    ASSERT_TRUE(Open("empty.mdb"));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings ORDER BY [Video Title], [RecID];"));
    EXPECT_EQ(odbc.ColumnCount(), 8);
    EXPECT_FALSE(odbc.NextRow());
}

} // namespace
