// v1 data files damaged or built on purpose from the fixtures, converted by
// cfconvert-batch: damage that the driver's text hides is found by the second
// reader, and so is every place where the file's structure does not agree with
// itself; a memo of any length is stored whole, fixed-size column types compare
// equal, and mdbtools' environment variables change nothing.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr std::size_t kPage = 4096; /* a Jet 4 page */

std::uint32_t Le32(const std::string &bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

unsigned Le16(const std::string &bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

void PutLe(std::string &bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

/* `bytes` with `length` bytes from `offset` on set to `fill`. */
std::string Overwritten(std::string bytes, std::size_t offset, std::size_t length, char fill)
{
    bytes.replace(offset, length, length, fill);
    return bytes;
}

/* Where row `row` of Jet 4 data page `page` of `file` starts, and its size. */
struct RowPlace {
    std::size_t start, size;
};
RowPlace RowAt(const std::string &file, std::size_t page, unsigned row)
{
    const std::size_t base = page * kPage;
    const std::size_t start = Le16(file, base + 14 + 2 * row) & 0x1fff;
    const std::size_t end = row == 0 ? kPage : Le16(file, base + 14 + 2 * (row - 1)) & 0x1fff;
    return {base + start, end - start};
}

/* catalog.mdb: the Recordings table is defined on page 24 and its rows stand
   on page 26; row 0 is "Zebra Crossing" (RecID 7). A row ends in its null mask
   (one byte for eight columns), its variable-column count (two bytes) and its
   variable-column table, entry i two bytes each from the end on. */
constexpr std::size_t kCatalogDefinition = 24, kCatalogRows = 26;

/* The offset of the entry of column `name` in the Jet 4 table definition on `page`. */
std::size_t ColumnEntry(const std::string &file, std::size_t page, const std::string &name)
{
    const std::size_t base = page * kPage;
    const unsigned columns = Le16(file, base + 45);
    const std::size_t entries = base + 63 + 12 * Le32(file, base + 51);
    std::size_t names = entries + 25 * columns;
    for (unsigned c = 0; c < columns; ++c) {
        const unsigned length = Le16(file, names);
        std::string ascii;
        for (unsigned i = 0; i < length; i += 2)
            ascii += file[names + 2 + i];
        if (ascii == name)
            return entries + 25 * c;
        names += 2 + length;
    }
    return std::string::npos;
}

/* Where the name of column `name` (UTF-16) in the Jet 4 table definition on `page` starts. */
std::size_t ColumnName(const std::string &file, std::size_t page, const std::string &name)
{
    std::string units;
    for (char c : name)
        units += std::string{c, '\0'};
    std::string counted(2, '\0');
    PutLe(counted, 0, static_cast<std::uint32_t>(units.size()), 2);
    const std::size_t at = file.find(counted + units, page * kPage);
    return at < (page + 1) * kPage ? at + 2 : std::string::npos;
}

/* catalog.mdb with `edit` applied to it. */
template <typename Edit> std::string EditedCatalog(Edit edit)
{
    std::string file = ReadFile(Fixture("catalog.mdb"));
    edit(file);
    return file;
}

/* catalog.mdb with Zebra's row (row 0 of page 26, the page's last bytes)
   replaced by `bytes`, its row-table entry flagged `flags`. */
std::string ZebraShrunkTo(const std::string &bytes, unsigned flags = 0)
{
    std::string file = ReadFile(Fixture("catalog.mdb"));
    const std::size_t start = kPage - bytes.size();
    PutLe(file, kCatalogRows * kPage + 14, static_cast<std::uint32_t>(flags | start), 2);
    file.replace(kCatalogRows * kPage + start, bytes.size(), bytes);
    return file;
}

/*
** bigmemo.mdb with the long plot (RecID 1) replaced by `units` (UTF-16LE
** bytes), stored in a chain of new memo (LVAL) pages appended to the file: each
** a data page with one row, the row a pointer to the next page's row and up to
** 4,000 bytes of the value.
*/
std::string WithLongPlot(const std::string &units)
{
    std::string file = ReadFile(Fixture("bigmemo.mdb"));
    // The plot's memo header: 80,064 bytes in a chain that starts at row 0 of page 26.
    std::string header(8, '\0');
    PutLe(header, 0, 80064, 4);
    PutLe(header, 4, 26u << 8, 4);
    const std::size_t at = file.find(header);
    if (at == std::string::npos || file.size() % kPage != 0)
        return std::string();
    const std::uint32_t first = static_cast<std::uint32_t>(file.size() / kPage);
    constexpr std::size_t kChunk = 4000;
    for (std::size_t done = 0; done < units.size(); done += kChunk) {
        const std::string chunk = units.substr(done, kChunk);
        const std::uint32_t page = static_cast<std::uint32_t>(file.size() / kPage);
        const std::size_t row = kPage - 4 - chunk.size();
        std::string bytes(kPage, '\0');
        bytes[0] = bytes[1] = 1;                       // a data page
        PutLe(bytes, 2, static_cast<std::uint32_t>(row - 16), 2); // free space
        bytes.replace(4, 4, "LVAL");
        PutLe(bytes, 12, 1, 2);                        // one row
        PutLe(bytes, 14, static_cast<std::uint32_t>(row), 2);
        PutLe(bytes, row, done + kChunk < units.size() ? (page + 1) << 8 : 0, 4);
        bytes.replace(row + 4, chunk.size(), chunk);
        file += bytes;
    }
    PutLe(file, at, static_cast<std::uint32_t>(units.size()), 4);
    PutLe(file, at + 4, first << 8, 4);
    return file;
}

/* bigmemo.mdb with `edit` applied to it, given where the long plot's memo
   header (80,064 bytes in a chain from row 0 of page 26) stands. */
template <typename Edit> std::string EditedBigMemo(Edit edit)
{
    std::string file = ReadFile(Fixture("bigmemo.mdb"));
    std::string header(8, '\0');
    PutLe(header, 0, 80064, 4);
    PutLe(header, 4, 26u << 8, 4);
    const std::size_t at = file.find(header);
    if (at == std::string::npos)
        return std::string();
    edit(file, at);
    return file;
}

/* bigmemo.mdb's rows stand on page 46; Plot is variable column 6 of 7. Where
   entry `i` of row `row`'s variable-column table stands, or (`value`) what it holds. */
std::size_t PlotEntry(const std::string &file, unsigned row, unsigned i, bool value = false)
{
    const RowPlace place = RowAt(file, 46, row);
    const std::size_t at = place.start + place.size - 1 - 4 - 2 * i;
    return value ? Le16(file, at) : at;
}

/* numvolume.mdb with its "Volume" column (a long integer) declared of column
   type `type` and `size` bytes: the same stored bytes read as another type. */
std::string WithVolumeType(int type, int size)
{
    std::string file = ReadFile(Fixture("numvolume.mdb"));
    const std::string volume("V\0o\0l\0u\0m\0e\0", 12);
    for (std::size_t page = 0; page + kPage <= file.size(); page += kPage) {
        if (file[page] != 2 || file.substr(page, kPage).find(volume) == std::string::npos)
            continue;
        // The table definition: 25-byte column entries after 12 bytes per index.
        const std::size_t entry = page + 63 + 12 * Le32(file, page + 51) + 25 * 4;
        if (file[entry] != 4 || file[entry + 5] != 4)
            return std::string();
        file[entry] = static_cast<char>(type);
        PutLe(file, entry + 23, static_cast<std::uint32_t>(size), 2);
        return file;
    }
    return std::string();
}

class DamagedMdb : public BatchTest {
protected:
    /* A v1 data file damaged on purpose, and what the file is refused for. */
    struct Damage {
        const char *name;
        std::string bytes;
        const char *reason; // after "The v1 data file is damaged: "
    };
    /* Each of `cases`, converted over an earlier conversion, fails with its
       reason, keeps the earlier file and logs the problem; the check says the
       same and writes nothing. */
    void ExpectEachStopsTheFile(const std::vector<Damage> &cases) const
    {
        WriteFile(work / "Data/catalog.cdb", "the earlier conversion");
        for (const Damage &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_FALSE(c.bytes.empty());
            WriteFile(work / "catalog.mdb", c.bytes);
            const BatchOutcome run = Run("--suffix=yes --overwrite=yes catalog.mdb");
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(std::string("Error reading the v1 data file...: >>> The v1 data file is damaged: ") +
                                   c.reason),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(ReadFile(work / "Data/catalog.cdb"), "the earlier conversion");
            const std::vector<std::string> lines = LastRunLines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "--- PROBLEM ENCOUNTERED: " + (work / "catalog.mdb") + " [Error reading the v1 data file]");
            const std::string log = ReadFile(work / "Convert.log");
            const BatchOutcome check = Run("--check catalog.mdb");
            EXPECT_EQ(check.status, 1);
            EXPECT_EQ(check.out, (work / "catalog.mdb") + ": damaged: " + c.reason + "\n");
            EXPECT_EQ(ReadFile(work / "Convert.log"), log);
        }
    }
    /* The lines about single files of the log's last run. */
    std::vector<std::string> LastRunLines() const { return LogFileLines(work.Path(), true); }
    Rows Recordings(const std::string &target) const
    {
        return QueryRows(work / ("Data/" + target), "SELECT * FROM Recordings ORDER BY RecID");
    }
};

TEST_F(DamagedMdb, ACatalogueTheDriverCannotQueryIsSaidAsDamaged)
{
    // The definition of the table catalogue (page 2) overwritten: the driver's
    // query fails; verified or not, the file is said to be damaged, and where.
    WriteFile(work / "catalog.mdb", Overwritten(ReadFile(Fixture("catalog.mdb")), 2 * kPage + 0x100, 64, '\xFF'));
    for (const char *verify : {"", "--no-verify "}) {
        SCOPED_TRACE(verify);
        const BatchOutcome run = Run(std::string("--suffix=yes ") + verify + "catalog.mdb");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Error reading the v1 data file...: >>> The v1 data file is damaged: the definition of "
                               "the table on page 2 gives column \"Id\""),
                  std::string::npos)
            << run.err;
        const std::vector<std::string> lines = LastRunLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "--- PROBLEM ENCOUNTERED: " + (work / "catalog.mdb") + " [Error reading the v1 data file]");
    }
    // The check says it in the same words.
    const BatchOutcome check = Run("--check catalog.mdb");
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out.rfind((work / "catalog.mdb") + ": damaged: the definition of the table on page 2 gives column "
                                                       "\"Id\"",
                              0),
              0u)
        << check.out;
}

