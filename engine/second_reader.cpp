/*
** The second reader of a v1 data file. See second_reader.h.
*/
#include "second_reader.h"

#include "windows1252.h"

#include "driver_process.h"
#include "helper_process.h"
#include "mdb_reader/value_budget.h"
#include "mdb_reader/second_reader_format.h"
#include "odbc_source.h"

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace {

/* Reads a native integer at `offset` of the output; false past its end. */
template <typename T> bool readNumber(const char *data, std::size_t size, std::size_t &offset, T &value)
{
    if (size - offset < sizeof value || offset > size)
        return false;
    std::memcpy(&value, data + offset, sizeof value);
    offset += sizeof value;
    return true;
}

std::string textOf(int fd)
{
    struct stat info;
    std::string text;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size <= 0)
        return text;
    text.resize(static_cast<std::size_t>(info.st_size));
    const ssize_t got = pread(fd, &text[0], text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

std::string SecondReaderProgram()
{
    return HelperProgram("CFC_MDB_READER", CFC_READER_FROM_PROGRAMS);
}

SecondReader::~SecondReader()
{
    stop();
}

void SecondReader::stop()
{
    if (child_ > 0) {
        kill(child_, SIGKILL);
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    child_ = -1;
    if (mapped_)
        munmap(const_cast<char *>(mapped_), mappedSize_);
    mapped_ = nullptr;
    mappedSize_ = 0;
    for (int *fd : {&output_, &diagnostics_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    rows_.clear();
    declaredRows_ = 0;
    kinds_.clear();
    names_.clear();
}

bool SecondReader::Start(const std::string &mdbPath, const std::string &table)
{
    stop();
    error_.clear();
    damaged_ = false;
    taken_ = false;
    table_ = table.empty() ? "catalogue" : table;
    const std::string program = SecondReaderProgram();
    // Files in memory that the child writes to.
    output_ = memfd_create("cfconvert-second-reader", MFD_CLOEXEC);
    diagnostics_ = memfd_create("cfconvert-second-reader-diagnostics", MFD_CLOEXEC);
    if (output_ < 0 || diagnostics_ < 0) {
        error_ = std::string("The second reader could not be started: ") + std::strerror(errno);
        stop();
        return false;
    }
    std::vector<std::string> arguments;
    if (table.empty())
        arguments = {"--tables", mdbPath};
    else
        arguments = {mdbPath, table};
    // Bounds from the data the file holds: its values, written into memory,
    // come to the plausible bytes of values and a MiB for the rest.
    struct stat info;
    const std::uint64_t held = stat(mdbPath.c_str(), &info) == 0 ? HeldBytes(info) : 0;
    HelperLimits limits = LimitsForFile(held);
    limits.fileBytes = BoundByMemory(cfc_plausible_value_bytes(held) + (1u << 20));
    cpuSeconds_ = limits.cpuSeconds;
    std::string why;
    child_ = StartHelper(program, arguments, {-1, output_, diagnostics_}, limits, why);
    const bool failed = child_ < 0;
    if (failed) {
        child_ = -1;
        error_ = "The second reader, which checks every value the driver delivers, could not be started: " + why +
                 ". CFConvert is not installed completely; install it again, or turn the check off (--no-verify "
                 "for cfconvert-batch, VerifyWithSecondReader=false in ~/.config/CineFiler/CFConvert.ini).";
        stop();
        return false;
    }
    return true;
}


bool SecondReader::Finish(const std::function<bool()> &keepWaiting)
{
    if (taken_)
        return error_.empty();
    if (child_ <= 0) {
        if (error_.empty())
            error_ = "The second reader was not started.";
        return false;
    }
    return takeOutput(waitForEnd(keepWaiting));
}

bool SecondReader::EndedWithDamage()
{
    if (!taken_ && child_ > 0) {
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) != child_)
            return false;
        child_ = -1;
        takeOutput(takeStatus(status));
    }
    return damaged_;
}

bool SecondReader::takeOutput(bool ended)
{
    taken_ = true;
    if (!ended || !mapOutput() || !parseOutput()) {
        stop();
        return false;
    }
    return true;
}

bool SecondReader::waitForEnd(const std::function<bool()> &keepWaiting)
{
    // The reader has read the file by the time the driver has, or soon after;
    // one caught in a loop by a damaged file is given up.
    constexpr int kWaitMs = 120 * 1000;
    int status = 0;
    bool givenUp = false;
    if (!WaitForChild(child_, kWaitMs, status, keepWaiting, givenUp)) {
        error_ = givenUp
                     ? std::string("The wait for the second reader was given up.")
                     : "The second reader did not finish reading the v1 data file within " + std::to_string(kWaitMs / 1000) +
                 " seconds.";
        return false; // stop() ends it
    }
    child_ = -1;
    return takeStatus(status);
}

bool SecondReader::takeStatus(int status)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        error_ = "The second reader sent more than the file can hold.";
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        error_ = "The second reader stopped after " + std::to_string(cpuSeconds_) +
                 " s without finishing reading the v1 data file.";
    } else if (WIFSIGNALED(status)) {
        error_ = "The second reader ended with signal " + std::to_string(WTERMSIG(status)) +
                 " while it read the v1 data file.";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != CFC_READER_DONE) {
        const int code = WEXITSTATUS(status);
        error_ = code == CFC_READER_NOT_READABLE   ? "The second reader could not open the v1 data file or its " +
                                                       table_ + " table."
                 : code == CFC_READER_OUT_OF_MEMORY ? std::string("The second reader ran out of memory while it read "
                                                                  "the v1 data file.")
                                                    : std::string("The second reader could not hand over its values.");
        // What it said, a loader's warning included, only explains a failure.
        const std::string said = textOf(diagnostics_);
        if (!said.empty())
            error_ += " It said: " + said.substr(0, 600);
    }
    return error_.empty();
}

bool SecondReader::mapOutput()
{
    struct stat info;
    if (fstat(output_, &info) != 0 || info.st_size <= 0) {
        error_ = "The second reader gave no values.";
        return false;
    }
    mappedSize_ = static_cast<std::size_t>(info.st_size);
    void *mapped = mmap(nullptr, mappedSize_, PROT_READ, MAP_PRIVATE, output_, 0);
    if (mapped == MAP_FAILED) {
        error_ = std::string("The second reader's values could not be read: ") + std::strerror(errno);
        mappedSize_ = 0;
        return false;
    }
    mapped_ = static_cast<const char *>(mapped);
    return true;
}

bool SecondReader::parseOutput()
{
    std::size_t offset = 0;
    std::uint32_t columns = 0;
    bool wellFormed = readNumber(mapped_, mappedSize_, offset, columns) && columns <= mappedSize_;
    for (std::uint32_t c = 0; wellFormed && c < columns; ++c) {
        std::uint32_t kind = 0, length = 0;
        wellFormed = readNumber(mapped_, mappedSize_, offset, kind) && readNumber(mapped_, mappedSize_, offset, length) &&
                     mappedSize_ - offset >= length;
        if (wellFormed) {
            kinds_.push_back(static_cast<int>(kind));
            names_.emplace_back(mapped_ + offset, length);
            offset += length;
        }
    }
    std::uint64_t read = 0, declared = 0;
    std::uint32_t damageLength = 0;
    while (wellFormed) {
        std::uint32_t length = 0;
        const std::size_t rowStart = offset;
        if (!readNumber(mapped_, mappedSize_, offset, length)) {
            wellFormed = false;
        } else if (length == CFC_READER_END_OF_ROWS) {
            wellFormed = readNumber(mapped_, mappedSize_, offset, read) &&
                         readNumber(mapped_, mappedSize_, offset, declared) &&
                         readNumber(mapped_, mappedSize_, offset, damageLength) &&
                         mappedSize_ - offset == damageLength;
            break;
        }
        offset = rowStart;
        for (std::uint32_t c = 0; wellFormed && c < columns; ++c) {
            wellFormed = readNumber(mapped_, mappedSize_, offset, length) && mappedSize_ - offset >= length;
            offset += wellFormed ? length : 0;
        }
        wellFormed = wellFormed && columns > 0;
        if (wellFormed)
            rows_.push_back(rowStart);
    }
    declaredRows_ = declared;
    if (!wellFormed || read != rows_.size()) {
        error_ = "The second reader's values are malformed.";
    } else if (damageLength > 0) {
        error_ = "The v1 data file is damaged: " + std::string(mapped_ + offset, damageLength);
        damaged_ = true;
    } else if (columns == 0) {
        error_ = "The second reader's values are malformed.";
    }
    return error_.empty();
}

std::string_view SecondReader::Value(std::size_t row, std::uint32_t column) const
{
    if (row >= rows_.size() || column >= kinds_.size())
        return std::string_view();
    std::size_t offset = rows_[row];
    for (std::uint32_t c = 0;; ++c) {
        std::uint32_t length = 0;
        std::memcpy(&length, mapped_ + offset, sizeof length);
        offset += sizeof length;
        if (c == column)
            return std::string_view(mapped_ + offset, length);
        offset += length;
    }
}

void SecondReader::RowValues(std::size_t row, std::string_view *values, std::uint32_t count) const
{
    if (row >= rows_.size()) {
        std::fill(values, values + count, std::string_view());
        return;
    }
    std::size_t offset = rows_[row];
    for (std::uint32_t c = 0; c < count; ++c) {
        if (c >= kinds_.size()) {
            values[c] = std::string_view();
            continue;
        }
        std::uint32_t length = 0;
        std::memcpy(&length, mapped_ + offset, sizeof length);
        offset += sizeof length;
        values[c] = std::string_view(mapped_ + offset, length);
        offset += length;
    }
}

namespace {

/* A decimal number's text in one form: sign, digits without leading zeros,
   digits after the point without trailing zeros. False when `text` is no
   plain decimal number. */
bool CanonicalDecimal(std::string_view text, std::string &canonical)
{
    const bool negative = !text.empty() && text[0] == '-';
    std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    std::string whole, fraction;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        whole += text[i];
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            fraction += text[i];
    }
    if (i != text.size() || (whole.empty() && fraction.empty()))
        return false;
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    const bool zero = whole.empty() && fraction.empty();
    canonical = (negative && !zero ? "-" : "") + (whole.empty() ? "0" : whole) + "." + fraction;
    return true;
}

/* `text` as a double, read whole in the C locale's form; false when it is not
   one. A number past the end of the range is its nearest double, the largest
   (a Double of ±1.7976931348623157e+308 printed in 16 digits rounds past it). */
bool ParseDouble(const std::string &text, double &value)
{
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    // Decimal digits only: no blanks, no "inf" or "nan", no hexadecimal form.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    char *end = nullptr;
    errno = 0;
    value = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size() || (!std::isfinite(value) && errno != ERANGE))
        return false;
    if (std::isinf(value))
        value = std::copysign(std::numeric_limits<double>::max(), value);
    return true;
}

