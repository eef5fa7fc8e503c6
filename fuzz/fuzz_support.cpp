/*
 * Loads the SQLite engine, gives each run a clean folder under one scratch path per process, and
 * reads and writes whole files for the targets' checks. FreshRun empties and refills the same
 * "run" folder, so the files of one run are gone once the next begins. Failures end in Broken,
 * whose abort is what the fuzzer records as a crash.
 */
#include "fuzz_support.h"

#include "sqlite_binding.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void LoadEngineOnce()
{
    static const bool loaded = SqliteLoad("libsqlite3.so.0");
    if (!loaded)
        Broken("cannot load the SQLite engine: " + SqliteStatus());
}

const std::string &ScratchFolder()
{
    static const std::string folder = [] {
        std::string path = (std::filesystem::temp_directory_path() / ("cfconvert-fuzz-" + std::to_string(getpid())))
                               .string();
        // Process ids are used again, so an older process may have left a folder of this name.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

std::string FreshRun(const std::string &sourceName, const uint8_t *data, std::size_t size, SharedValues &values)
{
    const std::string work = ScratchFolder() + "/run";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work + "/data");
    values.workingFolder = work;
    values.targetFolder = work + "/data/";
    WriteBytes(work + "/" + sourceName, data, size);
    return work + "/" + sourceName;
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string &path, const uint8_t *data, std::size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        Broken("cannot write " + path);
    // Empty input may come with a null pointer; the file is then only created.
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
}

void Broken(const std::string &what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

std::string Undoubled(const std::string &quoted)
{
    std::string value;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        value += quoted[i];
        if (quoted[i] == '\'') {
            // In O''Dell the first apostrophe is kept and the extra step passes over the second,
            // giving O'Dell.
            if (i + 1 >= quoted.size() || quoted[i + 1] != '\'')
                Broken("an apostrophe is not doubled");
            ++i;
        }
    }
    return value;
}