TEST_F(DamagedMdb, DamageTheDriversTextHidesStopsTheFile)
{
    // Each of these reads through the driver (and mdb-export) as a sound file
    // with shorter or empty memos.
    const std::string catalog = ReadFile(Fixture("catalog.mdb"));
    const struct Case {
        const char *name;
        std::string bytes;
        const char *reason; // what the message says
    } cases[] = {
        {"a memo page filled with 0xFF", Overwritten(catalog, 33 * kPage, kPage, '\xFF'),
         "The v1 data file is damaged: in row 13 (in the table's order), page 33, of a memo of column \"Plot\", is "
         "no memo data page."},
        {"half a memo page zeroed", Overwritten(catalog, 133120, 2048, '\0'),
         "The v1 data file is damaged: in row 13 (in the table's order), a value of column \"Plot\" holds zeroed "
         "bytes."},
        {"cut inside its last page", catalog.substr(0, 145000),
         "The v1 data file is damaged: its size, 145000 bytes, is not a whole number of 4096-byte pages."},
        // Here the driver notices too; the second reader says where.
        {"one page short", catalog.substr(0, 35 * kPage),
         "The v1 data file is damaged: in row 13 (in the table's order), a memo of column \"Plot\" continues on page "
         "35, outside the file's 35 pages."},
        {"a memo page zeroed", Overwritten(catalog, 28 * kPage, kPage, '\0'),
         "The v1 data file is damaged: in row 2 (in the table's order), page 28, of a memo of column \"Stars\", is "
         "no memo data page."},
    };
    WriteFile(work / "Data/catalog.cdb", "the earlier conversion");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(work / "catalog.mdb", c.bytes);
        const BatchOutcome run = Run("--suffix=yes --overwrite=yes catalog.mdb");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string("Error reading the v1 data file...: >>> ") + c.reason), std::string::npos)
            << run.err;
        EXPECT_EQ(ReadFile(work / "Data/catalog.cdb"), "the earlier conversion");
        const std::vector<std::string> lines = LastRunLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "--- PROBLEM ENCOUNTERED: " + (work / "catalog.mdb") + " [Error reading the v1 data file]");
    }
    // The sound file converts as ever.
    CopyFile(Fixture("catalog.mdb"), work / "catalog.mdb");
    EXPECT_EQ(Run("--suffix=yes --overwrite=yes catalog.mdb").status, 0);
    EXPECT_EQ(Recordings("catalog.cdb").size(), 16u);
}

