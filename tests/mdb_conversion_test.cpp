// The Access road: ConvertMdbFiles on the fixture .mdb files through the real
// unixODBC and mdbtools driver, into real v2 data files.
//
// Each case needs a process of its own, and ctest runs it so (one process a
// case, as gtest_discover_tests lists them): every case has a private ODBC
// configuration in a folder of its own, and unixODBC keeps the ODBCSYSINI it
// read first for the rest of the process, so a second case in the same process
// would reach the first case's removed folder. Run the program whole only with
// --gtest_filter naming one case.
#include "cleanup_rules.h"
#include "conversion_log.h"
#include "conversions.h"
#include "jet3_writer.h"
#include "odbc_registration.h"
#include "odbc_source.h"
#include "second_reader.h"
#include "v2_file.h"
#include "sqlite_binding.h"
#include "helper_process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

class MdbConversion : public ConversionTest {
protected:
    void SetUp() override
    {
        ConversionTest::SetUp();
        UsePrivateOdbcConfig(config);
        ASSERT_TRUE(OdbcInit());
    }

    /* Copies a fixture into the v1 folder (under another name if given). */
    std::string Source(const std::string &fixture, const std::string &name = "")
    {
        const std::string path = work / ("v1/" + (name.empty() ? fixture : name));
        CopyFile(Fixture(fixture), path);
        return path;
    }
    bool Run(const std::vector<std::string> &paths)
    {
        host.SetItems(paths);
        return ConvertMdbFiles(values, host);
    }
    Rows Query(const std::string &target, const std::string &sql) const
    {
        return QueryRows(work / ("data/" + target), sql);
    }

    TempFolder config;
    RecordingHost host;
};

/* What the v2 file must hold for a source row: the space rule on every value,
   Volume as an integer where it is one, the RecID kept. */
std::vector<std::string> ExpectedRow(const std::vector<std::string> &source, const std::string &stars)
{
    auto t = [](const std::string &s) { return "text:" + s; };
    const std::string volume = SpaceRule(source[4]);
    const bool integer = !volume.empty() && volume.find_first_not_of("0123456789") == std::string::npos;
    return {t(SpaceRule(source[0])), integer ? "int:" + volume : t(volume), t(""), t(stars),
            t(SpaceRule(source[2])), t(SpaceRule(source[3])), t(SpaceRule(source[5])), t(SpaceRule(source[6])),
            t(""), t(""), t(""), t(""), "int:" + source[7]};
}

/* The running cfconvert-odbc-reader of this process (the driver's), or 0. */
pid_t DriverProcessOfOurs()
{
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string stat = ReadFile(entry.path() / "stat");
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || stat.compare(open + 1, close - open - 1, "cfconvert-odbc-") != 0)
            continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid() && state != 'Z')
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return 0;
}

/* A v1 file of `count` rows whose first row by title has a star with a
   suffix: the suffix question comes first, while the driver still reads. */
std::string ManyRows(int count)
{
    std::vector<Jet3Row> rows;
    rows.push_back({{std::string("AAA First"), std::string("Ann Lee, Jr."), std::string("Drama"), std::string("DVD"),
                     std::string("1"), std::string("Shelf"), std::string("Plot")},
                    1});
    for (int i = 1; i < count; ++i)
        rows.push_back({{"Title " + std::to_string(i), std::string("Star"), std::string("Drama"), std::string("DVD"),
                         std::to_string(i % 50), std::string("Shelf"), std::string("A plot of some length, row ") +
                                                                        std::to_string(i)},
                        i + 1});
    return Jet3V1File(rows);
}

