// The Jet 3 writer of the tests. See jet3_writer.h.
#include "jet3_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kPage = 2048;
constexpr std::size_t kRowTable = 10;       /* a data page's row offsets start here */
constexpr std::uint32_t kCatalogPage = 2;   /* the table catalogue's definition */
constexpr std::uint32_t kCatalogRows = 3;   /* its one data page */
constexpr std::uint32_t kTablePage = 4;     /* the Recordings definition */
constexpr std::uint32_t kMapsPage = 1;      /* the data page holding both usage maps */
constexpr std::size_t kInlineBelow = 32;    /* shorter memos stay in their row */

std::string Le(std::uint64_t value, int size)
{
    std::string bytes(static_cast<std::size_t>(size), '\0');
    PutLe(bytes, 0, value, size);
    return bytes;
}

/* A data page (or, with `lval`, a memo page) of table `owner` holding `rows`,
   the first at the page's end. */
std::string DataPage(std::uint32_t owner, const std::vector<std::string> &rows, bool lval = false)
{
    std::string page(kPage, '\0');
    page[0] = 1;
    page[1] = 1;
    if (lval)
        page.replace(4, 4, "LVAL");
    else
        PutLe(page, 4, owner, 4);
    PutLe(page, 8, static_cast<std::uint32_t>(rows.size()), 2);
    std::size_t end = kPage;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        end -= rows[r].size();
        page.replace(end, rows[r].size(), rows[r]);
        PutLe(page, kRowTable + 2 * r, static_cast<std::uint32_t>(end), 2);
    }
    PutLe(page, 2, static_cast<std::uint32_t>(end - kRowTable - 2 * rows.size()), 2); // free space
    return page;
}

/* True when `row` fits on a page beside `rows` (each takes its offset too). */
bool RoomFor(const std::vector<std::string> &rows, const std::string &row)
{
    std::size_t used = kRowTable + 2 * (rows.size() + 1) + row.size();
    for (const std::string &r : rows)
        used += r.size();
    return used <= kPage;
}

/* A column of a table definition. */
struct Column {
    std::string name;
    std::uint8_t type;
    std::uint16_t number, variableIndex, fixedOffset, length;
    std::uint8_t flags;
};

/* A table definition: `rows` declared, usage map at `map`. Its first page,
   then (when it is longer than a page) the pages that carry it on, numbered
   from `more` on, each with a header of 8 bytes that names the next. */
std::vector<std::string> DefinitionPages(const std::vector<Column> &columns, std::uint32_t rows, std::uint32_t map,
                                         bool system, std::uint16_t codePage, std::uint32_t more = 0)
{
    std::uint16_t variable = 0;
    for (const Column &c : columns)
        variable = static_cast<std::uint16_t>(variable + ((c.flags & 1) ? 0 : 1));
    std::string d(43, '\0');
    d[0] = 2;
    d[1] = 1;
    d.replace(2, 2, "VC");
    PutLe(d, 12, rows, 4);
    d[20] = system ? 0x53 : 0x4e;
    PutLe(d, 21, static_cast<std::uint32_t>(columns.size()), 2);
    PutLe(d, 23, variable, 2);
    PutLe(d, 25, static_cast<std::uint32_t>(columns.size()), 2);
    PutLe(d, 35, map, 4);
    PutLe(d, 39, map, 4);
    for (const Column &c : columns) {
        std::string entry(18, '\0');
        entry[0] = static_cast<char>(c.type);
        PutLe(entry, 1, c.number, 2);
        PutLe(entry, 3, c.variableIndex, 2);
        PutLe(entry, 5, c.number, 2);
        PutLe(entry, 9, 0x409, 2);                                           // sort order: General
        PutLe(entry, 11, c.type == 10 || c.type == 12 ? codePage : 0, 2);  // code page of text
        entry[13] = static_cast<char>(c.flags);
        PutLe(entry, 14, c.fixedOffset, 2);
        PutLe(entry, 16, c.length, 2);
        d += entry;
    }
    for (const Column &c : columns)
        d += static_cast<char>(c.name.size()) + c.name;
    d += Le(0xffff, 2); // no column keeps usage maps of its own
    PutLe(d, 8, static_cast<std::uint32_t>(d.size() - 8), 4);
    std::vector<std::string> pages = {d.substr(0, kPage)};
    for (std::size_t at = kPage; at < d.size(); at += kPage - 8) {
        PutLe(pages.back(), 4, more++, 4);
        pages.push_back(std::string("\x02\x01VC", 4) + Le(0, 4) + d.substr(at, kPage - 8));
    }
    pages.back().resize(kPage, '\0');
    return pages;
}

