// v1 data files in the Access 97 (Jet 3) format, made by the writer of the
// test tree: mdbtools reads them as written, and the whole Access road takes
// them as it takes Access 2000 files: conversion through the driver with the
// second reader's check, damage refused, a long memo stored whole.
#include "jet3_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

/* The records of catalog.mdb, in its table order, in Windows-1252. */
std::vector<Jet3Row> CatalogRows()
{
    // 300 turns of 35 characters make 10,500, far more than one page of 2048 bytes holds, so this
    // memo has to go into a chain of memo rows.
    std::string epic;
    for (int i = 0; i < 300; ++i)
        epic += "A long plot sentence that goes on. ";
    epic.pop_back();
    epic += ' ';
    using S = std::optional<std::string>;
    const S null;
    return {
        {{S("Zebra Crossing"), S("Tom Quill, Jr."), S("Drama"), S("DVD"), S("12"), S("Shelf 3"), S("Spring")}, 7},
        {{S("Ann's Garden"), S("Ada Brink, Otto Vale, JR., Mia Dorn"), S("Comedy"), S("VHS"), null, S("Box 1"), null},
         3},
        {{S("Harbour  Lights"), S("Hugo Marsh, III"), S("Mystery"), S("DVD"), S("4"), S("Shelf  2"),
          S("Fog   over the  bay")},
         11},
        {{S("  Leading and trailing  "), S("Lev Orne, II"), S("Drama"), S("Blu-ray"), S("5"), null, null}, 12},
        {{S("Two Suffixes"), S("Abe Penn, Jr., Rex Tull, Sr."), S("Western"), S("VHS"), S("12a"), S("Attic"),
          S("Dust.")},
         20},
        {{S("False Alarm"), S("Ina Holt, Sriya Dane"), S("Romance"), S("DVD"), S("8"), S("Shelf 1"),
          S("Not a suffix.")},
         21},
        {{S("Solo"), S("Eve Lorne"), S("Documentary"), S("DVD"), null, null, null}, 22},
        {{S("O'Dell's Return"), S("Kit O'Dell, Sr."), S("Action"), S("DVD"), S("9"), S("Shelf 4"),
          S("It's back: 'quoted' text.")},
         30},
        {{S("Caf\xE9 \x93Noir\x94 \x97 Director\x92s Cut"), S("Jos\xE9 \xC1lvarez"), S("Drama"), S("DVD"), S("13"),
          S("Regal \x95 Top"), S("Na\xEFve r\xE9sum\xE9 \x80" "5")},
         31},
        {{S("Injection'); DROP TABLE VerInfo; --"), S("Bob', 'x"), S("Thriller"), S("DVD"), S("1"), S("Shelf 5"),
          S("'''")},
         32},
        {{S("apple pie"), S("Cook, Jr"), S("Family"), S("DVD"), S("2"), S("Kitchen"),
          S("Lower-case title sorts among the A's.")},
         40},
        {{S("Apple Pie"), S("Cook Sr"), S("Family"), S("DVD"), S("3"), S("Kitchen"), S("Same title, different case.")},
         41},
        {{S("Memo Epic"), S("Cast,"), S("Epic"), S("DVD"), S("14"), S("Vault"), S(epic)}, 50},
        {{S("Line Breaks"), S("Star One"), S("Drama"), S("DVD"), S("15"), S("Shelf 6"),
          S("First line\r\nSecond line\r\n\tTabbed third")},
         51},
        {{null, S("Nameless Star"), S("Unknown"), S("VHS"), S("16"), S("Box 2"), S("A record without a title.")}, 52},
        {{null, null, null, null, null, null, null}, 53},
    };
}