TEST_F(MdbConversion, RowsStoredWhileTheDriverReadsFailWithTheDriver)
{
    // The second reader's values are stored while the driver still reads;
    // the driver's process ends abnormally meanwhile: the file fails whole.
    const std::string source = work / "v1/many.mdb";
    WriteFile(source, ManyRows(40000));
    bool killed = false, asked = false;
    host.whileAsked = [&] {
        asked = true;
        if (const pid_t driver = DriverProcessOfOurs(); driver > 0 && !killed)
            killed = kill(driver, SIGKILL) == 0;
    };
    ASSERT_TRUE(Run({source}));
    ASSERT_TRUE(asked);
    if (!killed) // a slow machine, or a build with the sanitizers: the reader came last
        GTEST_SKIP() << "the driver had read the file before the first question";
    ASSERT_EQ(host.Titles().back(), "Error reading the v1 data file...");
    // Killed by another program long before its time was up: said as such.
    EXPECT_NE(host.messages.back().text.find(
                  "The ODBC driver's process was ended from outside (signal 9) while it read the v1 data file."),
              std::string::npos)
        << host.messages.back().text;
    EXPECT_FALSE(fs::exists(work / "data/many.cdb"));
    EXPECT_TRUE(fs::is_empty(work / "data"));
    EXPECT_EQ(FileLines().front(), "--- PROBLEM ENCOUNTERED: " + source + " [Error reading the v1 data file]");
}

TEST_F(MdbConversion, AStopWhileTheDriverReadsEndsItAndTheFile)
{
    const std::string source = work / "v1/many.mdb";
    WriteFile(source, ManyRows(40000));
    pid_t driverAtTheQuestion = 0;
    host.whileAsked = [&] {
        driverAtTheQuestion = DriverProcessOfOurs();
        host.stop = true; // Cancel, at the first question
    };
    Run({source});
    if (driverAtTheQuestion == 0) // a slow machine, or a build with the sanitizers: the reader came last
        GTEST_SKIP() << "the driver had read the file before the first question";
    EXPECT_EQ(DriverProcessOfOurs(), 0) << "the driver's process is ended and reaped";
    EXPECT_TRUE(fs::is_empty(work / "data"));
    EXPECT_EQ(FileLines().front(), "--- NOT CONVERTED: " + source + " [Interrupted]");
}

TEST_F(MdbConversion, AValueStoredOtherThanBoundFailsTheFile)
{
    // The engine changes one value between binding and storing; the written
    // file read back shows it, and nothing is put at the target path.
    ASSERT_TRUE(SqliteLoad(CFC_FAULTY_SQLITE)) << SqliteStatus();
    WriteFile(work / "data/catalog.cdb", "the user's file");
    host.overwriteAnswers = {true};
    const std::string source = Source("catalog.mdb");
    const bool ran = Run({source});
    ASSERT_TRUE(SqliteLoad("libsqlite3.so.0"));
    ASSERT_TRUE(ran);
    const auto failed = host.WithTitle("Error saving data to the new file...");
    ASSERT_EQ(failed.size(), 1u) << testing::PrintToString(host.Titles());
    EXPECT_NE(failed[0].text.find("differs from what was written: the values of its records differ from the values stored"),
              std::string::npos)
        << failed[0].text;
    EXPECT_EQ(ReadFile(work / "data/catalog.cdb"), "the user's file");
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "data"), {}), 1);
    EXPECT_TRUE(host.convertedLines.empty());
}

