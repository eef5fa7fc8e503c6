// Fuzz target: the clean-up rules on arbitrary values. The first input byte
// gives the answers to the suffix questions (bit i answers question i), the
// rest is the value. Each rule's result is checked against what the rule
// defines, computed here in a plain way of its own.
#include "cleanup_rules.h"
#include "fuzz_support.h"

#include <cstdint>
#include <string>

namespace {

/* Every run of spaces as one space. */
std::string CollapsedSpaces(const std::string &text)
{
    std::string out;
    bool inRun = false;
    for (char c : text) {
        if (c == ' ' && inRun)
            continue;
        inRun = c == ' ';
        out += c;
    }
    return out;
}

bool IsSuffixAt(const std::string &s, std::size_t comma)
{
    auto upperAt = [&](std::size_t i) {
        const char c = s[i];
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    };
    for (const std::string suffix : {", SR", ", JR", ", II"}) {
        if (comma + suffix.size() > s.size())
            continue;
        bool equal = true;
        for (std::size_t i = 0; i < suffix.size(); ++i)
            equal = equal && upperAt(comma + i) == suffix[i];
        if (equal)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string value(reinterpret_cast<const char *>(data) + 1, size - 1);

    if (SpaceRule(value) != CollapsedSpaces(value))
        Broken("space rule");

    if (Undoubled(QuoteRule(value)) != value)
        Broken("quote rule: more than apostrophes changed");

    QuietHost host;
    for (int bit = 0; bit < 8; ++bit)
        host.answers.push_back((data[0] >> bit) & 1);
    std::string stars = value;
    StarSuffixRule(stars, host);
    // The result is the value less one comma for each Yes, each before a suffix.
    std::size_t yes = 0;
    for (std::size_t i = 0; i < host.asked; ++i)
        yes += i < host.answers.size() ? host.answers[i] : 1;
    if (stars.size() + yes != value.size())
        Broken("suffix rule: length");
    std::size_t v = 0;
    for (std::size_t r = 0; r < stars.size(); ++r, ++v) {
        while (v < value.size() && value[v] != stars[r]) {
            if (value[v] != ',' || !IsSuffixAt(value, v))
                Broken("suffix rule: removed something other than a suffix's comma");
            ++v;
        }
    }
    return 0;
}
