/*
** The check of a v1 data file. See mdb_check.h.
*/
#include "mdb_check.h"

#include "mdb_source.h"
#include "odbc_source.h"
#include "second_reader.h"
#include "windows1252.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace {

MdbCheck Damaged(const std::string &where)
{
    return {MdbCheck::Damaged, "damaged: " + where};
}

MdbCheck Disagree(const std::string &difference)
{
    return {MdbCheck::Damaged, "the readers disagree: " + difference};
}

MdbCheck Unreadable(const std::string &why)
{
    return {MdbCheck::Unreadable, "cannot be read: " + why};
}

/* What a second reader that failed says: damage, or why it could not read. */
MdbCheck ReaderFailed(const SecondReader &reader)
{
    const std::string prefix = "The v1 data file is damaged: ";
    if (reader.FoundDamage())
        return Damaged(reader.Error().substr(reader.Error().rfind(prefix, 0) == 0 ? prefix.size() : 0));
    return Unreadable(reader.Error());
}

/*
** Reads table `name` through the driver (`odbc`, connected already) and through the
** second reader, and compares them value by value. Sound when they agree.
** `waitForReader` is asked while the reader is still reading.
*/
MdbCheck CheckTable(OdbcConnection &odbc, const std::string &path, const std::string &name,
                    const std::function<bool()> &waitForReader)
{
    bool unmapped = false;
    const std::string sqlName = Utf8ToWindows1252(name, unmapped);
    if (unmapped || name.find(']') != std::string::npos)
        return Unreadable("the name of its table \"" + name + "\" cannot stand in a query.");
    SecondReader reader;
    if (!reader.Start(path, name))
        return Unreadable(reader.Error());
    const bool queried = odbc.Query("SELECT * FROM [" + sqlName + "];");
    if (!reader.Finish(waitForReader))
        return ReaderFailed(reader);
    if (!queried)
        return Unreadable("the driver cannot read its table \"" + name + "\": " + odbc.LastError());
    if (odbc.ColumnCount() != static_cast<int>(reader.Columns()))
        return Disagree("table \"" + name + "\" has " + std::to_string(odbc.ColumnCount()) + " columns for the driver, " +
                        std::to_string(reader.Columns()) + " for the second reader.");
    long long row = 0;
    long long undelivered = 0; // dates the driver cannot deliver, and the first of them
    std::string firstUndelivered;
    std::vector<std::string> texts(reader.Columns());
    std::vector<std::string_view> driver(reader.Columns());
    while (odbc.NextRow()) {
        if (static_cast<std::size_t>(row) < reader.Rows()) {
            for (std::uint32_t c = 0; c < reader.Columns(); ++c)
                driver[c] = texts[c] = odbc.ColumnText(static_cast<int>(c));
            const RowComparison comparison = CompareDriverRow(reader, static_cast<std::size_t>(row), driver.data());
            const int c = comparison.firstUndelivered;
            if (c >= 0 && undelivered == 0)
                firstUndelivered = "first at row " + std::to_string(row + 1) + ", column \"" +
                                   reader.ColumnName(static_cast<std::uint32_t>(c)) + "\", stored as " +
                                   StoredDateText(reader.Value(static_cast<std::size_t>(row), static_cast<std::uint32_t>(c)));
            undelivered += comparison.undelivered;
            if (!comparison.difference.empty())
                return Disagree("in table \"" + name + "\": " + comparison.difference);
        }
        ++row;
    }
    // A read that failed is damage the driver found, said or not (a conversion
    // fails such a file as read in part).
    std::string said = odbc.DriverMessages();
    std::replace(said.begin(), said.end(), '\n', ' ');
    while (!said.empty() && (said.back() == ' ' || said.back() == '\r'))
        said.pop_back();
    if (odbc.ReadFailed())
        return Damaged("the driver could not read table \"" + name + "\" completely" +
                       (said.empty() ? "." : ": " + said));
    if (static_cast<std::size_t>(row) != reader.Rows())
        return Disagree("table \"" + name + "\" has " + std::to_string(row) + " rows for the driver, " +
                        std::to_string(reader.Rows()) + " for the second reader.");
    // Notes on a sound table: a row count its definition declares that is
    // stale (some writers leave one; the rows read are what counts), and
    // values the driver cannot deliver.
    std::string notes;
    if (reader.DeclaredRows() != reader.Rows())
        notes = "table \"" + name + "\" declares " + std::to_string(reader.DeclaredRows()) + " rows, and " +
                std::to_string(reader.Rows()) + " were read";
    if (undelivered > 0)
        notes += (notes.empty() ? "" : "; ") + std::string("the driver cannot deliver ") + std::to_string(undelivered) +
                 " value" + (undelivered == 1 ? "" : "s") + " of table \"" + name +
                 "\": dates outside the ones it converts (1899-12-30 to 4637-11-26), " + firstUndelivered;
    return {MdbCheck::Sound, notes.empty() ? "sound" : notes};
}

} // namespace

namespace {

/* CheckMdbFile; memory run out is thrown. */
MdbCheck CheckOrThrow(const std::string &path, const std::string &password, ConversionHost &host)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || access(path.c_str(), R_OK) != 0)
        return Unreadable(std::string(std::strerror(errno)) + ".");
    if (!S_ISREG(info.st_mode))
        return Unreadable("It is not a regular file.");
    const std::string notAccess = NotAnAccessFile(path);
    if (!notAccess.empty())
        return Unreadable(notAccess);
    if (InAceFormat(path))
        return {MdbCheck::Unreadable, "outside the v1 formats: it is an Access 2007 (or later) file; v1 data files "
                                      "are Access 97 and Access 2000 files."};
    // A wait for the reader is said, and given up on a stop, as in a conversion.
    const auto waitForReader = [&] {
        return host.KeepWaiting(WaitKind::SecondReader, "Waiting for the second reader to finish reading " + path + "...");
    };
    // Every table read whole and checked, and their names.
    SecondReader tables;
    if (!tables.Start(path, std::string()) || !tables.Finish(waitForReader))
        return ReaderFailed(tables);
    // A stop asked for ends the driver's process at once.
    OdbcConnection odbc;
    const OdbcStopCheckScope stopCheck(odbc, [&host] { return host.StopRequested(); });
    MdbSourceLock lock;
    std::string why;
    if (!OpenMdbSource(path, password, lock, odbc, host, why))
        return Unreadable(why.empty() ? "the ODBC driver cannot open it." : why);
    std::string notes; // of a sound file: values the driver cannot deliver
    for (std::size_t t = 0; t < tables.Rows(); ++t) {
        const MdbCheck table = CheckTable(odbc, path, std::string(tables.Value(t, 0)), waitForReader);
        if (table.outcome != MdbCheck::Sound)
            return table;
        if (table.words != "sound")
            notes += "; " + table.words;
    }
    return {MdbCheck::Sound, "sound" + notes};
}

} // namespace

MdbCheck CheckMdbFile(const std::string &path, const std::string &password, ConversionHost &host)
{
    try {
        return CheckOrThrow(path, password, host);
    } catch (const std::bad_alloc &) {
        // What the check held (the driver's process and rows among it) is
        // given up by now: the next file has its room.
        return {MdbCheck::Unreadable, "cannot be read: memory ran out while it was checked."};
    }
}