TEST_F(MdbConversion, ConvertsTheCatalogEndToEnd)
{
    const std::string source = Source("catalog.mdb");
    const std::string before = ReadFile(source);
    ASSERT_TRUE(Run({source}));
    EXPECT_EQ(ReadFile(source), before); // the source is never changed

    // The source as the driver reads it, in RecID order like the query below.
    std::string why;
    OdbcConnection odbc;
    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(source), why));
    ASSERT_TRUE(odbc.Connect(kMdbSourceName, "", values.dataSourcePassword));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings ORDER BY [RecID]"));
    const std::map<std::string, std::string> starsAfterYes = {
        {"3", "Ada Brink, Otto Vale JR., Mia Dorn"}, {"7", "Tom Quill Jr."},   {"11", "Hugo Marsh III"},
        {"12", "Lev Orne II"},                       {"20", "Abe Penn Jr., Rex Tull Sr."},
        {"21", "Ina Holt Sriya Dane"},               {"30", "Kit O'Dell Sr."}, {"40", "Cook Jr"},
    };
    Rows expected;
    while (odbc.NextRow()) {
        std::vector<std::string> row;
        for (int c = 0; c < 8; ++c)
            row.push_back(odbc.ColumnText(c));
        auto yes = starsAfterYes.find(row[7]);
        expected.push_back(ExpectedRow(row, yes != starsAfterYes.end() ? yes->second : SpaceRule(row[1])));
    }
    ASSERT_EQ(expected.size(), 16u);
    EXPECT_EQ(Query("catalog.cdb", "SELECT * FROM Recordings ORDER BY RecID"), expected);
    EXPECT_EQ(Query("catalog.cdb", "SELECT * FROM VerInfo"), (Rows{{"text:CineFiler", "text:2", "text:cdb"}}));
    // Spot checks that do not lean on the rules' own code.
    EXPECT_EQ(Query("catalog.cdb", "SELECT Title, Location, Plot FROM Recordings WHERE RecID IN (11, 12)"),
              (Rows{{"text:Harbour Lights", "text:Shelf 2", "text:Fog over the bay"},
                    {"text: Leading and trailing ", "text:", "text:"}}));
    EXPECT_EQ(Query("catalog.cdb", "SELECT Title, Stars, Plot FROM Recordings WHERE RecID IN (31, 32)"),
              (Rows{{"text:Caf\xE9 \x93Noir\x94 \x97 Director\x92s Cut", "text:Jos\xE9 \xC1lvarez",
                     "text:Na\xEFve r\xE9sum\xE9 \x80" "5"},
                    {"text:Injection'); DROP TABLE VerInfo; --", "text:Bob', 'x", "text:'''"}}));
    EXPECT_EQ(Query("catalog.cdb", "SELECT length(Plot) FROM Recordings WHERE RecID = 50"), (Rows{{"int:10500"}}));

    // The suffix questions come in title order, apostrophes single.
    std::vector<std::string> names;
    for (const ShownMessage &m : host.messages) {
        ASSERT_EQ(m.title, "Please verify data:");
        names.push_back(m.text.substr(m.text.find(" - '") + 4, m.text.find("'?") - m.text.find(" - '") - 4));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Lev Orne", " Otto Vale", "Cook", "Ina Holt", "Hugo Marsh",
                                               "Kit O'Dell", "Abe Penn", " Rex Tull", "Tom Quill"}));
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"--- Converted filename: " + source + " [16 records]"}));
    EXPECT_EQ(host.convertedLines, (std::vector<std::string>{source}));
    EXPECT_EQ(values.convertedItems, (std::vector<int>{0}));
    EXPECT_FALSE(host.items[0].second);
    EXPECT_EQ(host.progress.back(), 100);
    EXPECT_EQ(host.statusTexts, (std::vector<std::string>{"Converting catalog.mdb... please wait!",
                                                          "Converting catalog.mdb... DONE!", ""}));
}

TEST_F(MdbConversion, AnswerNoKeepsTheCommas)
{
    host.suffixAnswers.assign(9, false);
    ASSERT_TRUE(Run({Source("catalog.mdb")}));
    EXPECT_EQ(Query("catalog.cdb", "SELECT Stars FROM Recordings WHERE RecID IN (7, 20, 30)"),
              (Rows{{"text:Tom Quill, Jr."}, {"text:Abe Penn, Jr., Rex Tull, Sr."}, {"text:Kit O'Dell, Sr."}}));
}

