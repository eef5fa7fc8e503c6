// The CSV road: line reading, header test, field splitter, and whole
// ConvertCsvFiles runs on real files with the real SQLite library.
#include "conversion_log.h"
#include "conversions.h"
#include "csv_source.h"
#include "sqlite_binding.h"
#include "conversion_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Seven field names in the order in which SplitCsvLine fills its first seven fields. There is no
// line end, so that tests can add the one they need or write a file that ends inside its first
// line.
const std::string kHeader = "\"Title\",\"Stars\",\"Genre\",\"Media\",\"Volume\",\"Location\",\"Plot\"";

TEST(CsvFieldSplitter, SplitsLinesAsTheV1ExportWritesThem)
{
    // Fields that the line lacks stay empty, fields past the seventh are dropped, and the eighth
    // string of the record is empty in every case. Apostrophes come out doubled already at this
    // stage. A seventh field of only spaces is emptied, but a title of only spaces is kept, and
    // the conversion later leaves such a record out.
    struct Case {
        const char *name;
        std::string line;
        V1Record record;
    } cases[] = {
        {"seven fields", R"("T","S","G","M","12","L","P")", {"T", "S", "G", "M", "12", "L", "P", ""}},
        {"three fields", R"("A","","C")", {"A", "", "C", "", "", "", "", ""}},
        {"spaces after the closing quote", R"("T","S","G","M","12","L","P")" "   ",
         {"T", "S", "G", "M", "12", "L", "P", ""}},
        {"unquoted seventh field", R"("T","S","G","M","12","L",P)", {"T", "S", "G", "M", "12", "L", "", ""}},
        {"more than seven fields", R"("1","2","3","4","5","6","7","8","9")", {"1", "2", "3", "4", "5", "6", "7", ""}},
        {"apostrophes doubled", R"("O'Dell","a''b","","","","","'")", {"O''Dell", "a''''b", "", "", "", "", "''", ""}},
        {"plot of only spaces", R"("T","","","","","","   ")", {"T", "", "", "", "", "", "", ""}},
        {"quote inside a value", R"("Say "hi"","S","","","","","")", {"Say \"hi\"", "S", "", "", "", "", "", ""}},
        {"empty line", "", {"", "", "", "", "", "", "", ""}},
        {"lone quote", "\"", {"", "", "", "", "", "", "", ""}},
        {"blank title", R"("   ","S","","","","","")", {"   ", "S", "", "", "", "", "", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCsvLine(c.line), c.record) << c.name;
}

TEST(CsvHeader, NeedsAQuotedTitleFieldName)
{
    // The line must begin with a quote in its very first byte, and the word Title is matched with
    // its capital letter. Other words may stand before it inside the quotes, as in "Video Title".
    const std::pair<const char *, bool> cases[] = {
        {"\"Title\",\"Stars\"", true}, {"\"Video Title\",\"Stars\"", true}, {"\"Title\"", true},
        {"Title,Stars", false},        {"\"title\",\"Stars\"", false},      {" \"Title\"", false},
        {"", false},                   {"\"Video\"", false},
    };
    for (auto [line, ok] : cases)
        EXPECT_EQ(IsCsvHeader(line), ok) << line;
}

TEST(CsvLineReader, EndsLinesAtCrLfCrLfAndNul)
{
    TempFolder folder;
    // The length is given because the text holds a NUL, at which a plain C string would end. CR LF
    // counts as one line end, so the two pairs after "e" give a single empty line, and "last"
    // needs no end at all.
    const std::string bytes = std::string("a\r\nb\nc\rd\0e\r\n\r\nlast", 18);
    WriteFile(folder / "x.TXT", bytes);
    CsvLineReader reader;
    ASSERT_TRUE(reader.Open(folder / "x.TXT"));
    EXPECT_EQ(reader.Length(), bytes.size());
    std::vector<std::string> lines;
    std::string line;
    // HasBytesLeft is asked first, so that the end of the file stops the loop before another line
    // is read.
    while (reader.HasBytesLeft() && reader.ReadLine(line))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "e", "", "last"}));
    // The position counts the line ends as well as the text, so after the last line it equals the
    // file's length.
    EXPECT_EQ(reader.Position(), bytes.size());
    EXPECT_FALSE(reader.Failed());
    EXPECT_FALSE(reader.Open(folder.Path())); // a folder is no source
}

