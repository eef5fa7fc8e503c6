/*
** The record clean-up rules. See cleanup_rules.h.
*/
#include "cleanup_rules.h"

#include "conversion_host.h"
#include "windows1252.h"

namespace {
/* The title of the suffix question box. */
const char *const kSuffixQuestionTitle = "Please verify data:";
} // namespace

// Leading and trailing runs shrink to one space as well; nothing is trimmed away entirely.
std::string SpaceRule(const std::string &text)
{
    if (text.find("  ") == std::string::npos) // no run of spaces: nothing to fold
        return text;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The test looks at what was already written, not at the input, so a run of any length
        // leaves one space: "a   b" gives "a b".
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out += c;
    }
    return out;
}

// Pairs are taken from left to right, so an odd run keeps its last apostrophe: three in a row
// become two.
std::string SingleApostrophes(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'')
            ++i;
    }
    return out;
}

// Not idempotent: a second pass doubles the apostrophes again, so a value must go through once.
std::string QuoteRule(const std::string &text)
{
    std::size_t apostrophe = text.find('\'');
    if (apostrophe == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t start = 0;
    for (; apostrophe != std::string::npos; apostrophe = text.find('\'', start)) {
        // Copies up to and including the apostrophe, then adds its twin: "it's" is built as "it'",
        // "'" and "s".
        out.append(text, start, apostrophe + 1 - start);
        out += '\'';
        start = apostrophe + 1;
    }
    out.append(text, start, std::string::npos);
    return out;
}

// `suffixText` must not be empty, since substr(1) drops its comma to show the joined name: "John
// Doe" and ", JR." show "John Doe JR.".
std::string SuffixQuestion(const std::string &suffixText, const std::string &name)
{
    return "Is the text '" + suffixText + "' part of this star's name - '" + name + "'?\r\n" + "\t(i.e.:  " +
           name + suffixText.substr(1) + ")\r\n\r\n" +
           "[Clicking 'Yes' will remove the comma before the suffix to assure\r\n"
           "compatibility with the v2 database Structure.]";
}

namespace {

/* Length of the suffix table entry that matches at `comma`, or 0. */
std::size_t suffixLengthAt(const std::string &stars, std::size_t comma)
{
    // A longer entry stands before its own prefix, because the first match wins: ", JR." must
    // yield 5, not 4, and ", III" must not stop at ", II".
    static const char *const suffixes[] = {", SR.", ", SR", ", JR.", ", JR", ", III", ", II"};
    for (const char *suffix : suffixes) {
        std::size_t i = 0;
        // Letter case by the fixed Windows-1252 rule, whatever the user's locale.
        while (suffix[i] && comma + i < stars.size() &&
               FoldCase1252(static_cast<unsigned char>(stars[comma + i])) ==
                   FoldCase1252(static_cast<unsigned char>(suffix[i])))
            ++i;
        if (!suffix[i])
            return i;
    }
    return 0;
}

} // namespace

void StarSuffixRule(std::string &stars, ConversionHost &host)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = stars.find(',', start);
        if (comma == std::string::npos)
            return;
        std::size_t length = suffixLengthAt(stars, comma);
        if (length > 0) {
            // At comma 0, `comma - 1` would wrap round and make rfind search the whole text.
            std::size_t before = comma == 0 ? std::string::npos : stars.rfind(',', comma - 1);
            std::size_t nameStart = before == std::string::npos ? 0 : before + 1;
            std::string name = stars.substr(nameStart, comma - nameStart);
            std::string suffixText = stars.substr(comma, length);
            if (host.AskYesNo(QuestionKind::StarSuffix, kSuffixQuestionTitle, SuffixQuestion(suffixText, name),
                              MessageIcon::Question, true))
                stars.erase(comma, 1);
        }
        // This may lie past the end of the text; find then returns npos and the loop ends.
        start = comma + length + 1;
    }
}