TEST_F(DamagedMdb, RowsThatDisagreeWithTheirTableStopTheFile)
{
    // Each of these reads through the driver as a sound file with other values.
    const RowPlace zebra = RowAt(ReadFile(Fixture("catalog.mdb")), kCatalogRows, 0);
    const std::size_t zebraEnd = zebra.start + zebra.size;
    const auto entry = [&](unsigned i) { return zebraEnd - 1 - 4 - 2 * i; }; // variable-column table
    ExpectEachStopsTheFile({
        {"a row's variable-column count 7 to 5", EditedCatalog([&](std::string &f) { PutLe(f, zebraEnd - 3, 5, 2); }),
         "in row 1 (in the table's order), column \"Stars\" is marked as holding a value, and the row has no "
         "place for it."},
        {"a row's null mask zeroed", EditedCatalog([&](std::string &f) { f[zebraEnd - 1] = 0; }),
         "in row 1 (in the table's order), column \"Video Title\" is marked as NULL, and the row holds bytes of it."},
        {"a value marked as NULL", EditedCatalog([&](std::string &f) { f[zebraEnd - 1] = static_cast<char>(0xff & ~4); }),
         "in row 1 (in the table's order), column \"Genre\" is marked as NULL, and the row holds bytes of it."},
        {"RecID marked as NULL", EditedCatalog([&](std::string &f) { f[zebraEnd - 1] = 0x7f; }),
         "in row 1 (in the table's order), its AutoNumber column \"RecID\" is NULL."},
        {"a whole row zeroed", Overwritten(ReadFile(Fixture("catalog.mdb")), zebra.start, zebra.size, '\0'),
         "in row 1 (in the table's order), it holds 0 columns, and its table 8."},
        {"a row's column count 8 to 9", EditedCatalog([&](std::string &f) { f[zebra.start] = 9; }),
         "in row 1 (in the table's order), it holds 9 columns, and its table 8."},
        {"a variable-column table out of order",
         EditedCatalog([&](std::string &f) { PutLe(f, entry(2), Le16(f, entry(1)) - 2, 2); }),
         "in row 1 (in the table's order), its variable-column table is out of order at entry 2."},
        {"a row moved to one that did not move there",
         EditedCatalog([](std::string &f) {
             const std::size_t flags = kCatalogRows * kPage + 14 + 2 * 1 + 1; // row 1's offset, high byte
             f[flags] = static_cast<char>(f[flags] | 0x40);
             PutLe(f, RowAt(f, kCatalogRows, 1).start, kCatalogRows << 8, 4);
         }),
         "in row 2 (in the table's order), it moved to row 0 of page 26, which is not marked as moved there."},
        {"a row marked as moved there that no row points at",
         EditedCatalog([](std::string &f) {
             const std::size_t flags = kCatalogRows * kPage + 14 + 2 * 1 + 1; // row 1's offset, high byte
             f[flags] = static_cast<char>(f[flags] | 0x80);
         }),
         "row 1 of page 26 is marked as moved there, and no row points at it: the file marks it deleted (a moved row "
         "whose pointer row was deleted), and the driver delivers it as a live row."},
        {"a fixed value past its row's fixed part", EditedCatalog([&](std::string &f) { PutLe(f, entry(0), 4, 2); }),
         "in row 1 (in the table's order), the value of column \"RecID\" lies outside its fixed part."},
        {"two rows moved to one place",
         EditedCatalog([](std::string &f) {
             for (unsigned row : {1u, 2u}) {
                 const std::size_t flags = kCatalogRows * kPage + 14 + 2 * row + 1;
                 f[flags] = static_cast<char>(f[flags] | 0x40);
                 PutLe(f, RowAt(f, kCatalogRows, row).start, kCatalogRows << 8, 4);
             }
             const std::size_t there = kCatalogRows * kPage + 14 + 1; // row 0, marked as moved there
             f[there] = static_cast<char>(f[there] | 0x80);
         }),
         "in row 2 (in the table's order), it moved to row 0 of page 26, where another row moved too."},
        {"a row moved to a page its usage map does not name",
         EditedCatalog([](std::string &f) {
             const std::size_t flags = kCatalogRows * kPage + 14 + 2 * 1 + 1;
             f[flags] = static_cast<char>(f[flags] | 0x40);
             PutLe(f, RowAt(f, kCatalogRows, 1).start, 17u << 8, 4);
             PutLe(f, 17 * kPage + 4, kCatalogDefinition, 4); // page 17 said to be this table's
             const std::size_t there = 17 * kPage + 14 + 1;  // its row 0, marked as moved there
             f[there] = static_cast<char>(f[there] | 0x80);
         }),
         "1 rows of the table on page 24 moved to pages its usage map does not name."},
        {"a data page of another table in the usage map",
         EditedCatalog([](std::string &f) { PutLe(f, kCatalogRows * kPage + 4, 15, 4); }),
         "page 26, named by the usage map of the table on page 24, belongs to the table on page 15."},
        {"a row that starts past its page's end",
         EditedCatalog([](std::string &f) { PutLe(f, kCatalogRows * kPage + 14, 0x1800, 2); }),
         "row 0 of page 26 lies outside its page."},
        // Zebra's row made its page's last bytes alone, written anew.
        {"a row of no bytes", ZebraShrunkTo(""), "in row 1 (in the table's order), it is 0 bytes long."},
        {"a row too short for its null mask", ZebraShrunkTo(std::string("\x08\x00", 2)),
         "in row 1 (in the table's order), its null mask does not fit into its 2 bytes."},
        {"a row too short for its variable-column count", ZebraShrunkTo(std::string("\x08\x00\xff", 3)),
         "in row 1 (in the table's order), its variable-column count does not fit into its 3 bytes."},
        {"a row too short for its variable-column table", ZebraShrunkTo(std::string("\x08\x00\x00\x07\x00\xff", 6)),
         "in row 1 (in the table's order), it holds 7 variable columns, more than fit into its 6 bytes."},
        {"a row's variable-column count 7 to 9", EditedCatalog([&](std::string &f) { PutLe(f, zebraEnd - 3, 9, 2); }),
         "in row 1 (in the table's order), it holds 9 variable columns, and its table 7."},
        {"a row moved with a pointer of two bytes", ZebraShrunkTo(std::string("\x1a\x00", 2), 0x4000),
         "in row 1 (in the table's order), row 0 of page 26 moved, and its pointer is 2 bytes long."},
        {"a row moved to the header page",
         EditedCatalog([](std::string &f) {
             const std::size_t flags = kCatalogRows * kPage + 14 + 2 * 1 + 1;
             f[flags] = static_cast<char>(f[flags] | 0x40);
             PutLe(f, RowAt(f, kCatalogRows, 1).start, 0, 4);
         }),
         "in row 2 (in the table's order), page 0, the header page, is named where a page of tables, rows or memos "
         "belongs."},
        {"a row's values that end inside its variable-column table",
         EditedCatalog([&](std::string &f) { PutLe(f, entry(7), 200, 2); }),
         "in row 1 (in the table's order), its values end at byte 200, past the start of its variable-column table "
         "at byte 132."},
    });
}