TEST_F(MdbConversion, SmallFixturesConvertAsTheirContentSays)
{
    ASSERT_TRUE(Run({Source("empty.mdb"), Source("numvolume.mdb")}));
    EXPECT_TRUE(Query("empty.cdb", "SELECT * FROM Recordings").empty());
    EXPECT_EQ(Query("empty.cdb", "SELECT count(*) FROM VerInfo"), (Rows{{"int:1"}}));
    EXPECT_EQ(Query("numvolume.cdb", "SELECT RecID, Volume FROM Recordings ORDER BY RecID"),
              (Rows{{"int:1", "int:42"}, {"int:2", "text:"}}));
    EXPECT_EQ(FileLines(), (std::vector<std::string>{
                               "--- Converted filename: " + (work / "v1/empty.mdb") + " [0 records]",
                               "--- Converted filename: " + (work / "v1/numvolume.mdb") + " [2 records]",
                           }));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(MdbConversion, EmptyTableEndsItsProgressAt100)
{
    ASSERT_TRUE(Run({Source("empty.mdb")}));
    EXPECT_EQ(host.progress, (std::vector<int>{0, 0, 100}));
}

TEST_F(MdbConversion, RefusedRecordsAreLoggedAndNotCounted)
{
    const std::string source = Source("duprecid.mdb");
    EXPECT_TRUE(Run({source}));
    EXPECT_EQ(Query("duprecid.cdb", "SELECT RecID, Title FROM Recordings ORDER BY RecID"),
              (Rows{{"int:5", "text:First Copy"}, {"int:6", "text:Third"}}));
    EXPECT_EQ(FileLines(),
              (std::vector<std::string>{
                  "--- Converted filename: " + source + " [2 records]",
                  "--- RECORD NOT STORED: " + source + " [No Number / RecID (none): datatype mismatch]",
                  "--- RECORD NOT STORED: " + source +
                      " [Second Copy / RecID 5: UNIQUE constraint failed: Recordings.RecID]",
              }));
    ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Records not stored"}));
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(host.messages[0].text, "2 of the records of duprecid.mdb could not be stored in the new file; each is "
                                     "listed in the conversion log (" +
                                         LogPath(work.Path()) + ").");
}

TEST_F(MdbConversion, SecondReaderRecoversCutValues)
{
    const std::string source = Source("bigmemo.mdb");
    // The driver's value, cut at its limit.
    std::string why;
    OdbcConnection odbc;
    ASSERT_TRUE(RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(source), why));
    ASSERT_TRUE(odbc.Connect(kMdbSourceName, "", values.dataSourcePassword));
    ASSERT_TRUE(odbc.Query("SELECT * from Recordings ORDER BY [RecID]"));
    ASSERT_TRUE(odbc.NextRow());
    const std::string cut = odbc.ColumnText(6);
    ASSERT_EQ(cut.size(), kDriverValueLimit);

    EXPECT_TRUE(Run({source}));
    const Rows plot = Query("bigmemo.cdb", "SELECT length(Plot), substr(Plot, 1, 16383) FROM Recordings WHERE RecID = 1");
    EXPECT_EQ(plot, (Rows{{"int:40032", "text:" + cut}})) << "the whole plot, of which the driver gave the start";
    EXPECT_EQ(FileLines(), (std::vector<std::string>{
                               "--- Converted filename: " + source + " [2 records]",
                               "--- VALUE READ WHOLE: " + source + " [Long Plot / RecID 1: Plot]",
                           }));
    EXPECT_TRUE(host.messages.empty());

    // Without the second reader: the cut value, and the log says it may be cut.
    values.verifyWithSecondReader = false;
    host.overwriteAnswers = {true};
    EXPECT_TRUE(Run({source}));
    EXPECT_EQ(Query("bigmemo.cdb", "SELECT length(Plot) FROM Recordings WHERE RecID = 1"), (Rows{{"int:16383"}}));
    EXPECT_EQ(FileLines().back(), "--- VALUE MAY BE CUT: " + source + " [Long Plot / RecID 1: Plot]");
}

TEST_F(MdbConversion, SecondReaderReportsCharactersWithoutAWindows1252Form)
{
    const std::string source = Source("unicode.mdb");
    EXPECT_TRUE(Run({source}));
    auto changed = [&](const std::string &where) {
        return "--- VALUE CHANGED: " + source + " [" + where + ": characters outside Windows-1252 stored as ?]";
    };
    // Every row but row 1 (Windows-1252 only): the second reader sees the stored
    // characters, the emoji of row 3 and the U+0000 of row 6 among them.
    EXPECT_EQ(FileLines(), (std::vector<std::string>{
                               "--- Converted filename: " + source + " [6 records]",
                               changed("Greek Chorus / RecID 4: Plot"),
                               changed("Kanji ?? Title / RecID 2: Video Title"),
                               changed("Kanji ?? Title / RecID 2: Stars"),
                               changed("Odd ? Char / RecID 5: Video Title"),
                               changed("Popcorn Night / RecID 3: Location"),
                               "--- VALUE CHANGED: " + source +
                                   " [Zeb / RecID 6: Video Title: stored up to a U+0000 character, which ends a value]",
                           }));
    const auto told = host.WithTitle("Values changed");
    ASSERT_EQ(told.size(), 1u) << "told once, at the end of the run";
    EXPECT_EQ(host.messages.back().title, "Values changed");
    EXPECT_EQ(told[0].text, "6 of the values stored in the new files differ from the v1 data or may be cut; each is "
                            "listed in the conversion log (" + LogPath(work.Path()) + ").");
    EXPECT_EQ(Query("unicode.cdb", "SELECT Title, Stars FROM Recordings WHERE RecID IN (1, 2)"),
              (Rows{{"text:Caf\xE9 Noir", "text:Jos\xE9 \xC1lvarez"}, {"text:Kanji ?? Title", "text:??? Jr."}}));
}

