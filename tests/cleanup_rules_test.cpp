// The record clean-up rules: space rule, quote rule and the star-name suffix
// rule with its question, answered Yes and No.
#include "cleanup_rules.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Both rules run on the same raw input and neither sees the other's result, so the quoted column
// keeps its runs of spaces and the spaced column keeps its single apostrophes.
TEST(SpaceAndQuoteRules, TidyValuesAsTheTableSays)
{
    struct Case {
        const char *name, *in, *spaced, *quoted;
    } cases[] = {
        {"three spaces between words", "Fog   over", "Fog over", "Fog   over"},
        {"runs at both ends", "  Lead and trail  ", " Lead and trail ", "  Lead and trail  "},
        {"one apostrophe", "O'Dell", "O'Dell", "O''Dell"},
        {"two apostrophes", "a''b", "a''b", "a''''b"},
        {"tabs and line breaks stay", "a\t\t b\r\n\r\n  c", "a\t\t b\r\n\r\n c", "a\t\t b\r\n\r\n  c"},
        {"nothing to do", "Plain value", "Plain value", "Plain value"},
        {"empty", "", "", ""},
        {"only spaces", "     ", " ", "     "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpaceRule(c.in), c.spaced);
        EXPECT_EQ(QuoteRule(c.in), c.quoted);
    }
}

TEST(SpaceRule, CollapsesAVeryLongRun)
{
    // The collapse has to reach one space however long the run is; a fixed small number of passes
    // that each turn two spaces into one would leave some over.
    EXPECT_EQ(SpaceRule("a" + std::string(2'000'000, ' ') + "b"), "a b");
}

struct SuffixCase {
    const char *name;
    std::string stars;
    // The suffix text starts with its comma and space. The name runs from just after the previous
    // comma, so a second star keeps its leading space, as in " Otto Vale".
    std::vector<std::pair<std::string, std::string>> asked; // suffix text, name
    std::string afterYes;
};

TEST(StarSuffixRule, AsksForEachSuffixAndRemovesTheCommaOnYes)
{
    // Longer suffixes must be tried first: with II before III, "Hugo Marsh, III" would be asked
    // about as ", II". A match needs no word end, so "Sriya" raises a question about ", Sr", and
    // Yes turns "Ina Holt, Sriya Dane" into "Ina Holt Sriya Dane".
    const SuffixCase cases[] = {
        {"Jr.", "Tom Quill, Jr.", {{", Jr.", "Tom Quill"}}, "Tom Quill Jr."},
        {"second star", "Ada Brink, Otto Vale, JR., Mia Dorn", {{", JR.", " Otto Vale"}},
         "Ada Brink, Otto Vale JR., Mia Dorn"},
        {"III before II", "Hugo Marsh, III", {{", III", "Hugo Marsh"}}, "Hugo Marsh III"},
        {"II", "Lev Orne, II", {{", II", "Lev Orne"}}, "Lev Orne II"},
        {"two in one value", "Abe Penn, Jr., Rex Tull, Sr.", {{", Jr.", "Abe Penn"}, {", Sr.", " Rex Tull"}},
         "Abe Penn Jr., Rex Tull Sr."},
        {"false Sr of Sriya", "Ina Holt, Sriya Dane", {{", Sr", "Ina Holt"}}, "Ina Holt Sriya Dane"},
        {"Jr without period", "Cook, Jr", {{", Jr", "Cook"}}, "Cook Jr"},
        {"no suffix", "Eve Lorne", {}, "Eve Lorne"},
        {"comma at the end", "Cast,", {}, "Cast,"},
        {"too short after comma", "Cast, J", {}, "Cast, J"},
        {"comma first", ", Jr. Someone", {{", Jr.", ""}}, " Jr. Someone"},
        {"doubled apostrophes shown as they are", "Kit O''Dell, Sr.", {{", Sr.", "Kit O''Dell"}}, "Kit O''Dell Sr."},
    };
    for (const SuffixCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool yes : {true, false}) {
            RecordingHost host;
            // Gives one answer per expected question, the same for all, so a value with two
            // suffixes has both commas removed or both kept.
            host.suffixAnswers.assign(c.asked.size(), yes);
            std::string stars = c.stars;
            StarSuffixRule(stars, host);
            EXPECT_EQ(stars, yes ? c.afterYes : c.stars);
            // Stops here when the counts differ, because the loop below indexes the messages by
            // the expected questions.
            ASSERT_EQ(host.messages.size(), c.asked.size());
            for (std::size_t i = 0; i < c.asked.size(); ++i) {
                const ShownMessage &m = host.messages[i];
                EXPECT_EQ(m.title, "Please verify data:");
                EXPECT_EQ(m.icon, MessageIcon::Question);
                EXPECT_TRUE(m.question);
                EXPECT_TRUE(m.defaultYes);
                EXPECT_EQ(m.text, SuffixQuestion(c.asked[i].first, c.asked[i].second));
            }
        }
    }
}

TEST(StarSuffixRule, LetterCaseDoesNotDependOnTheLocale)
{
    // Under tr_TR the C library's upper case of "i" is not "I".
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.ISO-8859-9"), nullptr) << "the setup generates this locale";
    // The locale belongs to the whole process, so it is put back on leaving the test, or later
    // tests would run under Turkish rules.
    struct Restore {
        ~Restore() { std::setlocale(LC_ALL, "C"); }
    } restore;
    for (const char *stars : {"Hugo Marsh, iii", "Lev Orne, ii", "Cook, jr", "Ann Lee, Sr."}) {
        SCOPED_TRACE(stars);
        RecordingHost host;
        std::string value = stars;
        StarSuffixRule(value, host);
        EXPECT_EQ(host.messages.size(), 1u);
    }
    RecordingHost host;
    // The byte after the comma and space is a letter outside ASCII, which must not pass for the
    // start of a suffix.
    std::string notASuffix = "Ana, \xC1lvaro";
    StarSuffixRule(notASuffix, host);
    EXPECT_TRUE(host.messages.empty());
}

TEST(StarSuffixRule, QuestionTextIsExact)
{
    EXPECT_EQ(SuffixQuestion(", Jr.", "Tom Quill"),
              "Is the text ', Jr.' part of this star's name - 'Tom Quill'?\r\n\t(i.e.:  Tom Quill Jr.)\r\n\r\n"
              "[Clicking 'Yes' will remove the comma before the suffix to assure\r\n"
              "compatibility with the v2 database Structure.]");
    // The example has two spaces before the name, and the name brings its own leading one, which
    // makes three.
    EXPECT_NE(SuffixQuestion(", JR.", " Otto Vale").find("\t(i.e.:   Otto Vale JR.)"), std::string::npos);
}

TEST(StarSuffixRule, HandlesManyCommasWithoutAsking)
{
    // Every comma here is followed by another comma or by the end, so nothing matches and the
    // length must stay the same.
    RecordingHost host;
    std::string stars(100'000, ',');
    StarSuffixRule(stars, host);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(stars.size(), 100'000u);
}

} // namespace