/* A usage map row naming `pages` (type 0: a start page, then one bit a page
   from it on, 128 bytes or as many as the pages need). */
std::string UsageMap(const std::vector<std::uint32_t> &pages)
{
    const std::uint32_t first = pages.empty() ? 0 : *std::min_element(pages.begin(), pages.end());
    const std::uint32_t last = pages.empty() ? 0 : *std::max_element(pages.begin(), pages.end());
    std::string map = std::string(1, '\0') + Le(first, 4) + std::string(std::max<std::size_t>(128, (last - first) / 8 + 1), '\0');
    for (std::uint32_t p : pages)
        map[5 + (p - first) / 8] = static_cast<char>(map[5 + (p - first) / 8] | (1 << ((p - first) % 8)));
    return map;
}

/*
** A Jet 3 row: its column count, `fixed` (the fixed part), the variable
** values (nullopt: NULL) one after another, then the end of the values, the
** variable-column table and its jump table (both backwards, one byte an entry,
** the jump table counting 256s), the variable-column count and the null mask.
*/
std::string Row(std::uint8_t columns, const std::string &fixed, const std::vector<std::optional<std::string>> &variable,
                const std::vector<bool> &present)
{
    std::string body = std::string(1, static_cast<char>(columns)) + fixed;
    std::vector<std::size_t> offsets;
    for (const auto &value : variable) {
        offsets.push_back(body.size());
        if (value)
            body += *value;
    }
    offsets.push_back(body.size()); // the end of the values
    const std::size_t mask = (columns + 7) / 8;
    const std::size_t fixedTail = offsets.size() + 1 + mask;
    std::size_t jumps = 0;
    while ((body.size() + fixedTail + jumps - 1) / 256 != jumps)
        ++jumps;
    std::string tail;
    for (std::size_t i = offsets.size(); i-- > 0;)
        tail += static_cast<char>(offsets[i] & 0xff);
    for (std::size_t j = jumps; j-- > 0;) {
        std::size_t first = 0;
        while (first < offsets.size() && offsets[first] < 256 * (j + 1))
            ++first;
        tail += static_cast<char>(first < offsets.size() ? first : 0xff);
    }
    tail += static_cast<char>(variable.size());
    std::string nulls(mask, '\0');
    for (std::size_t c = 0; c < present.size(); ++c) {
        if (present[c])
            nulls[c / 8] = static_cast<char>(nulls[c / 8] | (1 << (c % 8)));
    }
    return body + tail + nulls;
}

/* The writer's state: the pages after the fixed ones, memo pages among them. */
class Writer {
public:
    explicit Writer(std::uint32_t firstFree) : first_(firstFree) {}

