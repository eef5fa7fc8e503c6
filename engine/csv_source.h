/*
** Reading a v1 CSV export: a streaming line reader (a line ends at CR LF, a
** lone LF, a lone CR or a NUL byte; no length limit; memory does not grow with
** the file), the header test, and the field splitter that turns one line into
** a v1 record with every apostrophe already doubled.
**
** Usage:
**     CsvLineReader reader;
**     if (!reader.Open(path)) ...;
**     std::string line;
**     reader.ReadLine(line);  if (!IsCsvHeader(line)) ...;
**     while (reader.HasBytesLeft() && reader.ReadLine(line)) { V1Record r = SplitCsvLine(line); ... }
*/
#pragma once

#include "v2_file.h"

#include <ctime>
#include <cstdint>
#include <string>
#include <vector>

class CsvLineReader {
public:
    CsvLineReader() = default;
    CsvLineReader(const CsvLineReader &) = delete;
    CsvLineReader &operator=(const CsvLineReader &) = delete;
    ~CsvLineReader() { Close(); }

    /* Opens a regular file read-only and notes its length. False when it cannot
       be opened or is not a regular file. */
    bool Open(const std::string &path);
    void Close();

    /* True while bytes remain to be read (a read error ends them too). */
    bool HasBytesLeft();

    /* Reads the next line without its terminator into `line`. False at the end
       of the file or on a read error. */
    bool ReadLine(std::string &line);

    /* Bytes consumed so far, terminators included. */
    std::uint64_t Position() const { return position_; }
    /* The file's length when it was opened. */
    std::uint64_t Length() const { return length_; }
    /* True when reading failed (not merely ended). */
    bool Failed() const { return failed_; }

    /* Why Open or reading failed, for the user; empty otherwise. */
    const std::string &Problem() const { return problem_; }

    /* After the last line: true when the reader ended exactly at the length
       the file had when it was opened, and the file's size, modification and
       status-change times are still those of that moment (it did not change
       while read, even by a write that put the modification time back). */
    bool EndedAsOpened() const;

private:
    bool fill();                 /* refills the buffer; false at end or error */

    int fd_ = -1;                /* the open source */
    std::vector<char> buffer_;   /* bytes read ahead */
    std::size_t begin_ = 0;      /* first unread byte in buffer_ */
    std::size_t end_ = 0;        /* one past the last byte read into buffer_ */
    std::uint64_t position_ = 0; /* bytes consumed */
    std::uint64_t length_ = 0;   /* file length at open */
    struct timespec modified_{}; /* modification time at open */
    struct timespec changed_{};  /* status-change time at open: a write with the modification time put back changes it */
    bool failed_ = false;        /* a read error happened */
    std::string problem_;        /* why Open or a read failed */
};

/* True when the line begins with "Title" or "Video Title" in double quotes. */
bool IsCsvHeader(const std::string &line);

/*
** Splits one record line into a v1 record: seven fields between the separator
** `","`, the first character of the line and the last kept character dropped,
** apostrophes doubled; slot 6 emptied when it holds only spaces; slot 7 empty.
*/
V1Record SplitCsvLine(const std::string &line);

/* True when the text holds nothing but spaces (or nothing). */
bool OnlySpaces(const std::string &text);