TEST_F(DamagedMdb, DefinitionsThatDisagreeWithThemselvesStopTheFile)
{
    // Table definitions and the table catalogue, each read by the driver as it stands.
    ExpectEachStopsTheFile({
        {"Volume's type text to long",
         EditedCatalog([](std::string &f) { f[ColumnEntry(f, kCatalogDefinition, "Volume")] = 4; }),
         "the definition of the table on page 24 gives column \"Volume\" (type 4, length 20) a length its type does "
         "not have."},
        {"Plot's variable-column entry 6 to 5",
         EditedCatalog([](std::string &f) { PutLe(f, ColumnEntry(f, kCatalogDefinition, "Plot") + 7, 5, 2); }),
         "the definition of the table on page 24 gives columns \"Stars\" and \"Plot\" one variable entry."},
        {"Volume as Currency over RecID", WithVolumeType(5, 8),
         "the definition of the table on page 24 gives columns \"Volume\" and \"RecID\" one place in the fixed "
         "part."},
        {"one row more declared in the table catalogue",
         EditedCatalog([](std::string &f) { PutLe(f, 2 * kPage + 16, Le32(f, 2 * kPage + 16) + 1, 4); }),
         "its table catalogue declares 20 rows, and 19 were found."},
        {"a table definition that goes on to itself",
         EditedCatalog([](std::string &f) { PutLe(f, kCatalogDefinition * kPage + 4, kCatalogDefinition, 4); }),
         "page 24 is used twice, by a table definition."},
        {"only its first page", ReadFile(Fixture("catalog.mdb")).substr(0, kPage),
         "page 2 is named, outside the file's 1 pages."},
        {"a damaged table definition", Overwritten(ReadFile(Fixture("catalog.mdb")), kCatalogDefinition * kPage, 1, '\0'),
         "page 24, of the definition of the table on page 24, is no table definition."},
        {"a column numbered past the table's count",
         EditedCatalog([](std::string &f) { PutLe(f, ColumnEntry(f, kCatalogDefinition, "Volume") + 5, 8, 2); }),
         "the definition of the table on page 24 numbers column \"Volume\" 8 of 8."},
        {"a fixed column placed past any row",
         EditedCatalog([](std::string &f) { PutLe(f, ColumnEntry(f, kCatalogDefinition, "RecID") + 21, 0xfff0, 2); }),
         "the definition of the table on page 24 places column \"RecID\" outside a row."},
        {"a table of 300 columns", EditedCatalog([](std::string &f) { PutLe(f, kCatalogDefinition * kPage + 41, 300, 2); }),
         "the definition of the table on page 24 declares 300 columns; a table holds 255 at most."},
        {"more columns than the table holds",
         EditedCatalog([](std::string &f) { PutLe(f, kCatalogDefinition * kPage + 41, 7, 2); }),
         "the definition of the table on page 24 declares 8 columns of 7, and 0 indexes."},
        {"more indexes than a page holds",
         EditedCatalog([](std::string &f) { PutLe(f, kCatalogDefinition * kPage + 51, 5000, 4); }),
         "the definition of the table on page 24 declares 8 columns of 8, and 5000 indexes."},
        {"Plot's variable-column entry 6 to 7",
         EditedCatalog([](std::string &f) { PutLe(f, ColumnEntry(f, kCatalogDefinition, "Plot") + 7, 7, 2); }),
         "the definition of the table on page 24 gives column \"Plot\" variable entry 7 of 7."},
        {"a table catalogue without its column Name",
         EditedCatalog([](std::string &f) { f[ColumnName(f, 2, "Name")] = 'M'; }),
         "its table catalogue has no column \"Name\"."},
    });
}