TEST_F(MdbConversion, ReadersThatDisagreeStopTheFile)
{
    // A source whose table declares more rows than its pages hold: catalog.mdb
    // cut short. Whichever reader notices first, the file is not converted.
    const std::string source = work / "v1/cut.mdb";
    WriteFile(source, ReadFile(Fixture("catalog.mdb")).substr(0, 114688));
    values.verifyWithSecondReader = true;
    ASSERT_TRUE(Run({source}));
    ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Error reading the v1 data file..."}));
    EXPECT_EQ(FileLines(),
              (std::vector<std::string>{"--- PROBLEM ENCOUNTERED: " + source + " [Error reading the v1 data file]",
                                        "--- CAUSE: " + source + " [The v1 data file is damaged: in row 2 (in the "
                                        "table's order), a memo of column \"Stars\" continues on page 28, outside "
                                        "the file's 28 pages.]"}));

    // Second readers that fail in their ways, named to the batch program.
    const std::string reader = work / "reader";
    const std::string catalog = Source("catalog.mdb");
    struct Case {
        std::string reader; // the script that stands in for the second reader
        std::string said;   // what the records message says
    } cases[] = {
        {"exec '" + SecondReaderProgram() + "' '" + Fixture("numvolume.mdb") + "'",
         ">>> The two readers of the v1 data file differ in row 1 (in the table's order), column \"Video Title\": the "
         "driver delivered 14 bytes, the second reader 8 bytes; they first differ at byte 1. Was the file changed "
         "while it was read?"},
        {"kill -SEGV $$", ">>> The second reader ended with signal 11 while it read the v1 data file."},
        // One that writes without end is ended at its bound, not at the machine's.
        {"exec yes", ">>> The second reader sent more than the file can hold."},
        // No reader installed: the installation problem, and how to turn the check off.
        {"", ">>> The second reader, which checks every value the driver delivers, could not be started: " + reader +
                 ": No such file or directory. CFConvert is not installed completely; install it again, or turn "
                 "the check off (--no-verify for cfconvert-batch, VerifyWithSecondReader=false in "
                 "~/.config/CineFiler/CFConvert.ini)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reader);
        fs::remove(reader);
        if (!c.reader.empty()) {
            WriteFile(reader, "#!/bin/sh\n" + c.reader + "\n");
            fs::permissions(reader, fs::perms::owner_all);
        }
        const std::string command = "cd '" + work.Path() + "' && CFC_MDB_READER='" + reader + "' '" CFC_BATCH
                                    "' --suffix=yes --target data '" + catalog + "' </dev/null >/dev/null 2>'" +
                                    (work / "err") + "'";
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
        EXPECT_NE(ReadFile(work / "err").find("Error reading the v1 data file...: " + c.said), std::string::npos)
            << ReadFile(work / "err");
    }
    EXPECT_FALSE(fs::exists(work / "data/catalog.cdb"));
}

TEST_F(MdbConversion, HelpersRunWithACleanEnvironmentUnderBoundsOfTheDataTheFileHolds)
{
    // Each helper tells what it was given, then does its work. A 1 GiB file
    // that holds the catalogue's 160 KiB gets the bounds of those 160 KiB;
    // the caller's other variables stay behind.
    const std::string source = work / "v1/sparse.mdb";
    CopyFile(Fixture("catalog.mdb"), source);
    fs::resize_file(source, fs::file_size(source) + (1ull << 30)); // the driver reads pages the table names, not the padding
    const std::string built = fs::path(CFC_BATCH).parent_path() / "../libexec/cfconvert/";
    for (const char *helper : {"odbc", "mdb"}) {
        const std::string script = work / (std::string(helper) + "-reader");
        WriteFile(script, "#!/bin/sh\n{ env; echo \"as=$(ulimit -v) fsize=$(ulimit -f) files=$(ulimit -n)\"; } >'" +
                              script + ".seen'\nexec '" + built + "cfconvert-" + helper + "-reader' \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    setenv("CFC_ODBC_READER", (work / "odbc-reader").c_str(), 1);
    setenv("CFC_MDB_READER", (work / "mdb-reader").c_str(), 1);
    setenv("CFC_PLANTED", "1", 1);
    values.verifyWithSecondReader = true;
    const bool ran = Run({source});
    unsetenv("CFC_ODBC_READER");
    unsetenv("CFC_MDB_READER");
    unsetenv("CFC_PLANTED");
    ASSERT_TRUE(ran);
    EXPECT_EQ(host.convertedLines.size(), 1u) << testing::PrintToString(host.Titles()) << host.messages[0].text;
    for (const char *helper : {"odbc", "mdb"}) {
        SCOPED_TRACE(helper);
        const std::string seen = ReadFile(work / (std::string(helper) + "-reader.seen"));
        EXPECT_EQ(seen.find("CFC_PLANTED"), std::string::npos) << seen;
        EXPECT_NE(seen.find("ODBCINI="), std::string::npos) << seen;
        EXPECT_NE(seen.find("files=64"), std::string::npos) << seen;
        unsigned long long as = 0, fsize = 0;
        const std::size_t at = seen.find("fsize=");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(seen.c_str() + at, "fsize=%llu", &fsize), 1) << seen; // not "unlimited"
        if (!AddressSpaceUnbounded()) {
            ASSERT_EQ(std::sscanf(seen.c_str() + seen.find("as="), "as=%llu", &as), 1) << seen;
        }
        // In KiB: 16 times what the file holds and 256 MiB; its output, 16
        // times and 17 MiB. The file system may count a few blocks more than
        // the catalogue's for a while: a file holding 4 MiB at the most.
        const unsigned long long mostHeld = 4ull << 20;
        if (!AddressSpaceUnbounded()) {
            EXPECT_LE(as, (16 * mostHeld + (256ull << 20)) / 1024) << seen;
        }
        EXPECT_LE(fsize, (16 * mostHeld + (17ull << 20)) / 1024) << seen;
    }
}

TEST_F(MdbConversion, FolderRunReportsEachFileAndGoesOn)
{
    const std::string a = Source("empty.mdb", "A.mdb");
    const std::string bak = Source("empty.mdb", "Movies.mdb.bak");
    const std::string nine = Source("ninecols.mdb", "Nine.MDB");
    const std::string noTable = Source("notable.mdb", "NoTable.mdb");
    const std::string broken = work / "v1/Broken.mdb";
    WriteFile(broken, "this is no Access file");
    const std::string kept = Source("numvolume.mdb", "Kept.mdb");
    const std::string replaced = Source("numvolume.mdb", "Replaced.mdb");
    WriteFile(work / "data/Kept.cdb", "old kept");
    WriteFile(work / "data/Replaced.cdb", "old replaced");
    WriteFile(work / "data/Nine.cdb", "old nine");
    host.overwriteAnswers = {true, false, true}; // Nine, Kept, Replaced
    const std::vector<std::string> items = {a, bak, nine, noTable, broken, kept, replaced};
    ASSERT_TRUE(Run(items));

    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Invalid file", "Overwrite file?", "Invalid source file",
                                                       "Database in use?", "Error", "Overwrite file?",
                                                       "Overwrite file?"}));
    EXPECT_EQ(host.messages[0].text, "The source file - " + bak +
                                         " - is not a valid CineFiler file. (All v1 files have an extension of "
                                         ".MDB.)\r\n\r\nSkipping this file.");
    EXPECT_EQ(host.messages[2].text, "The source data file - Nine.MDB - does not appear to be a valid v1 CineFiler "
                                     "file.  (It does not contain the correct number of data fields.) Skipping this "
                                     "file.");
    EXPECT_EQ(host.messages[3].text, "Query failed for the v1 data file (NoTable.mdb)");
    EXPECT_EQ(host.messages[4].text,
              "Can't open the v1 data file:  Broken.mdb\r\n\r\nIt is not a valid v1 (Access) data file.");
    EXPECT_EQ(host.messages[4].icon, MessageIcon::Error);
    EXPECT_EQ(FileLines(), (std::vector<std::string>{
                               "--- Converted filename: " + a + " [0 records]",
                               "--- NOT CONVERTED: " + nine + " [Skipped: Invalid source file]",
                               "--- NOT CONVERTED: " + noTable + " [Database in use? Query failed.]",
                               "--- NOT CONVERTED: " + broken + " [Can't open the v1 data file]",
                               "--- NOT CONVERTED: " + kept + " [user chose not to overwrite existing file]",
                               "--- Converted filename: " + replaced + " [2 records]",
                           }));
    EXPECT_EQ(host.convertedLines, (std::vector<std::string>{a, replaced}));
    EXPECT_EQ(values.convertedItems, (std::vector<int>{0, 6}));
    std::vector<bool> checks;
    for (const auto &item : host.items)
        checks.push_back(item.second);
    EXPECT_EQ(checks, (std::vector<bool>{false, true, true, true, true, true, false}));
    // Files that were not converted leave the target folder as it was.
    EXPECT_EQ(ReadFile(work / "data/Nine.cdb"), "old nine");
    EXPECT_EQ(ReadFile(work / "data/Kept.cdb"), "old kept");
    EXPECT_EQ(Query("Replaced.cdb", "SELECT count(*) FROM Recordings"), (Rows{{"int:2"}}));
    EXPECT_FALSE(fs::exists(work / "data/NoTable.cdb"));
    EXPECT_FALSE(fs::exists(work / "data/Broken.cdb"));
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "data"), {}), 4);
    EXPECT_TRUE(host.convertedListEnabled);
}