TEST(CsvLineReader, ReadsLinesLongerThanItsBuffer)
{
    TempFolder folder;
    const std::string longLine(300'000, 'x');
    // The long line has to be put together from several reads. The CR LF behind it must still
    // count as one end, or the second ReadLine would return an empty line instead of "y".
    WriteFile(folder / "x.TXT", longLine + "\r" + "\n" + "y");
    CsvLineReader reader;
    ASSERT_TRUE(reader.Open(folder / "x.TXT"));
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, longLine);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "y");
    EXPECT_FALSE(reader.HasBytesLeft());
}

// Drives ConvertCsvFiles on files below the test's work folder: sources go to v1, new databases
// appear in data, and the host records what the user would have been shown.
class CsvConversion : public ConversionTest {
protected:
    std::string Source(const std::string &name, const std::string &bytes) { return WriteSource(name, bytes); }
    // Makes the paths the whole list of items and converts them. The result is false when the run
    // had to end early; a single file that fails can still leave it true. Tests that uncheck an
    // item or bring their own host call ConvertCsvFiles directly.
    bool Run(const std::vector<std::string> &paths)
    {
        host.SetItems(paths);
        return ConvertCsvFiles(values, host);
    }
    // Each value comes back with its storage type in front, such as "int:12" or "text:12a", so a
    // comparison checks the type as well as the content. Ordering by RecID gives the order of the
    // records in the source.
    Rows Recordings(const std::string &name, const std::string &columns = "*") const
    {
        return QueryRows(work / ("data/" + name), "SELECT " + columns + " FROM Recordings ORDER BY RecID");
    }

    // Loops replace this with a fresh host before each run, so that messages and answers of one
    // pass do not count in the next.
    RecordingHost host;
};

TEST_F(CsvConversion, ConvertsTheCatalogExportEndToEnd)
{
    const std::string source = work / "v1/catalog.TXT";
    CopyFile(Fixture("catalog.TXT"), source);
    ASSERT_TRUE(Run({source}));

    const std::string target = work / "data/catalog.cdb";
    EXPECT_EQ(QueryRows(target, "SELECT * FROM VerInfo"), (Rows{{"text:CineFiler", "text:2", "text:cdb"}}));
    EXPECT_EQ(QueryRows(target, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name").size(), 3u);
    const Rows rows = Recordings("catalog.cdb");
    auto t = [](const char *s) { return std::string("text:") + s; };
    // The id comes first among the arguments but last in the row, because RecID is the last
    // column. The volume is passed with its type already in front, since it may be stored as a
    // number or as text; the other values are text. The columns that a CSV file does not supply
    // are expected to be empty.
    auto row = [&](int id, const char *title, const std::string &volume, const char *stars, const char *genre,
                   const char *media, const char *location, const char *plot) {
        return std::vector<std::string>{t(title), volume, t(""), t(stars), t(genre), t(media), t(location),
                                        t(plot), t(""), t(""), t(""), t(""), "int:" + std::to_string(id)};
    };
    // No answers are set in this test, and the rows show the suffix questions taken as Yes. Runs
    // of spaces survive in titles, locations and plots, so the space rule is not applied to those.
    // Bytes above ASCII pass through unchanged, and SQL inside a title is stored as plain text.
    // The literal before the final "5" is split because the digit would otherwise be read as part
    // of the hexadecimal escape.
    const Rows expected = {
        row(1, "Zebra Crossing", "int:12", "Tom Quill Jr.", "Drama", "DVD", "Shelf 3", "Spring"),
        row(2, "Ann's Garden", "text:", "Ada Brink, Otto Vale JR., Mia Dorn", "Comedy", "VHS", "Box 1", ""),
        row(3, "Harbour  Lights", "int:4", "Hugo Marsh III", "Mystery", "DVD", "Shelf  2", "Fog   over the  bay"),
        row(4, "Two Suffixes", "text:12a", "Abe Penn Jr., Rex Tull Sr.", "Western", "VHS", "Attic", "Dust."),
        row(5, "False Alarm", "int:8", "Ina Holt Sriya Dane", "Romance", "DVD", "Shelf 1", "Not a suffix."),
        row(6, "O'Dell's Return", "int:9", "Kit O'Dell Sr.", "Action", "DVD", "Shelf 4", "It's back: 'quoted' text."),
        row(7, "Caf\xE9 \x93Noir\x94 \x97 Director\x92s Cut", "int:13", "Jos\xE9 \xC1lvarez", "Drama", "DVD",
            "Regal \x95 Top", "Na\xEFve r\xE9sum\xE9 \x80" "5"),
        row(8, "Injection'); DROP TABLE VerInfo; --", "int:1", "Bob', 'x", "Thriller", "DVD", "Shelf 5", "'''"),
        row(9, "Solo", "text:", "Eve Lorne", "Documentary", "DVD", "", ""),
    };
    EXPECT_EQ(rows, expected);

    // Seven suffix questions in file order; the CSV road shows apostrophes doubled.
    ASSERT_EQ(host.messages.size(), 7u);
    // The question is built from the split field, where the apostrophe is already doubled for the
    // SQL statement, while the stored value above has it once.
    EXPECT_NE(host.messages[6].text.find("'Kit O''Dell'"), std::string::npos);

    EXPECT_EQ(FileLines(), (std::vector<std::string>{"--- Converted filename: " + source + " [9 records]"}));
    EXPECT_EQ(LogLines().back(), " ");
    EXPECT_EQ(host.convertedLines, (std::vector<std::string>{source}));
    // The second member is the item's check mark. A converted file loses it, so a further run over
    // the same list would not take the file again.
    EXPECT_FALSE(host.items[0].second);
    EXPECT_EQ(values.convertedItems, (std::vector<int>{0}));
    EXPECT_TRUE(host.convertedListEnabled);
    EXPECT_EQ(host.progress.back(), 100);
    // The last text is empty: the status is cleared when the run is over.
    EXPECT_EQ(host.statusTexts, (std::vector<std::string>{"Converting catalog.TXT... please wait!",
                                                          "Converting catalog.TXT... DONE!", ""}));
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "data"), {}), 1); // nothing else left behind
}

