/*
** The check of a written v2 data file. See written_check.h.
*/
#include "written_check.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

std::string CheckWrittenFile(SqliteDb db, const RecordingsDigest &meant)
{
    SqliteStatement check = SqlitePrepare("PRAGMA integrity_check", db);
    if (!check)
        return "The new file could not be checked: " + SqliteStatus();
    std::string verdict;
    for (SqliteStep step; (step = SqliteNextRow(check)) != SqliteStep::Done;) {
        if (step == SqliteStep::Failed) {
            verdict = "The new file could not be checked: " + SqliteStatus();
            break;
        }
        const std::string_view line = SqliteColumnText(check, 0);
        if (line != "ok")
            verdict += (verdict.empty() ? "" : "; ") + std::string(line);
    }
    SqliteFinalize(check);
    if (!verdict.empty())
        return verdict.rfind("The new file", 0) == 0 ? verdict
                                                      : "The new file failed the engine's integrity check: " + verdict;

    SqliteStatement rows = SqlitePrepare("SELECT * FROM Recordings", db);
    if (!rows)
        return "The new file could not be read back: " + SqliteStatus();
    RecordingsDigest read(meant.RecIdFromSource());
    std::string why;
    std::string_view values[kRecordingsColumns];
    for (SqliteStep step; (step = SqliteNextRow(rows)) != SqliteStep::Done;) {
        if (step == SqliteStep::Failed) {
            why = "The new file could not be read back: " + SqliteStatus();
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
        return "The new file holds " + std::to_string(read.Rows()) + " records where " + std::to_string(meant.Rows()) +
               " were stored: it is not written as meant.";
    if (!(read == meant))
        return "The values read back from the new file differ from the values stored: it is not written as meant.";
    return std::string();
}
