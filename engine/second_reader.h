/*
** The second reader of a v1 data file: this project's own reader of the
** Access format reads a table in a child process (cfconvert-mdb-reader) while
** the ODBC driver reads it in this one, and every value the driver delivered
** is checked against it. The second reader hands over text whole and in
** Unicode, so a value the driver cut at 16,383 bytes can be stored whole, and
** characters the driver turned into "?" (no Windows-1252 form) can be
** reported; numbers, dates and the like are compared as values.
**
** Usage:
**     SecondReader second;
**     if (!second.Start(path)) fail(second.Error());
**     ... the driver reads the file ...
**     if (!second.Finish()) fail(second.Error());
**     ValueCheck check = CheckValue(second.Kind(column), driverValue, second.Value(row, column), whole);
*/
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/* The reader program: $CFC_MDB_READER when set (tests, and installations that
   keep it elsewhere), else the build's reader folder beside the running
   program's folder (<prefix>/libexec/cfconvert/cfconvert-mdb-reader). */
std::string SecondReaderProgram();

class SecondReader {
public:
    SecondReader() = default;
    SecondReader(const SecondReader &) = delete;
    SecondReader &operator=(const SecondReader &) = delete;
    ~SecondReader();

    /* Starts the reader on table `table` of `mdbPath` in the background (an
       empty `table`: the names of the user tables, each table read whole and
       checked). False with Error() when it cannot be started. */
    bool Start(const std::string &mdbPath, const std::string &table = "Recordings");

    /* Waits for the reader (two minutes at the most, signals or not) and takes
       its values; `keepWaiting`, when given, is asked about every 100 ms,
       once the wait has lasted a moment, whether to go on waiting. False with Error() when it failed, crashed,
       did not finish, the wait was given up, it found the file damaged, or it
       wrote something malformed. */
    bool Finish(const std::function<bool()> &keepWaiting = nullptr);

    /* Without waiting: true once the reader has ended and found the file
       damaged (Finish then returns at once, with the same outcome). */
    bool EndedWithDamage();

    std::size_t Rows() const { return rows_.size(); }
    /* The rows the table's definition declares; a stale count (some writers
       leave one) differs from Rows() in a sound file. */
    std::uint64_t DeclaredRows() const { return declaredRows_; }
    std::uint32_t Columns() const { return static_cast<std::uint32_t>(kinds_.size()); }
    /* The kind of a column's values (CFC_VALUE_* of second_reader_format.h), and its name. */
    int Kind(std::uint32_t column) const { return kinds_.at(column); }
    const std::string &ColumnName(std::uint32_t column) const { return names_.at(column); }
    /* The value of a row, in table order, and a column (0-based), in the form
       its kind says (text in UTF-8). */
    std::string_view Value(std::size_t row, std::uint32_t column) const;
    /* The values of columns 0 to `count` - 1 of a row, in one pass, into
       `values` (as Value gives each). */
    void RowValues(std::size_t row, std::string_view *values, std::uint32_t count) const;

    const std::string &Error() const { return error_; }
    /* True when Finish failed because the reader found the file damaged. */
    bool FoundDamage() const { return damaged_; }

private:
    void stop();
    /* The steps of Finish: the reader's end and exit status, its output in
       memory, and the output's rows and closing record. Each sets error_. */
    bool waitForEnd(const std::function<bool()> &keepWaiting);
    bool takeStatus(int status);
    /* Takes the output of a reader that `ended` well; false (all given up) otherwise. */
    bool takeOutput(bool ended);
    bool mapOutput();
    bool parseOutput();

    pid_t child_ = -1;                /* the running reader */
    int output_ = -1;                 /* its standard output: an in-memory file */
    int diagnostics_ = -1;            /* its standard error: an in-memory file */
    const char *mapped_ = nullptr;    /* the output, mapped after the reader ended */
    std::size_t mappedSize_ = 0;
    std::vector<int> kinds_;          /* each column's kind of values */
    std::vector<std::string> names_;  /* each column's name */
    std::vector<std::size_t> rows_;   /* offset of each row's first value in the output */
    std::uint64_t declaredRows_ = 0;  /* the rows the table's definition declares */
    std::string table_;               /* what the reader reads, for messages */
    unsigned cpuSeconds_ = 0;         /* its CPU limit, for the words */
    std::string error_;
    bool damaged_ = false;            /* error_ is damage the reader found */
    bool taken_ = false;              /* the reader's end and output are taken: Finish has its outcome */
};

/* What a value the driver delivered is, checked against the second reader's. */
struct ValueCheck {
    bool same = false;      /* the same text (or as `readWhole`/`changed` say) */
    bool readWhole = false; /* the driver's is the cut beginning of the whole value */
    bool changed = false;   /* characters without a Windows-1252 form came as "?" */
    bool endedAtNul = false; /* a stored U+0000 ended the value: the driver's stops there */
    bool different = false; /* any other difference: one reader is wrong */
    bool driverCannot = false; /* a date outside the driver's days: it delivers a zeroed date instead */
};

/*
** Checks `driver` (the driver's text; Windows-1252 bytes for text) against
** `second`, a value of `kind` (CFC_VALUE_*). Text is compared byte for byte:
** `whole` receives the second reader's value in Windows-1252 ("?" for
** characters without a form there) when readWhole. Other kinds are compared
** as values, exactly: whole numbers, Currency and Decimal as decimal text; a
** Single or Double as the driver prints it (8 and 16 significant digits); a
** date to the second; binary bytes up to the first 0 byte (where the
** driver's text ends). OLE values are not compared (the driver delivers none).
*/
ValueCheck CheckValue(int kind, std::string_view driver, std::string_view second, std::string &whole);

/* A stored date (days since 1899-12-30, as the second reader gives it) as
   "YYYY-MM-DD HH:MM:SS"; the text as it is when it is no date. */
std::string StoredDateText(std::string_view days);

/*
** Says where and how the driver's value `driver` differs from the second
** reader's `second` (of `kind`): row `row` (0-based, in the table's order) of
** column `column`.
*/
std::string DifferenceText(int kind, const std::string &driver, std::string_view second, long long row,
                           const std::string &column);

/* What a row of the driver's says against the second reader's. */
struct RowComparison {
    std::string difference;   /* where the first value that differs differs (DifferenceText); empty: none */
    int undelivered = 0;      /* values up to it the driver cannot deliver (dates outside its days) */
    int firstUndelivered = -1; /* the column of the first of them; -1: none */
};

/*
** Compares the driver's values of row `row` (0-based, in the table's order;
** `driver` holds one a column of the second reader's, as the driver's text
** gives them) with the second reader's, column by column up to the first
** difference. `noteValue`, when given, hears of every value checked (its
** column, the check, and the whole value when the driver's was cut). The one
** comparison of a conversion and of a check: each decides what a date the
** driver cannot deliver means.
*/
RowComparison CompareDriverRow(const SecondReader &second, std::size_t row, const std::string_view *driver,
                               const std::function<void(std::uint32_t, const ValueCheck &, std::string &)> &noteValue =
                                   nullptr);

