/*
** The statement forms the ODBC layer serves itself. See served_query.h.
*/
#include "served_query.h"

#include "windows1252.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Tests the ASCII blanks by hand instead of through std::isspace, so the result depends neither on
// the locale nor on the sign of a Windows-1252 byte held in a char.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Letters outside ASCII are not accepted here: a name holding one, or a space, must stand in
// brackets to be parsed.
bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

/*
** The statement forms the driver refuses but the layer can serve:
** SELECT * from <table> [ORDER BY <column>, ...][;]. Names may stand in
** brackets. True with the table and the ORDER BY columns when `sql` has that form.
*/
class SelectParser {
public:
    // Keeps a reference, not a copy, so the text must outlive the parser. ParseServedQuery uses
    // the parser within one expression.
    explicit SelectParser(const std::string &sql) : s_(sql) {}

    // Reads from left to right without backtracking. The outputs are filled on the way, so after
    // false they may hold part of a statement, and `orderBy` is appended to, not cleared. "SELECT
    // * from [My Table] ORDER BY Name, Id;" gives the table My Table and the columns Name and Id.
    bool parse(std::string &table, std::vector<std::string> &orderBy)
    {
        if (!keyword("SELECT") || !symbol('*') || !keyword("FROM") || !name(table))
            return false;
        if (keyword("ORDER")) {
            if (!keyword("BY"))
                return false;
            do {
                std::string column;
                if (!name(column))
                    return false;
                orderBy.push_back(column);
            } while (symbol(','));
        }
        // The result is ignored because the semicolon is optional. What follows may only be
        // blanks, so a second statement or a WHERE makes the parse fail.
        symbol(';');
        skipSpace();
        return pos_ == s_.size();
    }

private:
    void skipSpace()
    {
        while (pos_ < s_.size() && isSpace(s_[pos_]))
            ++pos_;
    }
    bool symbol(char c)
    {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Only the input is folded to upper case, so `word` must be passed in capitals.
    bool keyword(const char *word)
    {
        skipSpace();
        std::size_t n = std::strlen(word);
        if (UpperAscii(s_.substr(pos_, n)) != word)
            return false;
        // Keeps a keyword from matching the start of a longer name: "ORDERS" is not ORDER.
        // "SELECT*" still passes, as '*' is no name character.
        if (pos_ + n < s_.size() && isNameCharacter(s_[pos_ + n]))
            return false;
        pos_ += n;
        return true;
    }
    bool name(std::string &out)
    {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '[') {
            std::size_t close = s_.find(']', pos_ + 1);
            // An unclosed bracket and the empty name "[]" are both refused.
            if (close == std::string::npos || close == pos_ + 1)
                return false;
            out = s_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            return true;
        }
        std::size_t start = pos_;
        while (pos_ < s_.size() && isNameCharacter(s_[pos_]))
            ++pos_;
        out = s_.substr(start, pos_ - start);
        return !out.empty();
    }

    const std::string &s_;
    std::size_t pos_ = 0;
};

} // namespace

bool ParseServedQuery(const std::string &sql, std::string &table, std::vector<std::string> &orderBy)
{
    return SelectParser(sql).parse(table, orderBy);
}

// With no ORDER BY names it succeeds and adds no key, which leaves the driver's order. When two
// columns share a name, the first one is taken.
bool SortKeys(const std::vector<std::string> &orderBy, const RowTable &table, std::vector<SortKey> &keys)
{
    for (const std::string &wanted : orderBy) {
        bool found = false;
        for (int c = 0; c < table.columns && !found; ++c) {
            if (UpperAscii(table.names[c]) == UpperAscii(wanted)) {
                keys.push_back({c, table.numeric[c] != 0});
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

std::vector<std::size_t> SortedOrder(const RowTable &table, const std::vector<SortKey> &keys)
{
    // Each row's keys are worked out once (text folded to one letter case), not in every comparison.
    const std::size_t rows = table.RowCount(), columns = static_cast<std::size_t>(table.columns);
    std::vector<std::vector<double>> numbers(keys.size());
    std::vector<std::vector<std::string>> folded(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        (keys[k].numeric ? numbers[k].resize(rows) : folded[k].resize(rows));
        for (std::size_t r = 0; r < rows; ++r) {
            // Values lie row after row: with 3 columns, row 2 and column 1 give value 7, whose
            // bytes run from ends[6] to ends[7].
            const std::size_t v = r * columns + static_cast<std::size_t>(keys[k].column);
            const char *start = table.values.data() + table.Start(v);
            const std::size_t length = table.ends[v] - table.Start(v);
            if (keys[k].numeric) {
                // The values adjoin in one string without terminators, so strtod needs a copy that
                // ends where the value does.
                numbers[k][r] = std::strtod(std::string(start, length).c_str(), nullptr);
            } else {
                std::string &key = folded[k][r];
                key.resize(length);
                for (std::size_t i = 0; i < length; ++i)
                    key[i] = static_cast<char>(FoldCase1252(static_cast<unsigned char>(start[i])));
            }
        }
    }
    std::vector<std::size_t> order(rows);
    for (std::size_t r = 0; r < rows; ++r)
        order[r] = r;
    // Rows equal in every key keep the driver's order, because the sort is stable. Text values
    // "b", "A" and NULL in rows 0 to 2 come out as 2, 1, 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::size_t column = static_cast<std::size_t>(keys[k].column);
            const bool nullA = table.isNull[a * columns + column], nullB = table.isNull[b * columns + column];
            int compared;
            // Two NULLs count as equal, so the next key decides between them.
            if (nullA || nullB)
                compared = nullA == nullB ? 0 : (nullA ? -1 : 1);
            else if (keys[k].numeric)
                compared = numbers[k][a] < numbers[k][b] ? -1 : (numbers[k][a] > numbers[k][b] ? 1 : 0);
            else // folded bytes compare as unsigned, like the letters they stand for
                compared = folded[k][a].compare(folded[k][b]);
            if (compared != 0)
                return compared < 0;
        }
        return false;
    });
    return order;
}