TEST_F(DamagedMdb, UsageMapsThatDisagreeWithTheFileStopIt)
{
    // The pages a table's rows stand on, as its usage map names them.
    ExpectEachStopsTheFile({
        {"a usage map naming a page past the file's end",
         EditedCatalog([](std::string &f) {
             // The map's row names pages of bits (type 1): the first of them, a
             // page's bit each from byte 4 on; page 40 set.
             const std::uint32_t map = Le32(f, kCatalogDefinition * kPage + 55);
             const RowPlace row = RowAt(f, map >> 8, map & 0xff);
             const std::size_t bits = Le32(f, row.start + 1) * kPage + 4;
             if (f[row.start] == 1 && f[bits - 4] == 5)
                 f[bits + 40 / 8] = static_cast<char>(f[bits + 40 / 8] | 1 << (40 % 8));
         }),
         "the usage map of the table on page 24 names page 40, outside the file's 36 pages."},
        // The Recordings' usage map: row 0 of page 25, a map of pages whose
        // first page of bits is page 27; the table catalogue's is row 0 of page 6.
        {"the table catalogue's usage map named again",
         EditedCatalog([](std::string &f) { PutLe(f, kCatalogDefinition * kPage + 55, 6u << 8, 4); }),
         "the usage map of the table on page 24, row 0 of page 6, is used twice."},
        {"a usage map on a page that holds no rows", EditedCatalog([](std::string &f) { f[25 * kPage] = 3; }),
         "the usage map of the table on page 24, row 0 of page 25, is no usage map."},
        {"a page of usage map bits named twice",
         EditedCatalog([](std::string &f) { PutLe(f, RowAt(f, 25, 0).start + 5, 27, 4); }),
         "page 27 of usage map bits is used twice."},
        {"a data page named as usage map bits",
         EditedCatalog([](std::string &f) { PutLe(f, RowAt(f, 25, 0).start + 1, kCatalogRows, 4); }),
         "page 26, of the usage map of the table on page 24, holds no usage map."},
        {"a usage map of type 7", EditedCatalog([](std::string &f) { f[RowAt(f, 25, 0).start] = 7; }),
         "the usage map of the table on page 24 is of unknown type 7."},
    });
}

