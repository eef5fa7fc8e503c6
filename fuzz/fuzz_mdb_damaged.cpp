// Fuzz target: the Access road on damaged v1 data files (the seeds are the
// fixture .mdb files; the fuzzer truncates and overwrites them). The run must
// go through its list with one outcome in the log for the file (converted, not
// converted, or a problem encountered), and leave a complete v2 data file or
// none. The driver runs in a process of its own: its crashes, loops and
// exhausted memory are failed files here, not faults of the target.
#include "conversion_log.h"
#include "conversions.h"
#include "fuzz_support.h"
#include "odbc_source.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

/* A private ODBC configuration that names the driver and this build's setup library. */
void SetUpOdbcOnce()
{
    static const bool ready = [] {
        const std::string folder = ScratchFolder() + "/odbc";
        fs::create_directories(folder);
        std::ofstream(folder + "/odbcinst.ini") << "[Microsoft Access Driver (*.mdb)]\nDriver = " CFC_MDB_DRIVER
                                                   "\nSetup = " CFC_SETUP_LIBRARY "\n";
        std::ofstream(folder + "/odbc.ini");
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
        return OdbcInit();
    }();
    if (!ready)
        Broken("no ODBC environment");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    LoadEngineOnce();
    SetUpOdbcOnce();
    SharedValues values;
    const std::string source = FreshRun("damaged.mdb", data, size, values);
    const std::string &work = values.workingFolder;
    QuietHost host;
    host.items = {{source, true}};
    if (!ConvertMdbFiles(values, host))
        Broken("the run ended early");
    const std::string log = ReadWholeFile(LogPath(work));
    const bool converted = log.find("--- Converted filename: " + source) != std::string::npos;
    const bool notConverted = log.find("--- NOT CONVERTED: " + source) != std::string::npos ||
                              log.find("--- PROBLEM ENCOUNTERED: " + source) != std::string::npos;
    if (converted == notConverted)
        Broken("not exactly one outcome in the log for the file");
    if (fs::exists(work + "/data/damaged.cdb") != converted ||
        std::distance(fs::directory_iterator(work + "/data"), {}) != (converted ? 1 : 0))
        Broken("the target folder does not match the log");
    return 0;
}
