/*
** Reading a v1 CSV export. See csv_source.h.
*/
#include "csv_source.h"

#include "cleanup_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// The size of one read, not a limit on a line: ReadLine joins a longer line from several refills.
constexpr std::size_t kBufferSize = 64 * 1024;
}

bool CsvLineReader::Open(const std::string &path)
{
    // Lets one reader be opened again: the old descriptor, counters and error state go first.
    Close();
    // Not blocking: a FIFO without a writer must not hang the run before the
    // regular-file test below turns it away.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        problem_ = errno == ENOENT ? "It no longer exists." : std::string("It cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat info;
    // O_RDONLY carries no status flags, so F_SETFL with it takes O_NONBLOCK off again and the
    // reads in fill() are ordinary blocking ones.
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd_, F_SETFL, O_RDONLY) != 0) {
        // Close() empties problem_, so the reason has to be set after it, not before.
        Close();
        problem_ = "It is not a regular file.";
        return false;
    }
    length_ = static_cast<std::uint64_t>(info.st_size);
    modified_ = info.st_mtim;
    changed_ = info.st_ctim;
    buffer_.resize(kBufferSize);
    return true;
}

bool CsvLineReader::EndedAsOpened() const
{
    struct stat info;
    // fstat asks the open descriptor, not the path, so the answer concerns the file that was read
    // even if the path now names another.
    return fd_ >= 0 && position_ == length_ && fstat(fd_, &info) == 0 &&
           static_cast<std::uint64_t>(info.st_size) == length_ && info.st_mtim.tv_sec == modified_.tv_sec &&
           info.st_mtim.tv_nsec == modified_.tv_nsec && info.st_ctim.tv_sec == changed_.tv_sec &&
           info.st_ctim.tv_nsec == changed_.tv_nsec;
}

void CsvLineReader::Close()
{
    // The destructor and Open() also call this on a reader that holds no file, hence the test.
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    begin_ = end_ = 0;
    position_ = length_ = 0;
    failed_ = false;
    problem_.clear();
    buffer_.clear();
    buffer_.shrink_to_fit();
}

// Overwrites the buffer from its start, so call it only when begin_ has reached end_; unread bytes
// would be lost.
bool CsvLineReader::fill()
{
    if (fd_ < 0 || failed_)
        return false;
    for (;;) {
        ssize_t got = read(fd_, buffer_.data(), buffer_.size());
        if (got > 0) {
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes is the end of the file: it returns false too, but leaves failed_
        // unset, which is how callers tell the two apart.
        if (got < 0) {
            failed_ = true;
            problem_ = std::string("It could not be read: ") + std::strerror(errno);
        }
        return false;
    }
}

bool CsvLineReader::HasBytesLeft()
{
    return begin_ < end_ || fill();
}

bool CsvLineReader::ReadLine(std::string &line)
{
    line.clear();
    if (!HasBytesLeft())
        return false;
    for (;;) {
        const char *start = buffer_.data() + begin_;
        std::size_t available = end_ - begin_;
        std::size_t n = 0;
        while (n < available && start[n] != '\n' && start[n] != '\r' && start[n] != '\0')
            ++n;
        // Copied out before fill() can overwrite the buffer; the next pass appends the rest of the
        // line.
        line.append(start, n);
        begin_ += n;
        position_ += n;
        if (n < available) {
            const char terminator = buffer_[begin_];
            ++begin_;
            ++position_;
            // HasBytesLeft() may refill the buffer here, so a CR LF split between two reads still
            // counts as one line end. Without it the LF would come back as an extra empty line.
            if (terminator == '\r' && HasBytesLeft() && buffer_[begin_] == '\n') {
                ++begin_;
                ++position_;
            }
            return true;
        }
        if (!fill())
            return !failed_; // the last line may end at the end of the file
    }
}

bool IsCsvHeader(const std::string &line)
{
    // compare() clamps the length to what the line has, so a shorter or empty line is simply
    // unequal.
    return line.compare(0, 7, "\"Title\"") == 0 || line.compare(0, 13, "\"Video Title\"") == 0;
}

bool OnlySpaces(const std::string &text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

V1Record SplitCsvLine(const std::string &line)
{
    static const char kSeparator[] = "\",\"";
    V1Record record;
    std::string plot;
    // Fields 0 to 5 go to slots 0 to 5, field 6 is the plot, field 7 is dropped.
    auto store = [&](int field, std::size_t from, std::size_t to) {
        std::string value = QuoteRule(line.substr(from, to - from));
        if (field < 6)
            record[field] = std::move(value);
        else if (field == 6)
            plot = std::move(value);
    };
    // The first character is the opening quote of field 1, whatever it is.
    std::size_t start = line.empty() ? 0 : 1;
    int count = 0;
    // For the line "A","B" the separator is found at 2, field 0 is A and start moves to 5; the
    // last field, B, has no separator after it and is left to the block below.
    for (std::size_t p; count < 8 && (p = line.find(kSeparator, start, 3)) != std::string::npos; start = p + 3)
        store(count++, start, p);
    // With seven or more separators, slots and plot are already filled, and whatever follows is
    // ignored.
    if (count < 7) {
        // In the line "A","B"x the last quote is at 6, so end becomes 7 and the stray x is left
        // out of B. The test end >= 1 keeps end - 1 from wrapping on an empty line, and an empty
        // last field is not stored, which leaves its slot empty.
        std::size_t end = line.size(); // one past the last kept character
        if (end > 1 && line.back() != '"') {
            std::size_t lastQuote = line.find_last_of('"');
            if (lastQuote != std::string::npos && lastQuote >= 1)
                end = lastQuote + 1;
        }
        // Everything up to the last kept character, which is normally the closing quote.
        if (end >= 1 && start < end - 1)
            store(count, start, end - 1);
    }
    record[kPlot] = OnlySpaces(plot) ? std::string() : std::move(plot);
    return record;
}