TEST_F(CsvConversion, AnswerNoKeepsEveryStarsValue)
{
    const std::string source = Source("a.TXT", kHeader + "\r\n" + R"("A","Abe Penn, Jr., Rex Tull, Sr.","","","","","")");
    // One value raises two questions, and a No to the first must not keep the second from being
    // asked.
    host.suffixAnswers = {false, false};
    ASSERT_TRUE(Run({source}));
    EXPECT_EQ(Recordings("a.cdb", "Stars"), (Rows{{"text:Abe Penn, Jr., Rex Tull, Sr."}}));
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(CsvConversion, LineEndsDoNotChangeTheRecords)
{
    // Between the two good records stand an empty line and a record whose title is blank. Neither
    // is stored, and neither uses up a number, so "Two" gets RecID 2.
    const std::string lines[] = {kHeader, R"("One","","","","1","","")", "", R"("   ","Blank Title, Jr.","","","","","")",
                                 R"("Two","","","","2","","")"};
    Rows first;
    for (const std::string ending : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(ending == "\r\n" ? "CR LF" : ending == "\n" ? "LF" : "CR");
        std::string bytes;
        for (const std::string &line : lines)
            bytes += line + ending;
        // Without this the second pass would find the target of the first and ask whether to
        // overwrite it, which would spoil the message count below.
        fs::remove(work / "data/ends.cdb");
        host = RecordingHost{};
        ASSERT_TRUE(Run({Source("ends.TXT", bytes)}));
        const Rows rows = Recordings("ends.cdb", "RecID, Title, Volume");
        EXPECT_EQ(rows, (Rows{{"int:1", "text:One", "int:1"}, {"int:2", "text:Two", "int:2"}}));
        // The log goes on growing over the three runs, so only its last file line belongs to this
        // pass.
        EXPECT_EQ(FileLines().back(), "--- Converted filename: " + (work / "v1/ends.TXT") + " [2 records]");
        EXPECT_EQ(host.messages.size(), 1u); // the blank title's suffix is still asked about
    }
}

TEST_F(CsvConversion, VolumesAreStoredAsTheIntegerColumnTakesThemAndCheckedSo)
{
    // The Volume column's affinity turns number-like text into a number: the
    // written file's check reads it back as that number, and passes.
    const std::pair<const char *, const char *> volumes[] = {
        {"007", "int:7"}, {"1e3", "int:1000"}, {"3.0", "int:3"}, {"-0", "int:0"},
        {"2.5", "text:2.5"}, {"12a", "text:12a"}, {"0x1F", "text:0x1F"}, // the reading here shows a real as its text
    };
    std::string bytes = kHeader + "\r\n";
    // The volume is the fifth field. The title must not be blank, because the record would then be
    // left out and the count of 7 would not hold.
    for (const auto &volume : volumes)
        bytes += std::string("\"T\",\"\",\"\",\"\",\"") + volume.first + "\",\"\",\"\"\r\n";
    ASSERT_TRUE(Run({Source("volumes.TXT", bytes)}));
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"--- Converted filename: " + (work / "v1/volumes.TXT") +
                                                     " [7 records]"}));
    Rows expected;
    for (const auto &volume : volumes)
        expected.push_back({volume.second});
    EXPECT_EQ(Recordings("volumes.cdb", "Volume"), expected);
}