TEST_F(DamagedMdb, ValuesThatDisagreeWithThemselvesStopTheFile)
{
    // Text and memos whose bytes do not agree with what they declare.
    const RowPlace zebra = RowAt(ReadFile(Fixture("catalog.mdb")), kCatalogRows, 0);
    const std::size_t zebraEnd = zebra.start + zebra.size;
    const auto entry = [&](unsigned i) { return zebraEnd - 1 - 4 - 2 * i; }; // variable-column table
    ExpectEachStopsTheFile({
        {"a compressed title that ends in a switch byte",
         EditedCatalog([&](std::string &f) {
             // "Zebra Crossing", 28 bytes of UTF-16, as FF FE, 25 characters and a switch.
             f.replace(zebra.start + Le16(f, entry(0)), 28, "\xFF\xFEZebra Crossing, and more.\0", 28);
         }),
         "in row 1 (in the table's order), a value of column \"Video Title\" ends in a switch between one and two "
         "bytes a character."},
        {"a title with a character cut in half", EditedCatalog([&](std::string &f) { PutLe(f, entry(1), Le16(f, entry(1)) - 1, 2); }),
         "in row 1 (in the table's order), a value of column \"Video Title\" ends inside a character."},
        {"a compressed title with two zeroed bytes",
         EditedCatalog([&](std::string &f) {
             f.replace(zebra.start + Le16(f, entry(0)), 28, "\xFF\xFEZebra Crossing, and more\0\0", 28);
         }),
         "in row 1 (in the table's order), a value of column \"Video Title\" holds zeroed bytes."},
        // bigmemo.mdb: the long plot (row 1) a chain of 20 memo rows, one a page
        // from page 26 on, 4,072 bytes of value each but the last's 2,696; the
        // short plot (row 2) kept inline.
        {"a memo row marked as moved", EditedBigMemo([](std::string &f, std::size_t) { f[26 * kPage + 15] |= 0x40; }),
         "in row 1 (in the table's order), row 0 of page 26, of a memo of column \"Plot\", is deleted or moved."},
        {"an inline memo's header of eight bytes",
         EditedBigMemo([](std::string &f, std::size_t) { PutLe(f, PlotEntry(f, 1, 7), PlotEntry(f, 1, 6, true) + 8, 2); }),
         "in row 2 (in the table's order), a memo of column \"Plot\" has a header of 8 bytes."},
        {"a memo header of sixteen bytes",
         EditedBigMemo([](std::string &f, std::size_t at) {
             // Stars, the memo before it, four bytes shorter.
             const std::size_t entry = PlotEntry(f, 0, 6);
             f.replace(at - 4, 12, f.substr(at, 12));
             PutLe(f, entry, Le16(f, entry) - 4, 2);
             const std::size_t stars = RowAt(f, 46, 0).start + PlotEntry(f, 0, 5, true);
             PutLe(f, stars, Le32(f, stars) - 4, 4);
         }),
         "in row 1 (in the table's order), a memo of column \"Plot\" has a header of 16 bytes."},
        {"an inline memo one byte longer than it holds",
         EditedBigMemo([](std::string &f, std::size_t) {
             const std::size_t head = RowAt(f, 46, 1).start + PlotEntry(f, 1, 6, true);
             PutLe(f, head, Le32(f, head) + 1, 4);
         }),
         "in row 2 (in the table's order), a memo of column \"Plot\" declares 11 bytes and holds 10."},
        {"a memo of no bytes in memo pages", EditedBigMemo([](std::string &f, std::size_t at) { PutLe(f, at, 0, 4); }),
         "in row 1 (in the table's order), a memo of column \"Plot\" declares no bytes in memo pages."},
        {"a memo longer than the file", EditedBigMemo([](std::string &f, std::size_t at) { PutLe(f, at, 0x3fffffff, 4); }),
         "in row 1 (in the table's order), a memo of column \"Plot\" declares 1073741823 bytes, more than the file "
         "holds."},
        {"a memo chain said to be one row",
         EditedBigMemo([](std::string &f, std::size_t at) { PutLe(f, at, 0x40000000u | 80064, 4); }),
         "in row 1 (in the table's order), a memo of column \"Plot\" declares 80064 bytes and its page holds 4076."},
        {"a memo chain ten bytes short of its length",
         EditedBigMemo([](std::string &f, std::size_t at) { PutLe(f, at, 80074, 4); }),
         "in row 1 (in the table's order), a memo of column \"Plot\" declares 80074 bytes and its pages hold 80064."},
        {"a memo chain ten bytes past its length",
         EditedBigMemo([](std::string &f, std::size_t at) { PutLe(f, at, 80054, 4); }),
         "in row 1 (in the table's order), a memo of column \"Plot\" declares 80054 bytes and its pages hold more."},
        {"a memo chain with a row of its pointer alone",
         EditedBigMemo([](std::string &f, std::size_t) {
             PutLe(f, 27 * kPage + 14, kPage - 4, 2);
             PutLe(f, 27 * kPage + kPage - 4, 28u << 8, 4);
         }),
         "in row 1 (in the table's order), a memo of column \"Plot\" declares 80064 bytes and its pages hold an empty "
         "piece."},
        {"a memo chain that goes on past its first row's length",
         EditedBigMemo([](std::string &f, std::size_t at) { PutLe(f, at, 4072, 4); }),
         "in row 1 (in the table's order), a memo of column \"Plot\" goes on past the 4072 bytes it declares."},

    });
}