TEST_F(MdbConversion, EarlyEndsCloseTheLogWithoutClosingLines)
{
    const std::string a = Source("empty.mdb", "A.mdb"), b = Source("empty.mdb", "B.mdb"),
                      c = Source("empty.mdb", "C.mdb");
    fs::create_directory(work / "data/B.cdb");
    EXPECT_FALSE(Run({a, b, c}));
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Unable to create new data file"}));
    const auto lines = SplitLines(ReadFile(LogPath(work.Path())));
    EXPECT_EQ(lines.back(), "--- NOT CONVERTED: " + b + " [Unable to create new data file]");
    EXPECT_FALSE(fs::exists(work / "data/C.cdb"));
    EXPECT_EQ(values.convertedItems, (std::vector<int>{0}));

    // The next run appends its separator right after the last line.
    fs::remove(work / "data/B.cdb");
    fs::remove(work / "data/A.cdb");
    host = RecordingHost{};
    EXPECT_TRUE(Run({a}));
    const std::string log = ReadFile(LogPath(work.Path()));
    EXPECT_NE(log.find("[Unable to create new data file]\r\n" + std::string(50, '+') + "\r\n \r\n*** Procedure Started"),
              std::string::npos);

    fs::remove(LogPath(work.Path()));
    fs::create_directory(LogPath(work.Path()));
    host = RecordingHost{};
    EXPECT_FALSE(Run({c}));
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Aborting procedure"}));
    EXPECT_FALSE(fs::exists(work / "data/C.cdb"));
}