TEST_F(CsvConversion, HeaderOnlyConvertsZeroRecords)
{
    // The lower-case extension is accepted too, and a source without records still produces a
    // database with an empty table.
    ASSERT_TRUE(Run({Source("Movies.txt", "\"Video Title\",\"Stars\"\r\n")}));
    EXPECT_TRUE(Recordings("Movies.cdb").empty());
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"--- Converted filename: " + (work / "v1/Movies.txt") +
                                                     " [0 records]"}));
}

TEST_F(CsvConversion, ARunOfSeveralFilesCountsThem)
{
    const std::string one = Source("one.TXT", kHeader), two = Source("two.TXT", kHeader),
                      three = Source("three.TXT", kHeader);
    host.SetItems({one, two, three});
    // With the middle file unchecked the total is 2, and the third item is announced as "2 of 2".
    // The number is therefore the place among the checked files, not the place in the list.
    host.SetAvailableChecked(1, false); // not among the run's files
    ASSERT_TRUE(ConvertCsvFiles(values, host));
    std::vector<std::string> converting;
    for (const std::string &text : host.statusTexts) {
        // Keeps the texts shown at the start of a file and drops the ones that end in "DONE!" and
        // the final empty one.
        if (text.rfind("Converting ", 0) == 0 && text.find("please wait") != std::string::npos)
            converting.push_back(text);
    }
    EXPECT_EQ(converting, (std::vector<std::string>{"Converting one.TXT (1 of 2)... please wait!",
                                                    "Converting three.TXT (2 of 2)... please wait!"}));
    // With no list of checked files the count in brackets is left out, just as for a run of a
    // single file.
    EXPECT_EQ(ConvertingText(RunState(), 0, "x.mdb"), "Converting x.mdb... please wait!");
    RunState thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.checkedAtStart.push_back(i);
    // Item 649 is the 650th because items count from zero, and the total is written with a comma
    // between the thousands.
    EXPECT_EQ(ConvertingText(thousand, 649, "x.mdb"), "Converting x.mdb (650 of 1,000)... please wait!");
}

