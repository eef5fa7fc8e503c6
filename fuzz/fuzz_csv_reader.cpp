// Fuzz target: the v1 CSV reading on arbitrary bytes. Lines are read with the
// real streaming reader, the header tested and each line split; every field
// must hold its apostrophes doubled, and the Recordings insert built from the
// record must be one complete statement that stores exactly the intended
// values in a new v2 data file.
#include "cleanup_rules.h"
#include "csv_source.h"
#include "fuzz_support.h"
#include "sqlite_binding.h"
#include "v2_file.h"

#include <cstdint>
#include <string>

namespace {

/* An in-memory v2 data file, made once; each check starts with an empty table. */
SqliteDb V2File()
{
    static SqliteDb db = [] {
        SqliteDb made = SqliteCreate(":memory:", true);
        if (!made || !RunVerInfoStatements(made) || !SqliteExec(kCreateRecordings, made))
            Broken("cannot set up a v2 data file: " + SqliteStatus());
        return made;
    }();
    if (!SqliteExec("DELETE FROM Recordings; DELETE FROM sqlite_sequence", db))
        Broken("cannot empty the table: " + SqliteStatus());
    return db;
}

/* Stores the record in the v2 file and checks what comes back. */
void CheckStored(const V1Record &record)
{
    SqliteDb db = V2File();
    if (!SqliteExec(RecordingsInsert(record, RecIdMode::Numbered), db))
        Broken("the insert was refused: " + SqliteStatus());
    SqliteRecordset rs;
    if (!SqliteQuery("SELECT count(*), (SELECT count(*) FROM sqlite_master), (SELECT count(*) FROM VerInfo) "
                     "FROM Recordings",
                     db, rs) ||
        !SqliteField(rs, 1, 0) || rs.value != "1" || !SqliteField(rs, 1, 1) || rs.value != "3" ||
        !SqliteField(rs, 1, 2) || rs.value != "1")
        Broken("the insert was not one statement storing one row");
    if (!SqliteQuery("SELECT Title, Stars, Genre, Media, Location, Plot, Year, Notes, RecID, typeof(Volume), "
                     "CAST(Volume AS TEXT) FROM Recordings",
                     db, rs))
        Broken("cannot read the row back");
    const int slots[] = {kTitle, kStars, kGenre, kMedia, kLocation, kPlot};
    for (int c = 0; c < 6; ++c) {
        if (!SqliteField(rs, 1, c) || rs.value != Undoubled(record[slots[c]]))
            Broken("a stored value differs from its field");
    }
    const std::string volume = Undoubled(record[kVolume]);
    if (!SqliteField(rs, 1, 6) || !rs.value.empty() || !SqliteField(rs, 1, 7) || !rs.value.empty() ||
        !SqliteField(rs, 1, 8) || rs.value != "1" || !SqliteField(rs, 1, 9) ||
        (rs.value == "text" && (!SqliteField(rs, 1, 10) || rs.value != volume)))
        Broken("the empty columns, the RecID or the volume are wrong");
    SqliteFreeRecordset(rs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    LoadEngineOnce();
    const std::string path = ScratchFolder() + "/input.TXT";
    WriteBytes(path, data, size);
    CsvLineReader reader;
    if (!reader.Open(path))
        Broken("cannot open the input");
    std::string line;
    bool first = true;
    int lines = 0;
    while (reader.HasBytesLeft() && reader.ReadLine(line) && lines < 64) {
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            Broken("a line holds its terminator");
        if (first) {
            IsCsvHeader(line);
            first = false;
            continue;
        }
        CheckStored(SplitCsvLine(line));
        ++lines;
    }
    if (reader.Position() > size)
        Broken("read past the end");
    return 0;
}
