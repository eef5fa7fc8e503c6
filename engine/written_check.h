/*
** The check of a written v2 data file before it is put in place: the engine's
** own integrity check, and its Recordings read back and compared with the
** values meant. A fault of the write path (a value bound wrong, a column
** mixed up, a row lost) fails the file instead of being published.
**
** The comparison is by digest: one over the values as they were bound, one
** over the values read back, each a count of rows and a sum of row hashes (so
** the order the engine keeps the rows in does not matter). A value is hashed
** as the engine stores it: text as its bytes; in the INTEGER columns (Volume,
** RecID) text that reads as a number as that number, as the engine's column
** affinity converts it.
**
** Usage:
**     RecordingsDigest meant(recIdFromSource);
**     ... after each insert the engine accepted: meant.Add(values) ...
**     ... the file committed, closed and synced ...
**     const std::string why = CheckWrittenFile(path, meant);   // empty: as meant
*/
#pragma once

#include "sqlite_binding.h"

#include <cstdint>
#include <string>
#include <string_view>

/* The Recordings columns in table order: Title, Volume, Year, Stars, Genre,
   Media, Location, Plot, Length, VolTitle, Notes, Type, RecID. */
constexpr int kRecordingsColumns = 13;

class RecordingsDigest {
public:
    /* `recIdFromSource`: RecID is bound and compared; without it the engine
       numbers the rows, and RecID is not compared. */
    explicit RecordingsDigest(bool recIdFromSource) : recIdFromSource_(recIdFromSource) {}

    /* Adds one row: the values of the 13 columns as bound (a view without data: NULL). */
    void Add(const std::string_view *values);

    bool RecIdFromSource() const { return recIdFromSource_; }
    long long Rows() const { return rows_; }
    bool operator==(const RecordingsDigest &other) const { return rows_ == other.rows_ && sum_ == other.sum_; }

private:
    bool recIdFromSource_;
    long long rows_ = 0;    /* rows added */
    std::uint64_t sum_ = 0; /* the sum of their hashes */
};

/*
** Reads the closed v2 data file at `path` back through a new read-only
** connection of its own (what it reads comes from the file, not from the cache
** of the connection that wrote it): the engine's integrity check, the schema
** and the VerInfo row a v2 data file has, and its Recordings against the
** digest `meant`. Empty when all are as written; else why not, in words
** ("The new file as read back from the disk differs from what was written: ...").
*/
std::string CheckWrittenFile(const std::string &path, const RecordingsDigest &meant);
