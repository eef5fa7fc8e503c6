/*
** csv-statements: writes, as one SQL script, the statements the CSV road runs
** for a v1 CSV export (the two tables, the version row, one transaction of
** Recordings inserts, every suffix question answered Yes), so that the
** benchmark can time the sqlite3 shell running the very same statements.
**
** Usage: csv-statements FILE.TXT > statements.sql
*/
#include "cleanup_rules.h"
#include "conversion_host.h"
#include "csv_source.h"
#include "v2_file.h"

#include <cstdio>
#include <iostream>

namespace {

/* Answers every question Yes and shows nothing. */
class YesHost : public ConversionHost {
public:
    void ShowMessage(MessageKind, const std::string &, const std::string &, MessageIcon) override {}
    bool AskYesNo(QuestionKind, const std::string &, const std::string &, MessageIcon, bool) override { return true; }
    int AvailableCount() const override { return 0; }
    std::string AvailableItem(int) const override { return std::string(); }
    bool AvailableChecked(int) const override { return false; }
    void SetAvailableChecked(int, bool) override {}
    void AddConvertedLine(const std::string &) override {}
    void EnableConvertedList() override {}
    void SetProgress(int) override {}
    void SetStatusText(const std::string &) override {}
};

} // namespace

int main(int argc, char **argv)
{
    CsvLineReader reader;
    std::string line;
    if (argc != 2 || !reader.Open(argv[1]) || !reader.ReadLine(line) || !IsCsvHeader(line)) {
        std::fprintf(stderr, "usage: csv-statements FILE.TXT (a v1 CSV export)\n");
        return 64;
    }
    std::ios::sync_with_stdio(false);
    YesHost host;
    std::cout << kCreateVerInfo << ";\n"
              << kBeginTransaction << ";\n"
              << kInsertVerInfo << ";\n"
              << kCommit << ";\n"
              << kCreateRecordings << ";\n"
              << kBeginTransaction << ";\n";
    while (reader.HasBytesLeft() && reader.ReadLine(line)) {
        V1Record record = SplitCsvLine(line);
        StarSuffixRule(record[kStars], host);
        if (!OnlySpaces(record[kTitle]))
            std::cout << RecordingsInsert(record, RecIdMode::Numbered) << ";\n";
    }
    std::cout << kCommit << ";\n";
    return 0;
}