TEST_F(CsvConversion, FilesThatCannotBeConvertedAreReportedAndTheRunGoesOn)
{
    // Five sources cover each way a file can drop out, with the good one placed last to show that
    // the run gets past all the others.
    const std::string good = Source("good.TXT", kHeader + "\r\n" + R"("A","","","","","","")" + "\r\n");
    const std::string wrongExtension = Source("notes.csv", kHeader);
    const std::string noHeader = Source("plain.TXT", "Title,Stars\r\n\"A\"\r\n");
    const std::string missing = work / "v1/gone.TXT";
    const std::string unchecked = Source("skip.TXT", kHeader);
    WriteFile(work / "data/plain.cdb", "old plain");
    host.SetItems({wrongExtension, noHeader, missing, unchecked, good});
    host.items[3].second = false;
    // The single answer is for plain.cdb, the only target that exists beforehand.
    host.overwriteAnswers = {true};
    ASSERT_TRUE(ConvertCsvFiles(values, host));

    // The overwrite question for plain.TXT comes before the message about its missing field names,
    // so the user is asked before the header is judged. The unchecked file produces no message.
    EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Invalid file", "Overwrite file?", "Invalid file",
                                                       "File access error"}));
    EXPECT_EQ(host.messages[0].text, "The source file - " + wrongExtension +
                                         " - is not a valid CineFiler CSV file. (All v1 CSV files have an extension "
                                         "of .TXT)\r\n\r\nSkipping this file.");
    EXPECT_EQ(host.messages[2].text, "The source file - " + noHeader +
                                         " - does not appear to be a valid CineFiler CSV file. (All v1 CSV files "
                                         "have the data field names recorded in the first line.)\r\n\r\nSkipping "
                                         "this file.");
    EXPECT_EQ(host.messages[3].text, "Unable to open '" + missing +
                                         "' and read it's data.\r\n\r\nIt no longer exists.\r\n\r\nClick OK to continue.");
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(host.messages[3].icon, MessageIcon::Warning);
    // The file with the wrong extension is reported in a message only and gets no line in the log.
    EXPECT_EQ(FileLines(), (std::vector<std::string>{
                               "--- SKIPPED: " + noHeader + " [No field names in 1st line of file]",
                               "--- CONVERSION FAILED for filename: " + missing + " [unable to open file for reading]",
                               "--- Converted filename: " + good + " [1 records]",
                           }));
    // Sources that were not converted leave the target folder as it was.
    EXPECT_EQ(ReadFile(work / "data/plain.cdb"), "old plain");
    EXPECT_FALSE(fs::exists(work / "data/gone.cdb"));
    EXPECT_FALSE(fs::exists(work / "data/skip.cdb"));
    // The index is the place in the full list, counting the files that were skipped.
    EXPECT_EQ(values.convertedItems, (std::vector<int>{4}));
    // The two entries are the old plain.cdb and the new good.cdb.
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "data"), {}), 2);
}

TEST_F(CsvConversion, OverwriteQuestionDecidesAboutAnExistingTarget)
{
    const std::string source = Source("Movies.TXT", kHeader + "\r\n" + R"("New","","","","","","")");
    // Each pass writes the old target anew, so the Yes pass does not depend on what the No pass
    // left.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        WriteFile(work / "data/Movies.cdb", "old movies");
        host = RecordingHost{};
        host.overwriteAnswers = {yes};
        ASSERT_TRUE(Run({source}));
        ASSERT_EQ(host.messages.size(), 1u);
        const ShownMessage &q = host.messages[0];
        EXPECT_EQ(q.title, "Overwrite file?");
        // The preselected answer is No, unlike in the suffix question, because a careless key
        // press here would cost the user a file.
        EXPECT_FALSE(q.defaultYes);
        EXPECT_EQ(q.text, "The target filename -  Movies.cdb  - already exists in the " + (work / "data/") +
                              " folder.\r\n\r\nDo you want to overwrite the existing file with the new/converted file "
                              "of the same name?");
        if (yes) {
            EXPECT_EQ(Recordings("Movies.cdb", "Title"), (Rows{{"text:New"}}));
        } else {
            EXPECT_EQ(ReadFile(work / "data/Movies.cdb"), "old movies");
            EXPECT_EQ(FileLines().back(),
                      "--- NOT CONVERTED: " + source + " [user chose not to overwrite existing file]");
            // A file that the user declined keeps its check mark and can be tried again in a later
            // run.
            EXPECT_TRUE(host.items[0].second);
        }
    }
}