/* What mdb-export prints of the Recordings table of `path`. */
std::string Exported(const std::string &path)
{
    std::string out;
    // Standard error is joined to the output, so the words of a failing mdb-export show up in the
    // compared text. The path stands between single quotes and must hold no apostrophe itself.
    FILE *pipe = popen(("mdb-export '" + path + "' Recordings 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    // fread gives 0 at the end of the pipe, which ends the loop; the last piece may be shorter
    // than the buffer, hence the count given to append.
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

class Access97 : public BatchTest {
protected:
    Rows Recordings(const std::string &target) const
    {
        // Sorting by RecID fixes the order of the rows, so two files with the same records compare
        // equal however each of them stores its rows.
        return QueryRows(work / ("Data/" + target), "SELECT * FROM Recordings ORDER BY RecID");
    }
};

TEST_F(Access97, TheKeptFixtureIsTheWritersCatalog)
{
    // The comparison is byte for byte: a change to the writer or to CatalogRows needs the fixture
    // made again.
    EXPECT_EQ(ReadFile(Fixture("catalog97.mdb")), Jet3V1File(CatalogRows()));
}

TEST_F(Access97, MdbtoolsReadsWhatTheWriterWrote)
{
    // Memos inline, in one memo row and in a chain (the epic plot); the same
    // records as the Access 2000 fixture, so mdbtools prints the same.
    const std::string exported = Exported(Fixture("catalog97.mdb"));
    // Equality alone would also hold for two exports that failed with the same words; the check
    // after it asks for real content.
    EXPECT_EQ(exported, Exported(Fixture("catalog.mdb")));
    // 0xE9 has to come out as C3 A9 and 0x93 as E2 80 9C. The second tells Windows-1252 from
    // Latin-1, where 0x93 is a control character.
    EXPECT_NE(exported.find("\"Caf\xC3\xA9 \xE2\x80\x9CNoir"), std::string::npos) << "code page 1252 read as such";
    // A memo of 100,000 characters in a chain of 50 memo pages, read whole.
    std::vector<Jet3Row> rows = CatalogRows();
    // RecID 60 lies above the catalogue's highest, 53, so the added record has a number of its
    // own.
    rows.push_back({{std::string("Long Memo"), std::string("Star"), std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::string(100000, 'x')},
                    60});
    WriteFile(work / "long.mdb", Jet3V1File(rows));
    // The quote before the text and the quote and RecID after it fix both ends, so a memo cut
    // short or run on would not be found.
    EXPECT_NE(Exported(work / "long.mdb").find(",\"" + std::string(100000, 'x') + "\",60\n"), std::string::npos);
}

TEST_F(Access97, ConvertsAsTheAccess2000FileDoes)
{
    CopyFile(Fixture("catalog.mdb"), work / "catalog.mdb");
    CopyFile(Fixture("catalog97.mdb"), work / "catalog97.mdb");
    // Both files go through one run, under the same answers to the suffix questions, so a
    // difference between the results can only come from the files.
    const BatchOutcome run = Run("--suffix=yes catalog.mdb catalog97.mdb");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Recordings("catalog97.cdb"), Recordings("catalog.cdb"));
    // The count keeps two empty results from passing as equal.
    EXPECT_EQ(Recordings("catalog97.cdb").size(), 16u);
}

TEST_F(Access97, LongMemoIsStoredWhole)
{
    std::vector<Jet3Row> rows = CatalogRows();
    std::string plot;
    // Ten bytes a turn make 100,000. Three of the ten lie above 0x7F and take three bytes each in
    // UTF-8, so the same plot is 160,000 bytes there and a mix-up of the two lengths would show.
    for (int i = 0; i < 10000; ++i)
        plot += "\x80 long!\x93q\x94";
    rows.push_back({{std::string("Long Memo"), std::string("Star"), std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, plot},
                    60});
    WriteFile(work / "long.mdb", Jet3V1File(rows));
    const BatchOutcome run = Run("--suffix=yes long.mdb");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(QueryRows(work / "Data/long.cdb", "SELECT Plot FROM Recordings WHERE RecID = 60"),
              (Rows{{"text:" + plot}}))
        << "the whole plot, as stored";
    // The stored bytes alone do not tell how the value was checked; the log has to name the record
    // and column as well.
    const std::vector<std::string> lines = LogFileLines(work.Path(), true);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "--- VALUE READ WHOLE: " + (work / "long.mdb") + " [Long Memo / RecID 60: Plot]"),
              lines.end());
}

/* Where row `row` of the Jet 3 page at `page` (a byte offset) starts and ends. */
std::pair<std::size_t, std::size_t> RowBounds(const std::string &f, std::size_t page, unsigned row)
{
    // The table of row offsets begins at byte 10 of the page, two bytes a row, low byte first. The
    // mask drops the top three bits, which hold marks and no part of the offset: 0x47D0 gives
    // 0x07D0, byte 2000.
    const auto offset = [&](unsigned r) {
        return (static_cast<unsigned char>(f[page + 10 + 2 * r]) | static_cast<unsigned char>(f[page + 11 + 2 * r]) << 8) &
               0x1fff;
    };
    // Rows are stacked from the page's end downwards, so row 0 ends at byte 2048 and each later
    // row ends where the one before it starts. The second value is the first byte past the row.
    return {page + offset(row), page + (row == 0 ? 2048 : offset(row - 1))};
}

