// A stand-in for the ODBC driver's process that speaks its wire format and
// delivers what no file holds, for the tests that the program bounds what it
// takes from the driver's process by the file, not by what that process says.
//
// Usage: fake_odbc_reader MODE SOURCE PARENT-PID
//   MODE huge-value    a row whose first value announces 1.5 GB, then nothing
//        endless-rows  rows of eight 100-byte values without end
//   SOURCE             the file it says it holds open (as the driver would)
#include "odbc_reader/odbc_reader_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Put(const void *data, std::size_t length)
{
    const char *bytes = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t wrote = write(1, bytes, length);
        if (wrote <= 0)
            _exit(0); // the program ended it
        bytes += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
}
void Put32(std::uint32_t value) { Put(&value, sizeof value); }
void Put64(std::uint64_t value) { Put(&value, sizeof value); }

bool Take(std::string &text)
{
    std::uint32_t length = 0;
    if (read(0, &length, sizeof length) != sizeof length)
        return false;
    text.resize(length);
    return length == 0 || read(0, &text[0], length) == static_cast<ssize_t>(length);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const std::string mode = argv[1];
    const int source = open(argv[2], O_RDONLY);
    struct stat info;
    if (source < 0 || fstat(source, &info) != 0)
        return 2;
    std::string text;
    for (int i = 0; i < 3; ++i)
        if (!Take(text))
            return 2;
    Put32(CFC_ODBC_CONNECTED);
    Put64(0);
    Put32(1);
    Put64(static_cast<std::uint64_t>(info.st_dev));
    Put64(static_cast<std::uint64_t>(info.st_ino));
    if (!Take(text))
        return 0;
    const char *const names[8] = {"Video Title", "Stars", "Genre", "Media", "Volume", "Location", "Plot", "RecID"};
    Put32(CFC_ODBC_COLUMNS);
    Put64(0);
    Put32(8);
    for (const char *name : names) {
        Put32(static_cast<std::uint32_t>(std::strlen(name)));
        Put(name, std::strlen(name));
        Put32(0);
    }
    if (mode == "huge-value") {
        Put32(CFC_ODBC_ROW);
        Put32(1500u * 1000 * 1000);
        pause();
    }
    const std::string value(100, 'v');
    for (;;) {
        Put32(CFC_ODBC_ROW);
        for (int c = 0; c < 8; ++c) {
            Put32(static_cast<std::uint32_t>(value.size()));
            Put(value.data(), value.size());
        }
    }
}
