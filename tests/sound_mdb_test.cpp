// Sound v1 data files as others write them, which the driver reads: the
// second reader must read them as sound too, and the conversion store what
// the plain file holds. An encrypted file ("Encrypt database"), text kept in
// fixed buffers (trailing NULs), a Long kept in the variable part of rows, a
// stale declared row count, and dates the driver cannot deliver.
#include "jet3_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

using Rows = std::vector<std::vector<std::string>>;

/* `file` (not encrypted) as Access encrypts it under database key `key`: the
   key in the header (whose scrambled bytes hold 0 there), each later page in
   RC4 under the key XOR its number. */
std::string Encrypted(std::string file, std::uint32_t key)
{
    const std::size_t page = file[0x14] == 0 ? 2048 : 4096;
    for (int i = 0; i < 4; ++i)
        file[0x3e + static_cast<std::size_t>(i)] = static_cast<char>(file[0x3e + static_cast<std::size_t>(i)] ^ (key >> (8 * i)));
    for (std::size_t number = 1; number < file.size() / page; ++number) {
        Rc4(key ^ static_cast<std::uint32_t>(number), &file[number * page], page);
    }
    return file;
}

class SoundMdb : public BatchTest {
protected:
    Rows Recordings(const std::string &target) const
    {
        return QueryRows(work / ("Data/" + target), "SELECT * FROM Recordings ORDER BY RecID");
    }
    /* Converts `name` (verified) and checks it: both say it is sound, the
       conversion with `status` (1: values noted as changed). */
    void ExpectSoundAndConverted(const std::string &name, int status = 0)
    {
        const BatchOutcome check = Run("--check " + name);
        EXPECT_EQ(check.out, (work / name) + ": sound\n") << check.err;
        EXPECT_EQ(check.status, 0);
        const BatchOutcome run = Run("--suffix=yes --overwrite=yes " + name);
        EXPECT_EQ(run.status, status) << run.err;
    }
};

TEST_F(SoundMdb, EncryptedFilesReadAsTheirPlainSelves)
{
    for (const char *fixture : {"catalog.mdb", "catalog97.mdb"}) { // Jet 4, Jet 3
        SCOPED_TRACE(fixture);
        CopyFile(Fixture(fixture), work / "plain.mdb");
        WriteFile(work / "locked.mdb", Encrypted(ReadFile(Fixture(fixture)), 0x6b39dac7u));
        ASSERT_NE(ReadFile(work / "locked.mdb"), ReadFile(work / "plain.mdb"));
        ExpectSoundAndConverted("plain.mdb");
        ExpectSoundAndConverted("locked.mdb");
        EXPECT_EQ(Recordings("locked.cdb"), Recordings("plain.cdb"));
        EXPECT_EQ(Recordings("locked.cdb").size(), 16u);
    }
}

TEST_F(SoundMdb, TrailingNulsEndTextAndTheLogSaysSo)
{
    // A fixed buffer's NULs, or one in the place of a last character: the
    // value ends there for both readers, and the log names each value so ended.
    using S = std::optional<std::string>;
    const std::vector<Jet3Row> rows = {
        {{S(std::string("Dune\0", 5)), S("Ann Lee"), S("SF"), S("DVD"), S("1"), S("Shelf"),
          S(std::string("Sand\0\0\0\0", 8))},
         1},
        {{S(std::string("Solaris\0\0", 9)), S(std::string("\0\0\0", 3)), S("SF"), S("VHS"), S("2"), S("Box"),
          S("Sea")},
         2},
    };
    WriteFile(work / "buffers.mdb", Jet3V1File(rows));
    std::string jet4 = ReadFile(Fixture("catalog.mdb"));
    const auto utf16 = [](const std::string &ascii) {
        std::string units;
        for (char c : ascii)
            units += std::string{c, '\0'};
        return units;
    };
    const std::size_t zebra = jet4.find(utf16("Zebra Crossing"));
    ASSERT_NE(zebra, std::string::npos);
    jet4.replace(zebra, 28, utf16("Zebra Crossin") + std::string(2, '\0'));
    WriteFile(work / "famil.mdb", jet4);

    ExpectSoundAndConverted("buffers.mdb", 1);
    ExpectSoundAndConverted("famil.mdb", 1);
    const Rows stored = QueryRows(work / "Data/buffers.cdb", "SELECT Title, Stars, Plot FROM Recordings ORDER BY RecID");
    EXPECT_EQ(stored, (Rows{{"text:Dune", "text:Ann Lee", "text:Sand"}, {"text:Solaris", "text:", "text:Sea"}}));
    EXPECT_EQ(QueryRows(work / "Data/famil.cdb", "SELECT Title FROM Recordings WHERE RecID = 7"),
              (Rows{{"text:Zebra Crossin"}}));
    std::vector<std::string> noted;
    std::istringstream log(ReadFile(work / "Convert.log"));
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("--- VALUE CHANGED", 0) == 0)
            noted.push_back(line.substr(0, line.find('\r')));
    }
    const auto ended = [&](const std::string &file, const std::string &where) {
        return "--- VALUE CHANGED: " + (work / file) + " [" + where +
               ": stored up to a U+0000 character, which ends a value]";
    };
    EXPECT_EQ(noted, (std::vector<std::string>{ended("buffers.mdb", "Dune / RecID 1: Video Title"),
                                               ended("buffers.mdb", "Dune / RecID 1: Plot"),
                                               ended("buffers.mdb", "Solaris / RecID 2: Video Title"),
                                               ended("buffers.mdb", "Solaris / RecID 2: Stars"),
                                               ended("famil.mdb", "Zebra Crossin / RecID 7: Video Title")}));
}