TEST_F(DamagedMdb, CheckReadsEveryTableOfEveryFileAlike)
{
    // Files written by others, Jet 3 and Jet 4, with every fixed-size type,
    // memos, OLE values, deleted columns and rows, and rows moved to other
    // pages; and our own fixtures, as a folder.
    ASSERT_EQ(std::system(("tar -xJf '" + Fixture("real-access/real-access.tar.xz") + "' -C '" + work.Path() + "'").c_str()),
              0);
    const BatchOutcome check = Run("--check *.mdb '" + Fixture("") + "'");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    std::size_t sound = 0;
    for (std::size_t at = 0; (at = check.out.find(": sound\n", at)) != std::string::npos; at += 8)
        ++sound;
    EXPECT_EQ(sound, 21u + 9u) << check.out;
    EXPECT_FALSE(fs::exists(work / "Convert.log"));
    EXPECT_TRUE(fs::is_empty(work / "Data"));
    // A Numeric column declaring more digits after the point than a value
    // holds is damaged; one declaring a length other than its values' 17
    // bytes (as some writers do) is read as its values stand.
    const std::string numeric = ReadFile(work / "fixedNumericTestV2000.mdb");
    const std::size_t col2 = ColumnEntry(numeric, 26, "col2");
    std::string decimals = numeric, length = numeric;
    decimals[col2 + 12] = 29;
    PutLe(length, col2 + 23, 10, 2);
    WriteFile(work / "decimals.mdb", decimals);
    WriteFile(work / "length.mdb", length);
    EXPECT_EQ(Run("--check decimals.mdb length.mdb").out,
              (work / "decimals.mdb") + ": damaged: in row 1 (in the table's order), column \"col2\" declares 29 "
                                        "digits after the point.\n" +
                  (work / "length.mdb") + ": sound\n");
}

TEST_F(DamagedMdb, CheckTellsDamagedFromUnreadable)
{
    CopyFile(Fixture("catalog.mdb"), work / "sound.mdb");
    WriteFile(work / "text.mdb", "Title,Stars\r\n");
    std::string ace = ReadFile(Fixture("catalog.mdb"));
    ace.replace(4, 15, "Standard ACE DB");
    ace[0x14] = 2;
    WriteFile(work / "ace.mdb", ace);
    WriteFile(work / "damaged.mdb", EditedCatalog([](std::string &f) {
                  PutLe(f, ColumnEntry(f, kCatalogDefinition, "Plot") + 7, 5, 2);
              }));
    const struct Case {
        const char *files;
        int status;
        std::vector<std::string> lines; // after each file's path and ": "
    } cases[] = {
        {"sound.mdb", 0, {"sound"}},
        {"sound.mdb damaged.mdb", 1,
         {"sound", "damaged: the definition of the table on page 24 gives columns \"Stars\" and \"Plot\" one "
                   "variable entry."}},
        {"damaged.mdb text.mdb sound.mdb", 2,
         {"damaged: the definition of the table on page 24 gives columns \"Stars\" and \"Plot\" one variable "
          "entry.",
          "cannot be read: It is not a valid v1 (Access) data file.", "sound"}},
        {"gone.mdb", 2, {"cannot be read: No such file or directory."}},
        {"ace.mdb", 2,
         {"outside the v1 formats: it is an Access 2007 (or later) file; v1 data files are Access 97 and Access "
          "2000 files."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files);
        const BatchOutcome check = Run(std::string("--check ") + c.files);
        EXPECT_EQ(check.status, c.status);
        std::string expected;
        std::istringstream files(c.files);
        std::string file;
        for (const std::string &line : c.lines) {
            files >> file;
            expected += (work / file) + ": " + line + "\n";
        }
        EXPECT_EQ(check.out, expected);
    }
    EXPECT_EQ(Run("--check --csv sound.mdb").status, 64);
}

TEST_F(DamagedMdb, MemoRowsUsedTwiceStopTheFile)
{
    // bigmemo.mdb: the short plot's header made a copy of the long plot's, so
    // that both name one chain of memo rows (a few such headers would make a
    // small file read as many megabytes).
    std::string file = ReadFile(Fixture("bigmemo.mdb"));
    const RowPlace longRow = RowAt(file, 46, 0), shortRow = RowAt(file, 46, 1);
    const auto plot = [&](const RowPlace &row) { return Le16(file, row.start + row.size - 1 - 4 - 2 * 6); };
    file.replace(shortRow.start + plot(shortRow), 12, file.substr(longRow.start + plot(longRow), 12));
    PutLe(file, shortRow.start + shortRow.size - 1 - 4 - 2 * 7, plot(shortRow) + 12, 2); // the values' end
    WriteFile(work / "twice.mdb", file);
    const BatchOutcome run = Run("twice.mdb");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("The v1 data file is damaged: in row 2 (in the table's order), row 0 of page 26, of a memo "
                           "of column \"Plot\", is used a second time."),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(work / "Data/twice.cdb"));
}