TEST_F(MdbConversion, SourceThatCannotBeRegisteredIsNotOpened)
{
    ASSERT_TRUE(Run({Source("numvolume.mdb")})); // the data source now points at numvolume.mdb
    WriteFile(config / "odbcinst.ini", "");       // the installer no longer knows the driver
    host = RecordingHost{};
    const std::string source = Source("empty.mdb");
    ASSERT_TRUE(Run({source}));
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Error"}));
    EXPECT_EQ(FileLines().back(), "--- NOT CONVERTED: " + source + " [Can't open the v1 data file]");
    EXPECT_FALSE(fs::exists(work / "data/empty.cdb"));
}

TEST_F(MdbConversion, OddFileNamesNeverChangeWhatIsRegistered)
{
    const std::string first = Source("numvolume.mdb", "first.mdb");
    const std::string odd[] = {
        Source("numvolume.mdb", "a;DSN=Other;DBQ=first.mdb"),
        Source("numvolume.mdb", "line\nDSN=Other.mdb"),
    };
    const std::string fine[] = {
        Source("numvolume.mdb", "b=c [d] e.mdb"),
        Source("numvolume.mdb", "Kit's Movies \xC3\xA9t\xC3\xA9.mdb"),
    };
    const std::string ini = config / "odbc.ini";
    for (const std::string &path : fine) {
        SCOPED_TRACE(path);
        host = RecordingHost{};
        ASSERT_TRUE(Run({path}));
        EXPECT_TRUE(host.messages.empty());
        EXPECT_NE(ReadFile(ini).find("DBQ=" + path + "\n"), std::string::npos) << ReadFile(ini);
        EXPECT_EQ(Query(TargetName(FileNameOf(path)), "SELECT count(*) FROM Recordings"), (Rows{{"int:2"}}));
    }
    ASSERT_TRUE(Run({first}));
    const std::string registered = ReadFile(ini);
    for (const std::string &path : odd) {
        SCOPED_TRACE(path);
        host = RecordingHost{};
        ASSERT_TRUE(Run({path}));
        EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Error"}));
        std::string logged = path; // a line break cannot split a log line
        std::replace(logged.begin(), logged.end(), '\n', ' ');
        EXPECT_EQ(FileLines().back(), "--- NOT CONVERTED: " + logged + " [Can't open the v1 data file]");
        EXPECT_EQ(ReadFile(ini), registered); // still one data source, still the first file
    }
}