TEST_F(CsvConversion, WhatIsPutAtTheTargetDuringTheQuestionIsKept)
{
    const std::string source = Source("Movies.TXT", kHeader + "\r\n" + R"("New","","","","","","")");
    const std::string target = work / "data/Movies.cdb";
    // The answer Yes covers the file that stood there when the question was asked. Writing into
    // it, touching it or giving it a second link leaves it the same file, so it is replaced. A
    // different file renamed onto the path, or a different folder, was not what the user agreed to
    // lose, so it is kept. If the target is gone, nothing can be lost and the conversion goes on.
    const struct Case {
        const char *name;
        // Run by the host while the overwrite question is open, which is after the target was
        // first looked at and before the new file is put in place.
        std::function<void()> meanwhile;
        const char *kept;    /* what stands at the target afterwards; null: the new file */
        const char *message; /* of "Target changed"; null: none */
    } cases[] = {
        {"saved anew by its program", [&] { WriteFile(work / "data/.save", "saved meanwhile"), fs::rename(work / "data/.save", target); },
         "saved meanwhile", "The target filename -  Movies.cdb  - in the "},
        {"written into", [&] { std::ofstream(target, std::ios::app) << ", more"; }, nullptr, nullptr},
        {"touched", [&] { fs::last_write_time(target, fs::last_write_time(target) + std::chrono::hours(1)); }, nullptr,
         nullptr},
        {"given a backup hard link", [&] { fs::create_hard_link(target, work / "data/Movies.bak"); }, nullptr, nullptr},
        {"removed", [&] { fs::remove(target); }, nullptr, nullptr},
        {"its folder replaced", [&] {
             // The old target moves away with its folder, and the same path now leads to a new
             // folder with its own file in it.
             fs::rename(work / "data", work / "data.old");
             fs::create_directory(work / "data");
             WriteFile(target, "in the new folder");
         },
         "in the new folder", "The "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are built anew for each case, since a case may leave a backup link, a
        // renamed folder or a converted file behind.
        fs::remove_all(work / "data.old");
        fs::remove_all(work / "data");
        fs::create_directory(work / "data");
        WriteFile(target, "old movies");
        host = RecordingHost{};
        host.overwriteAnswers = {true};
        host.whileAsked = c.meanwhile;
        ASSERT_TRUE(Run({source}));
        if (c.kept) {
            EXPECT_EQ(ReadFile(target), c.kept);
            ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Overwrite file?", "Target changed"}));
            // A search from the end limited to position 0 tests whether the text starts with the
            // given words.
            EXPECT_EQ(host.messages[1].text.rfind(c.message, 0), 0u) << host.messages[1].text;
            EXPECT_NE(host.messages[1].text.find(" while the question was asked. What stands there now is kept, and " +
                                                 source + " is not converted."),
                      std::string::npos)
                << host.messages[1].text;
            EXPECT_EQ(FileLines().back().rfind("--- NOT CONVERTED: " + source + " [the ", 0), 0u) << FileLines().back();
            EXPECT_TRUE(values.convertedItems.empty());
        } else {
            EXPECT_EQ(Recordings("Movies.cdb", "Title"), (Rows{{"text:New"}}));
            EXPECT_EQ(host.Titles(), (std::vector<std::string>{"Overwrite file?"}));
        }
        // These values are shared by all the cases. An index left by an earlier conversion would
        // fail the check for an empty list in the last case.
        values.convertedItems.clear();
        // Applies to both outcomes: whether the new file was put in place or given up, no working
        // copy may stay beside the target.
        ExpectNoTemporaryFile(work / "data");
    }
}

TEST_F(CsvConversion, TargetThatCannotBeCreatedEndsTheRun)
{
    const std::string a = Source("a.TXT", kHeader), b = Source("b.TXT", kHeader), c = Source("c.TXT", kHeader);
    // A folder at the path of the second target cannot be replaced by a file. It also raises no
    // overwrite question, as the single title below shows.
    fs::create_directory(work / "data/b.cdb");
    EXPECT_FALSE(Run({a, b, c}));
    ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Unable to create new data file"}));
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(host.messages[0].text.rfind("Error encountered trying to create v2 data file - " + (work / "data/b.cdb") +
                                              "...\r\n",
                                          0),
              0u);
    EXPECT_NE(host.messages[0].text.find("\r\n\r\nTerminating current conversion process ... please investigate "
                                         "error and try again."),
              std::string::npos);
    const auto lines = LogLines();
    // The log ends with the failed file: a run that is broken off writes no closing lines, whose
    // last would be a single space.
    EXPECT_EQ(lines.back(), "--- NOT CONVERTED: " + b + " [Unable to create new data file]");
    EXPECT_EQ(FileLines().size(), 2u);
    EXPECT_FALSE(fs::exists(work / "data/c.cdb"));
    // The first file was converted before the failure and still counts, although the list of
    // converted files is not enabled.
    EXPECT_EQ(values.convertedItems, (std::vector<int>{0}));
    EXPECT_FALSE(host.convertedListEnabled);
}

TEST_F(CsvConversion, LogThatCannotBeOpenedStopsBeforeAnything)
{
    // A folder with the log's name makes opening it fail, and the run must stop there, since it
    // would have nowhere to record what it does.
    fs::create_directory(LogPath(work.Path()));
    EXPECT_FALSE(Run({Source("a.TXT", kHeader)}));
    ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Aborting procedure"}));
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(host.messages[0].text, LogNotOpenedText(work.Path()));
    // The one status text is the empty one, so no file was even announced.
    EXPECT_EQ(host.statusTexts, (std::vector<std::string>{""}));
    EXPECT_TRUE(fs::is_empty(work / "data"));
}

TEST_F(CsvConversion, FailedRecordsCommitKeepsTheOldTarget)
{
    std::string bytes = kHeader + "\r\n";
    // The stars alone come to 400 times 200, or 80,000 bytes, well above the limit of 32,768 set
    // below. The version data still fits, so it is the records that fail.
    for (int i = 0; i < 400; ++i)
        bytes += "\"Title " + std::to_string(i) + "\",\"" + std::string(200, 's') + "\",\"\",\"\",\"\",\"\",\"\"\r\n";
    const std::string source = Source("big.TXT", bytes);
    WriteFile(work / "data/big.cdb", "old big");
    host.overwriteAnswers = {true};
    {
        // The limit is lifted at the end of this block, before the results are examined.
        FileSizeLimit limit(32 * 1024);
        // Failing to save the records concerns this file alone, so the run as a whole still
        // succeeds.
        EXPECT_TRUE(Run({source}));
    }
    ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Overwrite file?", "Error saving data to the new file..."}));
    EXPECT_EQ(host.messages[1].icon, MessageIcon::Warning);
    const std::string &text = host.messages[1].text;
    EXPECT_EQ(text.rfind(">>> ", 0), 0u);
    EXPECT_NE(text.find("disk I/O error (File too large)\r\n\r\nThe new file - " + (work / "data/big.cdb") +
                        " - was not written: what stands at that path is unchanged. Please investigate above "
                        "error and try again."),
              std::string::npos)
        << text;
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"--- PROBLEM ENCOUNTERED: " + source +
                                                         " [Error writing data to the new file]",
                                                     "--- CAUSE: " + source + " [disk I/O error (File too large)]"}));
    // The user agreed to the overwrite, yet the old bytes are intact: the records must be written
    // somewhere other than the target until they are complete.
    EXPECT_EQ(ReadFile(work / "data/big.cdb"), "old big");
    EXPECT_TRUE(host.items[0].second);
    EXPECT_TRUE(host.convertedLines.empty());
    // Only the old target is left; the unfinished new file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "data"), {}), 1);
}

