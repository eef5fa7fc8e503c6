// Fuzz target: the edit of the user's ODBC configuration on arbitrary text.
// The first input byte says whether the data source is written or removed,
// the rest is the configuration. The edit must throw nothing, keep every line
// but the data source's own key lines, header and entry (in their order), and
// leave the data source's section as the first of its name, holding exactly
// the keys written.
#include "ini_edit.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *const kDsn = "LegacyMdb_DSN";

/* The lines of `text`, each without its "\n". */
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

/* True when `now` is the user's line `was`, a line end perhaps added ("\r"
   before the "\n", in a file whose lines end in "\r\n"). */
bool SameLine(const std::string &now, const std::string &was)
{
    return now == was || now == was + "\r";
}

/* The lines the edit must keep: all but the header and key lines of the first
   section named kDsn, and kDsn's entries in [ODBC Data Sources] sections. */
std::vector<std::string> KeptLines(const std::string &text)
{
    std::vector<std::string> kept;
    std::string current;
    bool inFirst = false, metFirst = false;
    for (const std::string &line : Lines(text)) {
        const std::string name = SectionName(line);
        if (!name.empty()) {
            current = name;
            inFirst = !metFirst && SameKey(name, kDsn);
            metFirst = metFirst || inFirst;
        }
        if (inFirst && (!name.empty() || !KeyOf(line).empty()))
            continue;
        if (SameKey(current, "ODBC Data Sources") && SameKey(KeyOf(line), kDsn))
            continue;
        kept.push_back(line);
    }
    return kept;
}

/* The sections named kDsn in `lines`. */
std::size_t DataSourceSections(const std::vector<std::string> &lines)
{
    std::size_t count = 0;
    for (const std::string &line : lines)
        count += SameKey(SectionName(line), kDsn) ? 1 : 0;
    return count;
}

[[noreturn]] void Broken(const char *what)
{
    std::fprintf(stderr, "fuzz_ini_edit: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool write = data[0] & 1;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string section =
        write ? std::string("[") + kDsn + "]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=/a.mdb\nDatabase=/a.mdb\n" : "";
    const std::string out = WithDataSource(text, kDsn, section, write ? "Microsoft Access Driver (*.mdb)" : "");

    // Every line kept, in its order.
    const std::vector<std::string> kept = KeptLines(text), now = Lines(out);
    std::size_t k = 0;
    for (std::size_t i = 0; i < now.size() && k < kept.size(); ++i)
        k += SameLine(now[i], kept[k]) ? 1 : 0;
    if (k != kept.size())
        Broken("a line of the user's was lost or moved");

    // The first section of the data source's name is the one written, or none.
    bool inFirst = false, met = false;
    std::vector<std::string> keys;
    for (const std::string &line : now) {
        const std::string name = SectionName(line);
        if (!name.empty()) {
            inFirst = !met && SameKey(name, kDsn);
            met = met || inFirst;
        }
        if (inFirst && name.empty() && !KeyOf(line).empty())
            keys.push_back(KeyOf(line));
    }
    const std::vector<std::string> written = {"Driver", "DBQ", "Database"};
    if (write && keys != written)
        Broken("the data source's section is not the one written");
    const std::size_t before = DataSourceSections(Lines(text)), after = DataSourceSections(now);
    if (after != (write ? (before == 0 ? 1 : before) : (before == 0 ? 0 : before - 1)))
        Broken("the data source's sections are not one fewer (removed) or the same and at least one (written)");
    return 0;
}
