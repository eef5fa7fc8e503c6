// v1 data files damaged or built on purpose from the fixtures, converted by
// cfconvert-batch: damage that the driver's text hides is found by the second
// reader, a memo of any length is stored whole, every column type the driver
// reads compares equal, and mdbtools' environment variables change nothing.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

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
    /* The lines about single files of the log's last run. */
    std::vector<std::string> LastRunLines() const { return LogFileLines(work.Path(), true); }
    Rows Recordings(const std::string &target) const
    {
        return QueryRows(work / ("Data/" + target), "SELECT * FROM Recordings ORDER BY RecID");
    }
};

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
        // Here the driver notices too, and first.
        {"one page short", catalog.substr(0, 35 * kPage),
         "The v1 data file could not be read completely: 16 rows counted, the driver reported a read error. The "
         "driver said: Warning: incorrect memo length"},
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

TEST_F(DamagedMdb, EveryColumnTypeComparesEqual)
{
    // The stored bytes of "Volume" (42, then NULL; RecID follows them) read as
    // each type the driver delivers as text.
    const struct Case {
        const char *name;
        int type, size;
        const char *value; // Volume of RecID 1 as stored
    } cases[] = {
        {"Boolean", 1, 0, "int:1"},
        {"Byte", 2, 1, "int:42"},
        {"Integer", 3, 2, "int:42"},
        {"Currency", 5, 8, "text:429496.7338"},
        {"Single", 6, 4, "text:5.8854536e-44"},
        {"Double", 7, 8, "text:2.12199581171603e-314"},
        {"Date/Time", 8, 8, "text:1899-12-30 00:00:00"},
        {"Replication ID", 15, 16, "text:0000002A-0001-0000-4E00-75006D006200"},
        {"Decimal", 16, 17, "text:1.32922801992475e+36"},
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