    /* The 12-byte memo field of `value`, its bytes put where they belong. */
    std::string Memo(const std::string &value)
    {
        const std::uint32_t length = static_cast<std::uint32_t>(value.size());
        if (value.size() < kInlineBelow)
            return Le(length | 0x80000000u, 4) + Le(0, 8) + value;
        constexpr std::size_t kPiece = kPage - kRowTable - 2 - 4; // a chain row fills a page
        if (value.size() <= kPiece + 4)
            return Le(length | 0x40000000u, 4) + Le(LvalRow(value), 4) + Le(0, 4);
        // The chain is written from its end, each row pointing at the next.
        std::uint32_t following = 0;
        for (std::size_t end = value.size(); end > 0;) {
            const std::size_t start = end > kPiece ? ((end - 1) / kPiece) * kPiece : 0;
            following = LvalRow(Le(following, 4) + value.substr(start, end - start));
            end = start;
        }
        return Le(length, 4) + Le(following, 4) + Le(0, 4);
    }

    /* Adds a page; its number. */
    std::uint32_t AddPage(std::string page)
    {
        pages_.push_back(std::move(page));
        return first_ + static_cast<std::uint32_t>(pages_.size() - 1);
    }

    std::vector<std::string> pages_; /* pages from the first free one on */

private:
    /* Puts `row` on a memo page; its pointer (page << 8 | row). */
    std::uint32_t LvalRow(const std::string &row)
    {
        if (lvalRows_.empty() || !RoomFor(lvalRows_, row)) {
            lvalRows_.clear();
            lvalPage_ = AddPage(std::string());
        }
        lvalRows_.push_back(row);
        pages_[lvalPage_ - first_] = DataPage(0, lvalRows_, true);
        return lvalPage_ << 8 | static_cast<std::uint32_t>(lvalRows_.size() - 1);
    }

    std::uint32_t first_;        /* the number of pages_[0] */
    std::uint32_t lvalPage_ = 0; /* the memo page being filled */
    std::vector<std::string> lvalRows_;
};

/* The header page: Jet 3, `codePage`, no database key. From 0x18 on,
   126 bytes are scrambled with RC4 under the key every writer uses. */
std::string HeaderPage(std::uint16_t codePage)
{
    std::string page(kPage, '\0');
    page[1] = 1;
    page.replace(4, 15, "Standard Jet DB");
    std::string plain(126, '\0');
    PutLe(plain, 0x3a - 0x18, 0x409, 2);  // sort order
    PutLe(plain, 0x3c - 0x18, codePage, 2); // code page
    const std::uint32_t everyWritersKey = 0x6b39dac7;
    Rc4(everyWritersKey, &plain[0], plain.size());
    page.replace(0x18, plain.size(), plain);
    return page;
}

} // namespace

void PutLe(std::string &bytes, std::size_t at, std::uint64_t value, int size)
{
    for (int k = 0; k < size; ++k)
        bytes[at + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
}

void Rc4(std::uint32_t key, char *bytes, std::size_t size)
{
    unsigned char state[256];
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<unsigned char>(i);
    for (unsigned i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + ((key >> (8 * (i % 4))) & 0xff)) & 0xff;
        std::swap(state[i], state[j]);
    }
    for (std::size_t n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        j = (j + state[i]) & 0xff;
        std::swap(state[i], state[j]);
        bytes[n] = static_cast<char>(bytes[n] ^ state[(state[i] + state[j]) & 0xff]);
    }
}

