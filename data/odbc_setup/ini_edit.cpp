/*
** The edit of the user's ODBC configuration. See ini_edit.h.
*/
#include "ini_edit.h"

#include <strings.h>

#include <cstddef>
#include <vector>

namespace {

/* The file's lines, each with its line end. */
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

} // namespace

std::string Trimmed(const std::string &text)
{
    const char *space = " \t";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool SameKey(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

std::string SectionName(const std::string &line)
{
    const std::string text = Trimmed(line.substr(0, line.find_last_not_of("\r\n") + 1));
    if (text.empty() || text[0] != '[')
        return std::string();
    return Trimmed(text.substr(1, text.find(']') - 1));
}

std::string KeyOf(const std::string &line)
{
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == '#' || text[0] == ';' || text[0] == '[')
        return std::string();
    const std::size_t equals = text.find('=');
    return equals == std::string::npos ? std::string() : Trimmed(text.substr(0, equals));
}

std::string WithDataSource(const std::string &text, const std::string &dsn, std::string section,
                           const std::string &driver)
{
    const std::size_t firstEnd = text.find('\n');
    const std::string end = firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r' ? "\r\n" : "\n";
    if (end == "\r\n") {
        for (std::size_t at = 0; (at = section.find('\n', at)) != std::string::npos; at += 2)
            section.replace(at, 1, "\r\n");
    }
    std::string out;
    std::string current;           // the section the line belongs to
    bool inReplaced = false;       // the line belongs to the section replaced
    bool placed = section.empty(); // the new section is in
    bool replacedOne = false;      // the section unixODBC reads has been met
    for (const std::string &line : linesOf(text)) {
        const std::string name = SectionName(line);
        if (!name.empty()) {
            current = name;
            inReplaced = !replacedOne && SameKey(name, dsn.c_str());
            replacedOne = replacedOne || inReplaced;
        }
        if (inReplaced) {
            if (!name.empty() && !placed) {
                out += section;
                placed = true;
            } else if (name.empty() && KeyOf(line).empty()) {
                out += line; // a comment or blank line of the user's
            }
            continue;
        }
        if (SameKey(current, "ODBC Data Sources") && SameKey(KeyOf(line), dsn.c_str()))
            continue; // written anew below its header
        if (!out.empty() && out.back() != '\n' && !name.empty())
            out += end;
        out += line;
        if (!name.empty() && SameKey(name, "ODBC Data Sources") && !driver.empty())
            out += (line.back() == '\n' ? "" : end) + dsn + "=" + driver + end;
    }
    if (!placed) {
        if (!out.empty() && out.back() != '\n')
            out += end;
        // A blank line before the new section, unless the text ends in one.
        const bool endsBlank = out == end || (out.size() >= 2 * end.size() &&
                                              out.compare(out.size() - 2 * end.size(), 2 * end.size(), end + end) == 0);
        if (!out.empty() && !endsBlank)
            out += end;
        out += section;
    }
    return out;
}