/* What a number's text stands for beyond a finite value: NaN, +Inf, -Inf
   (as printf writes them), or none of these. */
enum class NonFinite { None, NaN, Plus, Minus };
NonFinite NonFiniteOf(const std::string &text)
{
    if (text.find("nan") != std::string::npos || text.find("NAN") != std::string::npos)
        return NonFinite::NaN;
    if (text == "inf" || text == "INF" || text == "+inf")
        return NonFinite::Plus;
    if (text == "-inf" || text == "-INF")
        return NonFinite::Minus;
    return NonFinite::None;
}

/* True when the driver's text of a Single or a Double (printed in `digits`
   significant digits: 8 and 16) is the stored value `exact` (in 17): the
   same value, or the one its text in the driver's digits stands for. NaN and
   the infinities equal only themselves. */
bool SameReal(const std::string &driver, const std::string &exact, int digits)
{
    const NonFinite shownKind = NonFiniteOf(driver), storedKind = NonFiniteOf(exact);
    if (shownKind != NonFinite::None || storedKind != NonFinite::None)
        return shownKind == storedKind;
    double shown = 0, value = 0;
    if (!ParseDouble(driver, shown) || !ParseDouble(exact, value))
        return false;
    if (shown == value)
        return true;
    std::ostringstream rounded;
    rounded.imbue(std::locale::classic());
    rounded << std::setprecision(digits) << value;
    double again = 0;
    return ParseDouble(rounded.str(), again) && again == shown;
}

