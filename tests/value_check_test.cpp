// The comparison of the driver's text of a value with the second reader's
// stored value, by kind: each rule pinned by cases that must be the same and
// cases one wrong digit away that must not.
#include "mdb_reader/second_reader_format.h"
#include "second_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The three outcomes of a comparison. DriverCannot stands for dates that the driver gives as
// "1900-01-00 00:00:00" because it does not convert them; that is not counted as a difference.
enum Verdict { Same, Different, DriverCannot };

struct Case {
    const char *name;
    int kind;
    std::string driver; /* as the driver prints it */
    std::string stored; /* as the second reader gives it */
    Verdict verdict;
};

TEST(ValueCheck, EachKindIsComparedExactly)
{
    // Reals are judged by the digits the driver printed: 0.12345678901234568 rounded to 16 digits
    // is 0.1234567890123457, so these are the same, while "2" for 2.3999999999999999 has lost
    // digits and differs. A single gets by with fewer: 3.1415927410125732 in 8 digits is
    // 3.1415927. Stored dates count days from 1899-12-30 with the time as fraction, so 36526.5 is
    // noon on 2000-01-01. The binary cases give the length 5, or the string would end at its 0
    // byte.
    const Case cases[] = {
        {"integer", CFC_VALUE_INTEGER, "-42", "-42", Same},
        {"integer one off", CFC_VALUE_INTEGER, "-42", "-43", Different},
        {"currency", CFC_VALUE_MONEY, "3.5000", "3.5000", Same},
        {"currency a cent off", CFC_VALUE_MONEY, "3.5000", "3.5100", Different},
        {"decimal of 28 digits", CFC_VALUE_DECIMAL, "1234567890123456789012345.789", "1234567890123456789012345.789", Same},
        {"decimal, last digit off", CFC_VALUE_DECIMAL, "1234567890123456789012345.789", "1234567890123456789012345.788",
         Different},
        {"decimal, trailing zeros", CFC_VALUE_DECIMAL, "0.1", "0.1000", Same},
        {"double as printed", CFC_VALUE_REAL, "444.555", "444.55500000000001", Same},
        {"double in 16 digits", CFC_VALUE_REAL, "0.1234567890123457", "0.12345678901234568", Same},
        {"double cut to one digit", CFC_VALUE_REAL, "2", "2.3999999999999999", Different},
        {"double cut to two digits", CFC_VALUE_REAL, "0.1", "0.14000000000000001", Different},
        {"double in full", CFC_VALUE_REAL, "0.14000000000000001", "0.14000000000000001", Same},
        {"single as printed", CFC_VALUE_SINGLE, "0.1", "0.10000000149011612", Same},
        {"single in 8 digits", CFC_VALUE_SINGLE, "3.1415927", "3.1415927410125732", Same},
        {"single one off in the 8th", CFC_VALUE_SINGLE, "3.1415926", "3.1415927410125732", Different},
        {"single read as a double's digits", CFC_VALUE_REAL, "0.1", "0.10000000149011612", Different},
        {"the lowest double, its 16 digits past the range", CFC_VALUE_REAL, "-1.797693134862316e+308",
         "-1.7976931348623157e+308", Same},
        {"16 digits past the range for a smaller double", CFC_VALUE_REAL, "1.797693134862316e+308", "1e+308",
         Different},
        {"NaN", CFC_VALUE_REAL, "nan", "nan", Same},
        {"NaN with a sign", CFC_VALUE_REAL, "-nan", "nan", Same},
        {"infinity", CFC_VALUE_REAL, "inf", "inf", Same},
        {"infinities of two signs", CFC_VALUE_REAL, "-inf", "inf", Different},
        {"NaN for a number", CFC_VALUE_REAL, "nan", "0", Different},
        {"date", CFC_VALUE_DATE, "1974-09-21 00:00:00", "27293", Same},
        {"date and time", CFC_VALUE_DATE, "2000-01-01 12:00:00", "36526.5", Same},
        {"date a second off", CFC_VALUE_DATE, "2000-01-01 12:00:01", "36526.5", Different},
        {"date before 1899-12-30", CFC_VALUE_DATE, "1900-01-00 00:00:00", "-18201.5", DriverCannot},
        {"date past day 1,000,000", CFC_VALUE_DATE, "1900-01-00 00:00:00", "1000001", DriverCannot},
        {"zeroed date for one it converts", CFC_VALUE_DATE, "1900-01-00 00:00:00", "36526", Different},
        {"identifier", CFC_VALUE_GUID, "{0a1b2c3d-0000-0000-0000-000000000001}", "0A1B2C3D-0000-0000-0000-000000000001",
         Same},
        {"identifier one off", CFC_VALUE_GUID, "{0a1b2c3d-0000-0000-0000-000000000002}",
         "0A1B2C3D-0000-0000-0000-000000000001", Different},
        {"binary up to its first 0 byte", CFC_VALUE_BINARY, "ab", std::string("ab\0cd", 5), Same},
        {"binary one byte off", CFC_VALUE_BINARY, "ac", std::string("ab\0cd", 5), Different},
        {"OLE: the driver delivers none", CFC_VALUE_OLE, "", "1024", Same},
        {"NULL", CFC_VALUE_INTEGER, "", "", Same},
        {"NULL for a value", CFC_VALUE_INTEGER, "", "0", Different},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        const ValueCheck check = CheckValue(c.kind, c.driver, c.stored, whole);
        // All three flags are checked for each case, so a result that sets two of them, or none,
        // fails as well.
        EXPECT_EQ(check.different, c.verdict == Different);
        EXPECT_EQ(check.driverCannot, c.verdict == DriverCannot);
        EXPECT_EQ(check.same, c.verdict == Same);
    }
}

TEST(ValueCheck, NumbersAreReadAlikeUnderADecimalCommaLocale)
{
    // The window runs under the user's locale; the driver prints in the C
    // locale's form in its own process.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the setup generates this locale";
    std::string whole;
    EXPECT_TRUE(CheckValue(CFC_VALUE_REAL, "444.555", "444.55500000000001", whole).same);
    EXPECT_TRUE(CheckValue(CFC_VALUE_SINGLE, "3.1415927", "3.1415927410125732", whole).same);
    // Read with a decimal comma, "2.3999999999999999" would stop at the point and give 2, equal to
    // the driver's "2". This case catches that, where two equally shortened numbers would still
    // match.
    EXPECT_TRUE(CheckValue(CFC_VALUE_REAL, "2", "2.3999999999999999", whole).different);
    // The locale holds for the whole process, so it is set back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(ValueCheck, DatesAreSaidAsDates)
{
    // Before day 0 the fraction still counts forward from midnight: -18201 days is 1850-03-01, and
    // .5 adds 12 hours to it. Taking -18201.5 as one plain offset would give noon of the day
    // before.
    EXPECT_EQ(StoredDateText("-18201.5"), "1850-03-01 12:00:00");
    EXPECT_EQ(StoredDateText("36526.25"), "2000-01-01 06:00:00");
    // Text that is not a number comes back unchanged, so a message can still show it.
    EXPECT_EQ(StoredDateText("not a date"), "not a date");
    // The message must give the stored 36526.5 as a date, so that it can be compared with the
    // driver's text by eye.
    const std::string said = DifferenceText(CFC_VALUE_DATE, "2000-01-02 00:00:00", "36526.5", 4, "When");
    EXPECT_NE(said.find("the second reader read \"2000-01-01 12:00:00\""), std::string::npos) << said;
}

} // namespace