TEST_F(MdbConversion, FileReadInPartIsNotConverted)
{
    // catalog.mdb cut short: the driver delivers rows, and says on standard
    // error that pages are missing. The driver's own word must be enough, so
    // the second reader (which notices too) stays out of this run.
    const std::string source = work / "v1/cut.mdb";
    WriteFile(source, ReadFile(Fixture("catalog.mdb")).substr(0, 114688));
    WriteFile(work / "data/cut.cdb", "the user's old file");
    host.overwriteAnswers = {true};
    values.verifyWithSecondReader = false;
    ASSERT_TRUE(Run({source}));
    ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Overwrite file?", "Error reading the v1 data file..."}))
        << "no suffix question for a file that is not converted";
    const std::string &text = host.messages[1].text;
    // One line of the driver's in the box: the cause and where; all it said in the log.
    EXPECT_EQ(text.rfind(">>> The v1 data file could not be read completely: 16 rows counted, the driver reported a "
                         "read error. The driver said: offset 118784 is beyond EOF (its other messages are in the "
                         "conversion log)\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("The new file - " + (work / "data/cut.cdb") +
                        " - was not written: what stands at that path is unchanged."),
              std::string::npos)
        << text;
    EXPECT_EQ(FileLines(),
              (std::vector<std::string>{"--- PROBLEM ENCOUNTERED: " + source + " [Error reading the v1 data file]",
                                        "--- CAUSE: " + source + " [The v1 data file could not be read completely: "
                                        "16 rows counted, the driver reported a read error. The driver said: offset "
                                        "118784 is beyond EOF / offset 118784 is beyond EOF / offset 122880 is beyond "
                                        "EOF / offset 122880 is beyond EOF / offset 143360 is beyond EOF / offset "
                                        "143360 is beyond EOF]"}));
    EXPECT_EQ(ReadFile(work / "data/cut.cdb"), "the user's old file");
    EXPECT_TRUE(host.convertedLines.empty());
}

TEST_F(MdbConversion, SameFileTwiceInOneRunGivesAFreshFile)
{
    const std::string source = Source("numvolume.mdb");
    ASSERT_TRUE(Run({source}));
    host = RecordingHost{};
    host.overwriteAnswers = {true};
    values.convertedItems.clear();
    ASSERT_TRUE(Run({source}));
    EXPECT_EQ(Query("numvolume.cdb", "SELECT count(*) FROM Recordings"), (Rows{{"int:2"}}));
}

} // namespace
