/*
** The second reader of a v1 data file: mdbtools' own library reads the
** Recordings table in a child process (cfconvert-mdb-reader) while the ODBC
** driver reads it in this one, and every value the driver delivered is checked
** against it. The second reader hands over values whole and in Unicode, so a
** value the driver cut at 16,383 bytes can be stored whole, and characters the
** driver turned into "?" (no Windows-1252 form) can be reported.
**
** Usage:
**     SecondReader second;
**     if (!second.Start(path)) fail(second.Error());
**     ... the driver reads the file ...
**     if (!second.Finish()) fail(second.Error());
**     ValueCheck check = CheckValue(driverValue, second.Value(row, column), whole);
*/
#pragma once

#include <sys/types.h>

#include <cstdint>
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

    /* Starts the reader on `mdbPath` in the background. False with Error()
       when it cannot be started. */
    bool Start(const std::string &mdbPath);

    /* Waits for the reader (two minutes at the most, signals or not) and takes
       its values. False with Error() when it failed, crashed, did not finish,
       found the file damaged, read fewer rows than the table declares, or
       wrote something malformed. */
    bool Finish();

    std::size_t Rows() const { return rows_.size(); }
    /* The value (UTF-8) of a row, in table order, and a column (0-based). */
    std::string_view Value(std::size_t row, std::uint32_t column) const;

    const std::string &Error() const { return error_; }

private:
    void stop();
    /* The steps of Finish: the reader's end and exit status, its output in
       memory, and the output's rows and closing record. Each sets error_. */
    bool waitForEnd();
    bool mapOutput();
    bool parseOutput();

    pid_t child_ = -1;                /* the running reader */
    int output_ = -1;                 /* its standard output: an in-memory file */
    int diagnostics_ = -1;            /* its standard error: an in-memory file */
    const char *mapped_ = nullptr;    /* the output, mapped after the reader ended */
    std::size_t mappedSize_ = 0;
    std::uint32_t columns_ = 0;
    std::vector<std::size_t> rows_;   /* offset of each row's first value in the output */
    std::string error_;
};

/* What a value the driver delivered is, checked against the second reader's. */
struct ValueCheck {
    bool same = false;      /* the same text (or as `readWhole`/`changed` say) */
    bool readWhole = false; /* the driver's is the cut beginning of the whole value */
    bool changed = false;   /* characters without a Windows-1252 form came as "?" */
    bool endedAtNul = false; /* a stored U+0000 ended the value: the driver's stops there */
    bool different = false; /* any other difference: one reader is wrong */
};

/*
** Checks `driver` (Windows-1252 bytes, as the driver delivered them) against
** `second` (UTF-8). `whole` receives the second reader's value in
** Windows-1252 ("?" for characters without a form there) when readWhole.
*/
ValueCheck CheckValue(const std::string &driver, std::string_view second, std::string &whole);

/* UTF-8 text in Windows-1252; a character without a form there (or a byte
   that is not UTF-8) becomes "?", one outside the basic plane "??" (as the
   driver converts each UTF-16 unit on its own), and sets `unmapped`. */
std::string Utf8ToWindows1252(std::string_view text, bool &unmapped);
