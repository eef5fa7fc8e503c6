// Fuzz target: a whole ConvertCsvFiles run on an arbitrary file with a host
// without a user. It must not crash, must go through its list, must write a
// well-formed log block, and must leave a v2 data file that is either complete
// (with as many records as the log says) or absent, and no temporary file.
#include "conversion_log.h"
#include "conversions.h"
#include "fuzz_support.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

long long CountRecordings(const std::string &path)
{
    sqlite3 *db = nullptr;
    long long count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Recordings WHERE (SELECT count(*) FROM VerInfo) = 1", -1,
                               &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    LoadEngineOnce();
    SharedValues values;
    const std::string source = FreshRun("export.TXT", data, size, values);
    const std::string &work = values.workingFolder;
    QuietHost host;
    for (std::size_t i = 0; i < size && i < 16; ++i)
        host.answers.push_back(data[i] & 1);
    host.items = {{source, true}};
    if (!ConvertCsvFiles(values, host))
        Broken("the run ended early");

    const std::string log = ReadWholeFile(LogPath(work));
    const std::string converted = "--- Converted filename: " + source + " [";
    const std::size_t at = log.find(converted);
    const bool hasFile = fs::exists(work + "/data/export.cdb");
    if (log.rfind("*** Procedure Started ", 0) != 0 || log.find("*** Procedure Finished ") == std::string::npos ||
        log.size() < 3 || log.compare(log.size() - 3, 3, " \r\n") != 0)
        Broken("log block");
    if (at == std::string::npos) {
        if (hasFile || log.find("--- SKIPPED: " + source) == std::string::npos)
            Broken("not converted, yet a file or no SKIPPED line");
    } else {
        const long long logged = std::stoll(log.substr(at + converted.size()));
        if (!hasFile || CountRecordings(work + "/data/export.cdb") != logged)
            Broken("the file does not hold what the log says");
    }
    if (std::distance(fs::directory_iterator(work + "/data"), {}) != (hasFile ? 1 : 0))
        Broken("a temporary file was left");
    return 0;
}