TEST_F(DamagedMdb, MemoOfAnyLengthIsStoredWhole)
{
    // 400,000 euro signs: 800,000 bytes stored, 1,200,000 bytes of UTF-8.
    std::string units;
    for (int i = 0; i < 400000; ++i)
        units += "\xAC\x20";
    const std::string file = WithLongPlot(units);
    ASSERT_FALSE(file.empty());
    WriteFile(work / "huge.mdb", file);
    const BatchOutcome run = Run("huge.mdb");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(QueryRows(work / "Data/huge.cdb", "SELECT length(CAST(Plot AS BLOB)), hex(Plot) = "
                                                 "replace(hex(zeroblob(400000)), '00', '80') "
                                                 "FROM Recordings WHERE RecID = 1"),
              (Rows{{"int:400000", "int:1"}}))
        << "every euro sign, as Windows-1252's 0x80";
    EXPECT_EQ(LastRunLines(), (std::vector<std::string>{
                                  "--- Converted filename: " + (work / "huge.mdb") + " [2 records]",
                                  "--- VALUE READ WHOLE: " + (work / "huge.mdb") + " [Long Plot / RecID 1: Plot]",
                              }));
}

TEST_F(DamagedMdb, FixedSizeColumnTypesCompareEqual)
{
    // The stored bytes of "Volume" (42, then NULL; RecID follows them) read as
    // each type of at most their four bytes that the driver delivers as text.
    // (Wider types would lie over RecID; every type compares equal on the
    // real files of the check tests.)
    const struct Case {
        const char *name;
        int type, size;
        const char *value; // Volume of RecID 1 as stored
    } cases[] = {
        {"Boolean", 1, 0, "int:1"},
        {"Byte", 2, 1, "int:42"},
        {"Integer", 3, 2, "int:42"},
        {"Single", 6, 4, "text:5.8854536e-44"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WithVolumeType(c.type, c.size);
        ASSERT_FALSE(file.empty());
        WriteFile(work / "typed.mdb", file);
        const BatchOutcome verified = Run("--overwrite=yes typed.mdb");
        EXPECT_EQ(verified.status, 0) << verified.err;
        const Rows rows = Recordings("typed.cdb");
        EXPECT_EQ(QueryRows(work / "Data/typed.cdb", "SELECT Volume FROM Recordings ORDER BY RecID LIMIT 1"),
                  (Rows{{c.value}}));
        fs::remove(work / "Data/typed.cdb"); // the next run's file, not this one, is compared
        const BatchOutcome unverified = Run("--overwrite=yes --no-verify typed.mdb");
        EXPECT_EQ(unverified.status, 0) << unverified.err;
        EXPECT_EQ(Recordings("typed.cdb"), rows);
    }
}

TEST_F(DamagedMdb, LibraryEnvironmentChangesNothing)
{
    CopyFile(Fixture("catalog.mdb"), work / "catalog.mdb");
    ASSERT_EQ(Run("--suffix=yes catalog.mdb").status, 0);
    const Rows sound = Recordings("catalog.cdb");
    for (const char *variable : {"MDBOPTS=debug_row", "MDBOPTS=no_memo", "MDBOPTS=use_index:debug_all",
                                 "MDBPATH=/nowhere", "LD_PRELOAD=/nowhere/libnothing.so"}) {
        SCOPED_TRACE(variable);
        const BatchOutcome run = Run("--suffix=yes --overwrite=yes catalog.mdb", std::string(variable));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Recordings("catalog.cdb"), sound);
        if (std::string(variable).rfind("MDB", 0) == 0) {
            EXPECT_EQ(run.err, "") << "nothing of the library's reaches the terminal";
        }
    }
}

} // namespace
