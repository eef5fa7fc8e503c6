/*
** Reading the version record of a program file. See file_version.h.
*/
#include "file_version.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

/* Reads `size` bytes at `offset`; false when the file is shorter. */
bool readAt(std::ifstream &file, std::uint64_t offset, void *out, std::size_t size)
{
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char *>(out), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(file.gcount()) == size;
}

/* The file version in the notes of one note section, or empty. */
std::string versionInNotes(const std::vector<char> &notes)
{
    std::size_t at = 0;
    // Rounds up to a multiple of 4, to which names and descriptions are padded: 10 becomes 12, 8
    // stays 8.
    auto align = [](std::size_t n) { return (n + 3) & ~std::size_t(3); };
    while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
        Elf64_Nhdr header;
        std::memcpy(&header, notes.data() + at, sizeof header);
        const std::size_t nameAt = at + sizeof header;
        const std::size_t descAt = nameAt + align(header.n_namesz);
        // Must come before the bytes are compared or copied: the sizes are the file's own claims,
        // and a record reaching past the section ends the search.
        if (descAt + header.n_descsz > notes.size())
            break;
        // The name's 10 bytes are nine letters and the closing NUL; the description's 8 are four
        // 16-bit numbers. In a record at 0, the name starts at 12, the description at 24 and the
        // next record at 32.
        if (header.n_type == 1 && header.n_namesz == 10 && header.n_descsz == 8 &&
            std::memcmp(notes.data() + nameAt, "CFConvert", 10) == 0) {
            std::uint16_t v[4];
            // Copied rather than read in place, as the buffer promises no alignment for the
            // numbers.
            std::memcpy(v, notes.data() + descAt, sizeof v);
            return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                   std::to_string(v[3]);
        }
        at = descAt + align(header.n_descsz);
    }
    return std::string();
}

} // namespace

std::string ReadFileVersion(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr elf;
    // The section table is read below in steps of Elf64_Shdr, so a file of another class or entry
    // size is turned away here.
    if (!file || !readAt(file, 0, &elf, sizeof elf) || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
        elf.e_ident[EI_CLASS] != ELFCLASS64 || elf.e_shentsize != sizeof(Elf64_Shdr))
        return "-";
    for (unsigned i = 0; i < elf.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!readAt(file, elf.e_shoff + std::uint64_t(i) * sizeof section, &section, sizeof section))
            return "-";
        // Limits the buffer below to 1 MiB, whatever size the file claims for the section.
        if (section.sh_type != SHT_NOTE || section.sh_size > (1u << 20))
            continue;
        std::vector<char> notes(section.sh_size);
        if (!readAt(file, section.sh_offset, notes.data(), notes.size()))
            continue;
        std::string version = versionInNotes(notes);
        if (!version.empty())
            return version;
    }
    return "-";
}

std::string RunningProgramPath()
{
    std::vector<char> path(4096);
    // readlink adds no NUL and cuts a long path without an error. A result that fills all 4096
    // bytes may be cut, so it gives an empty path, as a failure does.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    return length > 0 && static_cast<std::size_t>(length) < path.size() ? std::string(path.data(), length)
                                                                         : std::string();
}

QString HeaderText(const std::string &fileVersion)
{
    // Empty when there is no version; the space after it is added only along with it.
    const std::string version = VersionText(fileVersion);
    return QString::fromUtf8("\u2022  CineFiler Data File Conversion Utility ") +
           (version.empty() ? QString() : QString::fromStdString(version) + " ") +
           QString::fromUtf8("\u00A9 2026 the CineFiler developers  \u2022");
}

std::string VersionText(const std::string &fileVersion)
{
    if (fileVersion == "-")
        return std::string();
    return "v" + fileVersion.substr(0, 3);
}