std::string Jet3V1File(const std::vector<Jet3Row> &rows, const Jet3Damage &damage, const Jet3Layout &layout)
{
    enum : std::uint8_t { Long = 4, Integer = 3, Text = 10, Ole = 11, Memo = 12 };
    std::vector<Column> recordings = {
        {"Video Title", Text, 0, 0, 0, 255, 0x02}, {"Stars", Memo, 1, 1, 0, 0, 0x02},
        {"Genre", Text, 2, 2, 0, 50, 0x02},        {"Media", Text, 3, 3, 0, 50, 0x02},
        {"Volume", Text, 4, 4, 0, 20, 0x02},       {"Location", Text, 5, 5, 0, 100, 0x02},
        {"Plot", Memo, 6, 6, 0, 0, 0x02},          {"RecID", Long, 7, 0, 0, 4, 0x07},
    };
    if (layout.variableRecId)
        recordings[7] = {"RecID", Long, 7, 7, 0, 4, 0x06};
    for (std::uint16_t extra = 0; extra < damage.extraColumns; ++extra) {
        const std::uint16_t number = static_cast<std::uint16_t>(8 + extra);
        recordings.push_back({"C" + std::to_string(number), Text, number, static_cast<std::uint16_t>(number - 1), 0,
                              50, 0x02});
    }
    const std::vector<Column> catalogue = {
        {"Id", Long, 0, 0, 0, 4, 0x03},    {"ParentId", Long, 1, 0, 4, 4, 0x03}, {"Name", Text, 2, 0, 0, 255, 0x02},
        {"Type", Integer, 3, 0, 8, 2, 0x03}, {"Flags", Long, 4, 0, 10, 4, 0x03}, {"LvProp", Ole, 5, 1, 0, 0, 0x02},
    };
    Writer writer(kTablePage + 1);
    std::vector<std::string> pageRows;
    std::vector<std::uint32_t> dataPages;
    std::size_t pending = 0; // the page being filled, an index into writer.pages_
    std::optional<std::string> firstPlot; // the first row's Plot field, for plotsShareOneChain
    for (const Jet3Row &record : rows) {
        std::vector<std::optional<std::string>> variable(record.values, record.values + 7);
        for (int memo : {1, 6}) {
            if (memo == 6 && damage.plotsShareOneChain && firstPlot)
                variable[6] = firstPlot;
            else if (variable[static_cast<std::size_t>(memo)])
                variable[static_cast<std::size_t>(memo)] = writer.Memo(*variable[static_cast<std::size_t>(memo)]);
        }
        if (!firstPlot)
            firstPlot = variable[6];
        std::vector<bool> present(8, true);
        for (std::size_t c = 0; c < 7; ++c)
            present[c] = record.values[c].has_value();
        std::string fixed = Le(static_cast<std::uint32_t>(record.recId), 4);
        if (layout.variableRecId) {
            variable.push_back(fixed);
            fixed.clear();
        }
        const std::string row = Row(8, fixed, variable, present);
        if (dataPages.empty() || !RoomFor(pageRows, row)) {
            pageRows.clear();
            dataPages.push_back(writer.AddPage(std::string()));
            pending = writer.pages_.size() - 1;
        }
        pageRows.push_back(row);
        writer.pages_[pending] = DataPage(kTablePage, pageRows);
    }
    if (dataPages.empty()) {
        dataPages.push_back(writer.AddPage(DataPage(kTablePage, {})));
    }
    std::optional<std::string> properties;
    if (damage.endlessProperties) // "KKD", a block of no names, a block of length 0
        properties = writer.Memo(std::string("KKD\0", 4) + Le(6, 4) + Le(0x80, 2) + Le(0, 4) + Le(0, 2) +
                                 std::string(16, '\0'));
    const std::string catalogueRow =
        Row(6, Le(kTablePage, 4) + Le(0x0f000001u, 4) + Le(1, 2) + Le(0, 4), {std::string("Recordings"), properties},
            {true, true, true, true, true, properties.has_value()});

    std::string file = HeaderPage(layout.codePage);
    file += DataPage(0, {UsageMap({kCatalogRows}), UsageMap(dataPages)});
    file += DefinitionPages(catalogue, 1, kMapsPage << 8 | 0, true, layout.codePage)[0];
    file += DataPage(kCatalogPage, {catalogueRow});
    const std::vector<std::string> definition =
        DefinitionPages(recordings, static_cast<std::uint32_t>(rows.size()), kMapsPage << 8 | 1, false, layout.codePage,
                        kTablePage + 1 + static_cast<std::uint32_t>(writer.pages_.size()));
    file += definition[0];
    for (const std::string &page : writer.pages_)
        file += page;
    for (std::size_t more = 1; more < definition.size(); ++more)
        file += definition[more];
    return file;
}