TEST_F(Access97, DamageIsRefused)
{
    // The writer's layout: the Recordings definition on page 4, its first data
    // page 5 ("Zebra Crossing" its row 0), its usage map row 1 of page 1 (a
    // start page and a bit a page from it on), memo pages after.
    const std::string sound = Jet3V1File(CatalogRows());
    const std::size_t page = 2048, rows = 5 * page;
    // The file is taken by value, so each case damages a copy of its own. An empty argument stands
    // for the sound file; cases that need a longer first row pass theirs.
    const auto edited = [&](auto edit, std::string f = std::string()) {
        if (f.empty())
            f = sound;
        edit(f);
        return f;
    };
    // A row's variable-column table from its end: null mask, count, then one
    // byte an entry (the jump table, of a row of 256 bytes or more, between).
    const std::size_t zebraEnd = RowBounds(sound, rows, 0).second;
    std::vector<Jet3Row> longRows = CatalogRows();
    // With 40 bytes of genre this brings the row past 256 bytes, where a one-byte offset no longer
    // reaches and the row gets one jump table entry.
    longRows[0].values[0] = std::string(250, 'T');
    longRows[0].values[2] = std::string(40, 'G');
    const std::string withLongRow = Jet3V1File(longRows);
    const std::size_t longEnd = RowBounds(withLongRow, rows, 0).second;
    // A row of more than 512 bytes: a jump table of two entries, from its end.
    std::vector<Jet3Row> longerRows = CatalogRows();
    // 250, 250 and 100 bytes make 600 from these three values alone, so the row passes 512.
    longerRows[0].values[0] = std::string(250, 'T');
    longerRows[0].values[2] = std::string(250, 'G');
    longerRows[0].values[3] = std::string(100, 'M');
    const std::string withLongerRow = Jet3V1File(longerRows);
    const std::size_t longerEnd = RowBounds(withLongerRow, rows, 0).second;
    // Holds the whole damaged file and the part of the message that must name the damage; the loop
    // at the end treats all cases alike.
    const struct Case {
        const char *name;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"the first memo page zeroed", edited([&](std::string &f) {
             // The scan finds the memo page by its mark at byte 4, so the case does not depend on
             // how many data pages come before it.
             for (std::size_t p = 5; p * page < f.size(); ++p) {
                 if (f.compare(p * page + 4, 4, "LVAL") == 0) {
                     // Zeroing in place keeps the file's length, so the other pages stay where the
                     // pointers expect them.
                     f.replace(p * page, page, page, '\0');
                     break;
                 }
             }
         }),
         "is no memo data page."},
        {"a one-byte variable entry past the next", edited([&](std::string &f) { f[zebraEnd - 3 - 1] = 0x70; }),
         "in row 1 (in the table's order), its variable-column table is out of order at entry 2."},
        {"a jump table entry zeroed", edited([&](std::string &f) { f[longEnd - 3] = 0; }, withLongRow), "in row 1 (in the table's order), its variable-column table is out of order at entry 2."},
        {"text in a code page no converter knows", Jet3V1File(CatalogRows(), {}, Jet3Layout{false, 60000}),
         "its text is in code page 60000, which this system cannot convert."},
        {"a jump table out of order", edited([&](std::string &f) { f[longerEnd - 4] = static_cast<char>(f[longerEnd - 3] - 1); }, withLongerRow),
         "in row 1 (in the table's order), its jump table is out of order."},
        {"a title with zeroed bytes inside", edited([&](std::string &f) { f.replace(f.find("Zebra Crossing", rows) + 3, 2, 2, '\0'); }),
         "in row 1 (in the table's order), a value of column \"Video Title\" holds zeroed bytes."},
        {"a usage map naming a page past the file's end", edited([&](std::string &f) {
             const auto map = RowBounds(f, 1 * page, 1);
             // The bits start five bytes into the map's row. Bit 7 of byte 127 is bit 127 * 8 + 7
             // = 1023, and counted from the map's start page 5 it names page 1028.
             f[map.first + 5 + 127] = static_cast<char>(0x80);
         }),
         "the usage map of the table on page 4 names page 1028, outside the file's 13 pages."},
        {"a row moved to a page of another table", edited([&](std::string &f) {
             // This is the high byte of row 1's offset entry, so 0x40 here is 0x4000 in the entry,
             // the mark of a moved row.
             f[rows + 10 + 2 * 1 + 1] = static_cast<char>(f[rows + 10 + 2 * 1 + 1] | 0x40);
             // A moved row begins with a pointer: the row number in the low byte, the page above
             // it. 3 << 8 is row 0 of page 3. RowBounds still finds the place because its mask
             // drops the mark just set.
             PutLe(f, RowBounds(f, rows, 1).first, 3u << 8, 4);
         }),
         "in row 2 (in the table's order), it moved to page 3, which holds no rows of its table."},
        {"a memo chain that goes on to a row its page lacks", edited([&](std::string &f) {
             // The epic plot's memo field: its length, then its chain's first row.
             const std::string epic = *CatalogRows()[12].values[6];
             // The length serves as the search key: 10,500 is 0x2904, stored as 04 29 00 00. The
             // search starts at the first data page, past the definitions.
             std::string length(4, '\0');
             PutLe(length, 0, static_cast<std::uint32_t>(epic.size()), 4);
             const std::size_t field = f.find(length, rows);
             // The pointer after the length has the row in its first byte and the page in the next
             // ones.
             const std::uint32_t first = static_cast<unsigned char>(f[field + 4]) |
                                         static_cast<std::uint32_t>(static_cast<unsigned char>(f[field + 5])) << 8 |
                                         static_cast<std::uint32_t>(static_cast<unsigned char>(f[field + 6])) << 16;
             // The first four bytes of a chain's row point to the next row. The page is kept and
             // the row becomes 200: for page 11 that is 0x0BC8.
             PutLe(f, RowBounds(f, (first >> 8) * page, first & 0xff).first, (first & ~0xffu) | 200, 4);
         }),
         "in row 13 (in the table's order), page 11 lacks row 200."},
        {"a row too short for its variable-column table", edited([&](std::string &f) {
             // Row 0 now starts at byte 2044 and is only four bytes long.
             PutLe(f, rows + 10, page - 4, 2);
             // Read from the end: 0xFF is the null mask and 7 the count, which leaves two bytes
             // for a table that needs more. The length is given because the text holds a NUL.
             f.replace(rows + page - 4, 4, std::string("\x08\x00\x07\xff", 4));
         }),
         "in row 1 (in the table's order), it holds 7 variable columns, more than fit into its 4 bytes."},
        {"a row's values that end inside its variable-column table", edited([&](std::string &f) { f[zebraEnd - 3 - 7] = static_cast<char>(0xf0); }),
         "in row 1 (in the table's order), its values end at byte 240, past the start of its variable-column table at byte"},
        {"a RecID of three bytes in the variable part", edited([&](std::string &f) {
             Jet3Layout layout;
             layout.variableRecId = true;
             f = Jet3V1File(CatalogRows(), {}, layout);
             // The other layout moves the row's bytes, so its end is measured again instead of
             // using zebraEnd.
             const std::size_t end = RowBounds(f, rows, 0).second;
             // RecID is the eighth variable column here, so the entry for the values' end lies one
             // byte further from the row's end than with seven. One less there leaves RecID 3 of
             // its 4 bytes.
             f[end - 3 - 8] = static_cast<char>(f[end - 3 - 8] - 1); // the values' end
         }),
         "in row 1 (in the table's order), a value of column \"RecID\" holds 3 bytes, and its type 4."},
        {"a live row numbered 256", edited([&](std::string &f) {
             // Byte 8 holds the page's row count; 257 rows are numbered 0 to 256.
             PutLe(f, rows + 8, 257, 2);
             // The first 256 entries carry marks that keep them from counting as live rows, so
             // that the reader gets as far as row 256.
             for (unsigned r = 0; r < 256; ++r)
                 PutLe(f, rows + 10 + 2 * r, 0xc000 | (2047 - r), 2);
             // This entry has no mark. Offset 1000 lies past the offset table, which ends at 10 +
             // 2 * 257 = 524, so only the row's number is wrong.
             PutLe(f, rows + 10 + 2 * 256, 1000, 2);
         }),
         "page 5 holds a row numbered 256; a row pointer names rows 0 to 255 only."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(work / "catalog97.mdb", c.bytes);
        const BatchOutcome run = Run("--suffix=yes catalog97.mdb");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("The v1 data file is damaged: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // A refused file must leave no target behind, not even a partly filled one.
        EXPECT_FALSE(fs::exists(work / "Data/catalog97.cdb"));
        // The check alone must find the same damage; it reports on standard output, where a
        // conversion's messages go to standard error.
        const BatchOutcome check = Run("--check catalog97.mdb");
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.out.find(": damaged: "), std::string::npos) << check.out;
    }
}

} // namespace