TEST_F(SoundMdb, ALongInTheVariablePartIsReadWhereTheDriverReadsIt)
{
    Jet3Layout layout;
    layout.variableRecId = true;
    using S = std::optional<std::string>;
    WriteFile(work / "other.mdb",
              Jet3V1File({{{S("Dune"), S("Ann Lee"), S("SF"), S("DVD"), S("1"), S("Shelf"), S("Sand")}, 7},
                          {{S("Alien"), S("Bo Kay"), S("SF"), S("VHS"), S("2"), S("Box"), S("Ship")}, 300000}},
                         {}, layout));
    ExpectSoundAndConverted("other.mdb");
    EXPECT_EQ(QueryRows(work / "Data/other.cdb", "SELECT RecID FROM Recordings ORDER BY RecID"),
              (Rows{{"int:7"}, {"int:300000"}}));
}

TEST_F(SoundMdb, CodePagesAreNamedAsTheDriverNamesThem)
{
    // KOI8-R (20866) has no "CP" name in iconv; the driver knows it.
    Jet3Layout layout;
    layout.codePage = 20866;
    using S = std::optional<std::string>;
    WriteFile(work / "koi.mdb", Jet3V1File({{{S("\xf4\xc9\xd4\xcc\xc5"), S("Star"), S("SF"), S("DVD"), S("1"),
                                             S("Shelf"), S("Plot")},
                                            1}},
                                           {}, layout));
    const BatchOutcome check = Run("--check koi.mdb");
    EXPECT_EQ(check.out, (work / "koi.mdb") + ": sound\n");
    EXPECT_EQ(check.status, 0);
}

TEST_F(SoundMdb, DatesTheDriverCannotDeliverAreSaidOfASoundFile)
{
    // A file written by others with a date column: its 1974-09-21 made
    // 1850-03-01 12:00, a day before any the driver converts.
    ASSERT_EQ(std::system(("tar -xJf '" + Fixture("real-access/real-access.tar.xz") + "' -C '" + work.Path() +
                           "' testV1997.mdb")
                              .c_str()),
              0);
    std::string file = ReadFile(work / "testV1997.mdb");
    double day = 27293, early = -18201.5;
    const std::string from(reinterpret_cast<const char *>(&day), 8), to(reinterpret_cast<const char *>(&early), 8);
    ASSERT_EQ(file.find(from, file.find(from) + 1), std::string::npos);
    file.replace(file.find(from), 8, to);
    WriteFile(work / "early.mdb", file);
    const BatchOutcome check = Run("--check early.mdb");
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, (work / "early.mdb") +
                             ": sound; the driver cannot deliver 1 value of table \"Table1\": dates outside the ones it "
                             "converts (1899-12-30 to 4637-11-26), first at row 2, column \"G\", stored as 1850-03-01 "
                             "12:00:00\n");
}

TEST_F(SoundMdb, AStaleDeclaredRowCountIsANoteOfASoundFile)
{
    // Table definitions that declare one row more than they hold, as files of
    // some writers' older versions do: the rows are what counts.
    std::string jet4 = ReadFile(Fixture("catalog.mdb"));
    PutLe(jet4, 24 * 4096 + 16, 17, 4); // the Recordings definition on page 24
    std::string jet3 = Jet3V1File({{{std::string("Dune"), std::string("Ann Lee"), std::string("SF"), std::string("DVD"),
                                     std::string("1"), std::string("Shelf"), std::string("Sand")},
                                    7}});
    PutLe(jet3, 4 * 2048 + 12, 2, 4); // the Recordings definition on page 4
    WriteFile(work / "jet4.mdb", jet4);
    WriteFile(work / "jet3.mdb", jet3);
    const BatchOutcome check = Run("--check jet4.mdb jet3.mdb");
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, (work / "jet4.mdb") + ": sound; table \"Recordings\" declares 17 rows, and 16 were read\n" +
                             (work / "jet3.mdb") + ": sound; table \"Recordings\" declares 2 rows, and 1 were read\n");
    const BatchOutcome run = Run("--suffix=yes jet4.mdb jet3.mdb");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Recordings("jet4.cdb").size(), 16u);
    EXPECT_EQ(Recordings("jet3.cdb").size(), 1u);
}

} // namespace
