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
constexpr std::size_t kBufferSize = 64 * 1024;
}

bool CsvLineReader::Open(const std::string &path)
{
    Close();
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat info;
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    length_ = static_cast<std::uint64_t>(info.st_size);
    buffer_.resize(kBufferSize);
    return true;
}

void CsvLineReader::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    begin_ = end_ = 0;
    position_ = length_ = 0;
    failed_ = false;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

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
        if (got < 0)
            failed_ = true;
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
        line.append(start, n);
        begin_ += n;
        position_ += n;
        if (n < available) {
            const char terminator = buffer_[begin_];
            ++begin_;
            ++position_;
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
    return line.compare(0, 7, "\"Title\"") == 0 || line.compare(0, 13, "\"Video Title\"") == 0;
}

bool OnlySpaces(const std::string &text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

V1Record SplitCsvLine(const std::string &line)
{
    static const char kSeparator[] = "\",\"";
    std::string fields[8];
    // The first character is the opening quote of field 1, whatever it is.
    std::string rest = line.empty() ? std::string() : line.substr(1);
    std::size_t start = 0;
    int count = 0;
    for (std::size_t p; count < 8 && (p = rest.find(kSeparator, start)) != std::string::npos; start = p + 3)
        fields[count++] = QuoteRule(rest.substr(start, p - start));
    if (count < 7) {
        if (!rest.empty() && rest.back() != '"') {
            std::size_t lastQuote = rest.find_last_of('"');
            if (lastQuote != std::string::npos)
                rest.resize(lastQuote + 1);
        }
        // Everything up to the last character, which is normally the closing quote.
        if (!rest.empty() && start < rest.size() - 1)
            fields[count] = QuoteRule(rest.substr(start, rest.size() - 1 - start));
    }
    V1Record record;
    for (int i = 0; i < 6; ++i)
        record[i] = std::move(fields[i]);
    record[kPlot] = OnlySpaces(fields[6]) ? std::string() : std::move(fields[6]);
    return record;
}