/* Days from 1970-01-01 to the Gregorian date y-m-d. */
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

/* The Gregorian date of day `days` from 1970-01-01. */
void CivilFromDays(long long days, long long &y, unsigned &m, unsigned &d)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

/* A stored date (days since 1899-12-30, the time of day as the fraction's
   size, whatever the sign) in seconds from 1970-01-01; false when it is no
   date a file can hold. */
bool StoredDateSeconds(const std::string &days, long long &seconds)
{
    double value = 0;
    if (!ParseDouble(days, value) || !std::isfinite(value) || std::fabs(value) > 1e7)
        return false;
    const double whole = std::trunc(value);
    seconds = (static_cast<long long>(whole) + DaysFromCivil(1899, 12, 30)) * 86400 +
              std::llround(std::fabs(value - whole) * 86400.0);
    return true;
}

/* True when the driver's "YYYY-MM-DD HH:MM:SS" is the stored date `days`, to the second. */
bool SameDate(const std::string &driver, const std::string &days)
{
    long long stored = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char rest = 0;
    if (!StoredDateSeconds(days, stored) ||
        std::sscanf(driver.c_str(), "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &rest) != 6)
        return false;
    const long long shown = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                            hour * 3600 + minute * 60 + second;
    return stored == shown;
}

/* What the driver delivers for a date outside the days it converts (0 to
   1,000,000 from 1899-12-30): a zeroed calendar date. */
const char *const kDriverNoDate = "1900-01-00 00:00:00";

/* True when `days` is a date the driver cannot deliver. */
bool OutsideDriverDates(const std::string &days)
{
    double value = 0;
    return ParseDouble(days, value) && (value < 0.0 || value > 1e6);
}

/* True when the driver's identifier is `guid`, braces and letter case aside. */
bool SameGuid(const std::string &driver, std::string_view guid)
{
    std::string bare;
    for (const char c : driver) {
        if (c != '{' && c != '}')
            bare += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return bare == guid;
}

/* True when the driver's text is `second`, a value of `kind` other than text. */
bool SameValue(int kind, std::string_view shown, std::string_view second)
{
    if (kind == CFC_VALUE_OLE)
        return true; // the driver delivers none
    if (kind == CFC_VALUE_BINARY) // the driver's text of bytes ends at the first 0 byte
        return second.substr(0, second.find('\0')) == shown;
    const std::string driver(shown), exact(second);
    if (driver.empty() || exact.empty())
        return driver.empty() && exact.empty();
    std::string a, b;
    switch (kind) {
    case CFC_VALUE_INTEGER:
    case CFC_VALUE_MONEY:
    case CFC_VALUE_DECIMAL:
        return CanonicalDecimal(driver, a) && CanonicalDecimal(exact, b) && a == b;
    case CFC_VALUE_SINGLE:
        return SameReal(driver, exact, 8);
    case CFC_VALUE_REAL:
        return SameReal(driver, exact, 16);
    case CFC_VALUE_DATE:
        return SameDate(driver, exact);
    default:
        return SameGuid(driver, second);
    }
}

} // namespace

std::string StoredDateText(std::string_view days)
{
    long long seconds = 0;
    if (!StoredDateSeconds(std::string(days), seconds))
        return std::string(days);
    const long long day = (seconds >= 0 ? seconds : seconds - 86399) / 86400, time = seconds - day * 86400;
    long long year = 0;
    unsigned month = 0, date = 0;
    CivilFromDays(day, year, month, date);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", year, month, date,
                  static_cast<unsigned>(time / 3600), static_cast<unsigned>(time / 60 % 60), static_cast<unsigned>(time % 60));
    return text;
}

std::string DifferenceText(int kind, const std::string &driver, std::string_view second, long long row,
                           const std::string &column)
{
    const std::string where = "The two readers of the v1 data file differ in row " + std::to_string(row + 1) +
                              " (in the table's order), column \"" + column + "\": ";
    if (kind != CFC_VALUE_TEXT)
        return where + "the driver delivered \"" + driver + "\", the second reader read \"" +
               (kind == CFC_VALUE_DATE ? StoredDateText(second) : std::string(second)) +
               "\". Was the file changed while it was read?";
    bool unmapped = false;
    const std::string converted = Utf8ToWindows1252(second, unmapped);
    const std::size_t differ =
        std::mismatch(driver.begin(), driver.begin() + static_cast<std::ptrdiff_t>(std::min(driver.size(), converted.size())),
                      converted.begin())
            .first -
        driver.begin();
    return where + "the driver delivered " + std::to_string(driver.size()) + " bytes, the second reader " +
           std::to_string(converted.size()) + " bytes; they first differ at byte " + std::to_string(differ + 1) +
           ". Was the file changed while it was read?";
}

ValueCheck CheckValue(int kind, std::string_view driver, std::string_view second, std::string &whole)
{
    ValueCheck check;
    if (kind == CFC_VALUE_DATE && driver == kDriverNoDate && OutsideDriverDates(std::string(second))) {
        check.driverCannot = true;
        return check;
    }
    if (kind != CFC_VALUE_TEXT) {
        check.same = SameValue(kind, driver, second);
        check.different = !check.same;
        return check;
    }
    // A stored U+0000 (in UTF-8 the only 0 byte) ends the value for the driver,
    // and the rest cannot be stored either.
    const std::size_t nul = second.find('\0');
    bool unmapped = false;
    std::string converted = Utf8ToWindows1252(second.substr(0, nul), unmapped);
    if (converted == driver) {
        check.same = true;
    } else if (driver.size() >= kDriverValueLimit && converted.size() > driver.size() &&
               converted.compare(0, driver.size(), driver) == 0) {
        check.readWhole = true;
        whole = std::move(converted);
    } else {
        check.different = true;
    }
    check.changed = !check.different && unmapped;
    check.endedAtNul = !check.different && nul != std::string_view::npos;
    return check;
}

RowComparison CompareDriverRow(const SecondReader &second, std::size_t row, const std::string_view *driver,
                               const std::function<void(std::uint32_t, const ValueCheck &, std::string &)> &noteValue)
{
    RowComparison comparison;
    // A row of a v1 table fits on the stack; only a wider table takes room.
    std::string_view few[16];
    std::vector<std::string_view> many;
    std::string_view *values = second.Columns() <= 16 ? few : (many.resize(second.Columns()), many.data());
    second.RowValues(row, values, second.Columns());
    for (std::uint32_t c = 0; c < second.Columns(); ++c) {
        std::string whole;
        const ValueCheck check = CheckValue(second.Kind(c), driver[c], values[c], whole);
        if (check.driverCannot && comparison.undelivered++ == 0)
            comparison.firstUndelivered = static_cast<int>(c);
        if (check.different) {
            comparison.difference = DifferenceText(second.Kind(c), std::string(driver[c]), values[c],
                                                   static_cast<long long>(row), second.ColumnName(c));
            break;
        }
        if (noteValue)
            noteValue(c, check, whole);
    }
    return comparison;
}
