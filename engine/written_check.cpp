/*
** The check of a written v2 data file. See written_check.h.
*/
#include "written_check.h"

#include "v2_file.h"

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* The engine's types of a value read back. */
constexpr int kNull = 5;
/* The INTEGER columns: Volume and RecID. */
constexpr bool kIntegerColumn[kRecordingsColumns] = {false, true,  false, false, false, false, false,
                                                     false, false, false, false, false, true};
constexpr int kRecIdColumn = 12;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* Moves `i` past the digits of `text` from there on; how many there were. */
std::size_t SkipDigits(std::string_view text, std::size_t &i)
{
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return i - start;
}

/* True when `text` is a decimal number with spaces around it, as the engine
   reads one for a column's numeric affinity; `integral`: without a point or
   an exponent. */
bool IsDecimalNumber(std::string_view text, bool &integral)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = SkipDigits(text, i);
    integral = true;
    if (i < text.size() && text[i] == '.') {
        integral = false;
        digits += SkipDigits(text, ++i);
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        integral = false;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (SkipDigits(text, i) == 0)
            return false;
    }
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    return i == text.size();
}

/* A real number in one form for both sides: the engine shows 15 digits. */
std::string RealForm(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "r%.15g", value);
    return text;
}

/* How the engine stores `text` bound to an INTEGER column: the number it
   reads as (an integer when it is one within the engine's range), else the text. */
std::string IntegerColumnForm(std::string_view text)
{
    bool integral = false;
    if (!IsDecimalNumber(text, integral))
        return "t" + std::string(text);
    const std::string number(text);
    if (integral) {
        errno = 0;
        char *end = nullptr;
        const long long value = std::strtoll(number.c_str(), &end, 10);
        if (errno != ERANGE)
            return "i" + std::to_string(value);
    }
    const double value = std::strtod(number.c_str(), nullptr);
    // A real that is an integer within 2^51 is stored as that integer.
    if (value == std::trunc(value) && std::fabs(value) < 2251799813685248.0)
        return "i" + std::to_string(static_cast<long long>(value));
    return RealForm(value);
}

/* Adds a cell's form to a row's hash: its length, then its bytes eight at a time. */
void HashCell(std::uint64_t &hash, std::string_view form)
{
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    };
    mix(form.size());
    std::size_t i = 0;
    for (; i + 8 <= form.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, form.data() + i, sizeof word);
        mix(word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, form.data() + i, form.size() - i);
    mix(tail);
}

/* A row's hash, mixed so that sums of them do not cancel out. */
std::uint64_t Finish(std::uint64_t hash)
{
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9ull;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebull;
    return hash ^ (hash >> 31);
}

constexpr std::uint64_t kHashStart = 0x243f6a8885a308d3ull;

} // namespace

void RecordingsDigest::Add(const std::string_view *values)
{
    std::uint64_t hash = kHashStart;
    for (int c = 0; c < kRecordingsColumns; ++c) {
        if (c == kRecIdColumn && !recIdFromSource_)
            continue;
        const std::string_view value = values[c];
        if (!value.data()) {
            HashCell(hash, "0");
        } else if (kIntegerColumn[c]) {
            HashCell(hash, IntegerColumnForm(value));
        } else {
            // Text as its bytes, without a copy: its form is "t" and the bytes.
            HashCell(hash, "t");
            HashCell(hash, value);
        }
    }
    ++rows_;
    sum_ += Finish(hash);
}

