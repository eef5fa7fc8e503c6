// A small writer of v1 data files in the Access 97 (Jet 3) format, for tests:
// 2,048-byte pages, text in code page 1252 (or another), a table catalogue that names one
// table, Recordings, with the eight v1 columns. Memos are kept inline when
// short, in one memo (LVAL) row when they fit a page, else in a chain of memo
// rows. Written from the documented format; mdbtools reading each file back as
// written shows the writer right.
//
// Usage:
//     std::vector<Jet3Row> rows = {{{"Title", "Stars", ...}, 7}};
//     WriteFile(path, Jet3V1File(rows));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/* A record of the Recordings table: "Video Title", "Stars", "Genre", "Media",
   "Volume", "Location", "Plot" in Windows-1252 (nullopt: NULL), and RecID. */
struct Jet3Row {
    std::optional<std::string> values[7];
    std::int32_t recId;
};

/* How other writers than Access lay out a sound file. */
struct Jet3Layout {
    /* RecID without the fixed flag: its four bytes in the variable part of each row. */
    bool variableRecId = false;
    /* The code page of the file and of its text columns (the text is written as given). */
    std::uint16_t codePage = 1252;
};

/* Damage a writer of the format would never make, as damaged files hold it. */
struct Jet3Damage {
    /* Every row's Plot names the memo chain of the first row's Plot (whatever
       its own value): one chain, many owners. */
    bool plotsShareOneChain = false;
    /* The catalogue row of Recordings holds properties (LvProp) whose second
       block claims a length of 0: a parser that steps by the length never
       leaves it. */
    bool endlessProperties = false;
    /* The Recordings definition declares this many Text columns more after
       the eight (its definition then spans pages); write no rows with it. */
    std::uint16_t extraColumns = 0;
};

/* Writes `value` as `size` bytes, least significant first, at `at` of `bytes`. */
void PutLe(std::string &bytes, std::size_t at, std::uint64_t value, int size);

/* RC4 under the four bytes of `key` (little-endian) over `size` bytes at
   `bytes`: how Access scrambles a header and encrypts pages. */
void Rc4(std::uint32_t key, char *bytes, std::size_t size);

/* The bytes of a Jet 3 v1 data file whose Recordings table holds `rows`, in
   order, with `damage`, laid out as `layout` says. */
std::string Jet3V1File(const std::vector<Jet3Row> &rows, const Jet3Damage &damage = {}, const Jet3Layout &layout = {});