TEST_F(CsvConversion, FailureThatEndsTheTransactionIsReportedOnceWithItsCause)
{
    // More than the engine's page cache holds, so that it writes before the
    // commit, and the write fails half-way through the file.
    std::string bytes = kHeader + "\r\n";
    // The stars come to about 3 MB against a limit of 1 MB.
    for (int i = 0; i < 3000; ++i)
        bytes += "\"Title " + std::to_string(i) + "\",\"" + std::string(1000, 's') + "\",\"\",\"\",\"\",\"\",\"\"\r\n";
    const std::string source = Source("big.TXT", bytes);
    {
        FileSizeLimit limit(1024 * 1024);
        EXPECT_TRUE(Run({source}));
    }
    ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Error saving data to the new file..."}));
    const std::string &text = host.messages[0].text;
    // After such a write error SQLite may roll the transaction back by itself, and a later commit
    // or rollback then fails with this text. That follow-up error must not hide the real cause.
    EXPECT_EQ(text.find("no transaction is active"), std::string::npos) << text;
    // No target existed before, so the message says that nothing was put there, where the previous
    // test's message says that the old content is unchanged.
    EXPECT_NE(text.find(" - was not written: nothing was put at that path."), std::string::npos) << text;
    ASSERT_EQ(FileLines().size(), 2u);
    EXPECT_EQ(FileLines()[0], "--- PROBLEM ENCOUNTERED: " + source + " [Error writing data to the new file]");
    EXPECT_EQ(FileLines()[1].rfind("--- CAUSE: " + source + " [", 0), 0u) << "the box's cause, logged";
    EXPECT_LT(host.progress.back(), 100) << "reading stops at the failure";
    // The folder must be empty. Each entry found is reported by name, which tells more than a
    // count would.
    for (const auto &entry : fs::directory_iterator(work / "data"))
        ADD_FAILURE() << "left: " << entry.path();
}