namespace {

/* The engine's integrity check of `db`: empty when it says "ok", else what it says. */
std::string IntegrityProblems(SqliteDb db)
{
    SqliteStatement check = SqlitePrepare("PRAGMA integrity_check", db);
    if (!check)
        return "it fails the engine's integrity check: " + SqliteStatus();
    std::string problems;
    for (SqliteStep step; (step = SqliteNextRow(check)) != SqliteStep::Done;) {
        if (step == SqliteStep::Failed) {
            problems = "it fails the engine's integrity check: " + SqliteStatus();
            break;
        }
        const std::string_view line = SqliteColumnText(check, 0);
        if (line != "ok")
            problems += (problems.empty() ? "it fails the engine's integrity check: " : "; ") + std::string(line);
    }
    SqliteFinalize(check);
    return problems;
}

/* The rows of `sql` on `db`, each as its cells' type and text joined by
   "|" (one "?" row when the query fails). */
std::vector<std::string> RowsOf(SqliteDb db, const char *sql)
{
    std::vector<std::string> rows;
    SqliteStatement query = SqlitePrepare(sql, db);
    if (!query)
        return {"?"};
    for (SqliteStep step; (step = SqliteNextRow(query)) != SqliteStep::Done;) {
        if (step == SqliteStep::Failed)
            return {"?"};
        std::string row;
        for (int c = 0; c < 4; ++c) {
            const int type = SqliteColumnType(query, c);
            row += std::to_string(type) + ":" + (type == kNull ? "" : std::string(SqliteColumnText(query, c))) + "|";
        }
        rows.push_back(row);
    }
    SqliteFinalize(query);
    return rows;
}

/* A CREATE TABLE statement as the engine keeps it in the schema: its first
   two words in upper case. */
std::string AsKept(const char *createTable)
{
    const std::string statement = createTable;
    assert(statement.size() > 12 && statement[12] == ' ');
    return "CREATE TABLE" + statement.substr(12);
}

/* Empty when the schema and the VerInfo row of `db` are those of a v2 data
   file, else which of them is not. */
std::string TablesProblems(SqliteDb db)
{
    const auto table = [](const std::string &name, const std::string &sql) {
        return "3:table|3:" + name + "|3:" + name + "|3:" + sql + "|";
    };
    const std::vector<std::string> schema = {table("Recordings", AsKept(kCreateRecordings)),
                                             table("VerInfo", AsKept(kCreateVerInfo)),
                                             table("sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)")};
    if (RowsOf(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name") != schema)
        return "its tables are not those of a v2 data file";
    const std::string verInfo = "3:" + std::string(kVerInfoRow[0]) + "|3:" + kVerInfoRow[1] + "|3:" + kVerInfoRow[2] + "|5:|";
    if (RowsOf(db, "SELECT Program, Version, FileExt, NULL FROM VerInfo") != std::vector<std::string>{verInfo})
        return "its VerInfo row is not the one written";
    return std::string();
}

/* Empty when the Recordings of `db` have the digest `meant`, else how they differ. */
std::string RecordingsProblems(SqliteDb db, const RecordingsDigest &meant)
{
    SqliteStatement rows = SqlitePrepare("SELECT * FROM Recordings", db);
    if (!rows)
        return "its records could not be read: " + SqliteStatus();
    RecordingsDigest read(meant.RecIdFromSource());
    std::string why;
    std::string_view values[kRecordingsColumns];
    for (SqliteStep step; (step = SqliteNextRow(rows)) != SqliteStep::Done;) {
        if (step == SqliteStep::Failed) {
            why = "its records could not be read: " + SqliteStatus();
            break;
        }
        // Read back as text: a number's text reads as the same number again.
        for (int c = 0; c < kRecordingsColumns; ++c) {
            const bool isNull = SqliteColumnType(rows, c) == kNull;
            const std::string_view text = isNull ? std::string_view() : SqliteColumnText(rows, c);
            values[c] = isNull || text.data() ? text : std::string_view("", 0);
        }
        read.Add(values);
    }
    SqliteFinalize(rows);
    if (!why.empty())
        return why;
    if (read.Rows() != meant.Rows())
        return "it holds " + std::to_string(read.Rows()) + " records where " + std::to_string(meant.Rows()) +
               " were stored";
    if (!(read == meant))
        return "the values of its records differ from the values stored";
    return std::string();
}

} // namespace

std::string CheckWrittenFile(const std::string &path, const RecordingsDigest &meant)
{
    SqliteDb db = SqliteOpenReadOnly(path);
    if (!db)
        return "The new file could not be read back from the disk: " + SqliteStatus();
    std::string problems = IntegrityProblems(db);
    if (problems.empty())
        problems = TablesProblems(db);
    if (problems.empty())
        problems = RecordingsProblems(db, meant);
    SqliteClose(db);
    return problems.empty() ? problems
                            : "The new file as read back from the disk differs from what was written: " + problems + ".";
}