/* A host that changes the source file when the progress first reaches 20%. */
class ChangingHost : public RecordingHost {
public:
    std::function<void()> change;
    void SetProgress(int percent) override
    {
        RecordingHost::SetProgress(percent);
        // The change is made from within the progress call, so it falls in the middle of the
        // reading without a second thread. Clearing the function afterwards makes it happen once,
        // although the progress goes on past 20.
        if (percent >= 20 && change) {
            change();
            change = nullptr;
        }
    }
};

TEST_F(CsvConversion, SourceThatChangesWhileReadIsNotConverted)
{
    std::string bytes = kHeader + "\r\n";
    // With 300 bytes of stars in each record the file is about 1 MB, so at 20% most of it has yet
    // to be read.
    for (int i = 0; i < 3000; ++i) // well beyond the reader's buffer
        bytes += "\"Title " + std::to_string(i) + "\",\"" + std::string(300, 's') + "\",\"\",\"\",\"\",\"\",\"\"\r\n";
    const std::string source = Source("big.TXT", bytes);
    struct Case {
        const char *name;
        std::function<void()> change;
    } cases[] = {
        {"cut short", [&] { fs::resize_file(source, bytes.size() / 2); }},
        {"grown", [&] { std::ofstream(source, std::ios::app) << "\"Late\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"; }},
        {"rewritten in place",
         [&] {
             std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
             // Replaces one byte near the end and keeps the length, so a comparison of sizes alone
             // would not notice.
             file.seekp(static_cast<std::streamoff>(bytes.size() - 10));
             file << 'X';
         }},
        {"rewritten in place, its modification time put back",
         [&] {
             // With the old time put back, size and modification time both match the values from
             // before the change, so a check of those two would pass. The change must be
             // recognised by something else.
             const auto before = fs::last_write_time(source);
             {
                 // The inner block closes the file, which writes the byte out, before the time is
                 // put back. A later write would set a new time again.
                 std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
                 file.seekp(static_cast<std::streamoff>(bytes.size() - 10));
                 file << 'Y';
             }
             fs::last_write_time(source, before);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(source, bytes);
        // An old time, so that a change within the clock's tick still shows.
        fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(1));
        // A fresh host for each case gives the change a new chance to run and keeps the titles of
        // the cases apart.
        ChangingHost changing;
        changing.change = c.change;
        changing.SetItems({source});
        // A source that changes fails by itself and does not end the run.
        ASSERT_TRUE(ConvertCsvFiles(values, changing));
        EXPECT_EQ(changing.Titles(), (std::vector<std::string>{"File access error"}));
        EXPECT_TRUE(changing.convertedLines.empty());
        EXPECT_FALSE(fs::exists(work / "data/big.cdb"));
    }
    // The log is shared by the four runs, and each adds one line with the same wording, whatever
    // kind of change it was.
    EXPECT_EQ(FileLines(), std::vector<std::string>(4, "--- CONVERSION FAILED for filename: " + source +
                                                           " [file changed while it was read]"));
}

TEST_F(CsvConversion, FailedVersionCommitEndsTheRun)
{
    const std::string source = Source("a.TXT", kHeader);
    {
        // This limit is so small that saving the version data fails, before any record is written.
        FileSizeLimit limit(4096);
        // Here the failure ends the run, unlike one while saving records: the result is false, the
        // icon is Error, and the second file is not tried, so a single message appears.
        EXPECT_FALSE(Run({source, Source("b.TXT", kHeader)}));
    }
    ASSERT_EQ(host.Titles(), (std::vector<std::string>{"Error saving data to the new file..."}));
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(host.messages[0].text, ">>> disk I/O error (File too large)\r\n\r\nTerminating current conversion process ... "
                                     "please investigate above error and try again.");
    // As with a target that cannot be created, the failed file's line is the last in the log and
    // no closing lines follow.
    EXPECT_EQ(LogLines().back(), "--- NOT CONVERTED: " + source + " [Error saving data to the new file]");
    EXPECT_TRUE(fs::is_empty(work / "data"));
}

} // namespace
