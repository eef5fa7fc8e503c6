// v1 data files made to hurt the ODBC driver (properties without end, memory
// exhausted, one memo chain under thousands of rows, 65,535 columns): each fails within its
// bound, said in words, and the run goes on with the next file. The driver
// runs in a process of its own; the second reader's verdict ends it early.
#include "jet3_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

class HostileMdb : public BatchTest {
protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        CopyFile(Fixture("catalog.mdb"), work / "z_sound.mdb");
    }

    /* Runs the batch program with `arguments` (the hostile file) and then the sound file; the seconds it took. */
    double RunTimed(const std::string &arguments, BatchOutcome &outcome, const std::string &shellPrefix = "")
    {
        const auto start = std::chrono::steady_clock::now();
        outcome = Run("--suffix=yes --overwrite=yes " + arguments + " z_sound.mdb", shellPrefix);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    /* The run failed `name` (its log line and no v2 file) and converted the sound file after it. */
    void ExpectFailedAndRunWentOn(const BatchOutcome &run, const std::string &name)
    {
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string log = ReadFile(work / "Convert.log");
        EXPECT_NE(log.find("--- PROBLEM ENCOUNTERED: " + (work / name)), std::string::npos) << log;
        EXPECT_NE(log.find("--- Converted filename: " + (work / "z_sound.mdb")), std::string::npos) << log;
        EXPECT_NE(log.find("*** Procedure Finished"), std::string::npos) << log;
        EXPECT_FALSE(std::filesystem::exists(work / ("Data/" + name.substr(0, name.size() - 3) + "cdb")));
        for (const auto &entry : std::filesystem::directory_iterator(work / "Data"))
            EXPECT_EQ(entry.path().filename().string().rfind(".cfconvert-", 0), std::string::npos) << entry.path();
    }
};

std::vector<Jet3Row> SomeRows(int count, const std::string &plot)
{
    std::vector<Jet3Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({{"Title " + std::to_string(i), "A. Star", "Drama", "VHS", "1", "Shelf", plot}, i + 1});
    return rows;
}

/* 6,000 rows whose Plot all name one chain of a million bytes: the driver
   reads the chain again for every row (minutes), the second reader refuses
   the file at its second row. */
std::string SharedChainFile()
{
    std::vector<Jet3Row> rows = SomeRows(6000, "short");
    rows[0].values[6] = std::string(1000000, 'p');
    Jet3Damage damage;
    damage.plotsShareOneChain = true;
    return Jet3V1File(rows, damage);
}

TEST_F(HostileMdb, TheSecondReadersVerdictEndsTheDriverAtOnce)
{
    WriteFile(work / "shared.mdb", SharedChainFile());
    BatchOutcome run;
    const double seconds = RunTimed("shared.mdb", run, "CFC_DRIVER_SECONDS=60");
    EXPECT_LT(seconds, 20.0) << "the driver read on after the verdict";
    ExpectFailedAndRunWentOn(run, "shared.mdb");
    EXPECT_NE(run.err.find("of a memo of column \"Plot\", is used a second time."), std::string::npos) << run.err;
}

TEST_F(HostileMdb, ADriverOutOfTimeFailsTheFileInWords)
{
    // Without the second reader nothing ends the driver early but its limit.
    WriteFile(work / "shared.mdb", SharedChainFile());
    BatchOutcome run;
    const double seconds = RunTimed("--no-verify shared.mdb", run, "CFC_DRIVER_SECONDS=2");
    EXPECT_LT(seconds, 20.0);
    ExpectFailedAndRunWentOn(run, "shared.mdb");
    EXPECT_NE(run.err.find("The ODBC driver stopped after 2 s without finishing reading the v1 data file."),
              std::string::npos)
        << run.err;
}

/* The driver's words when its limits end it: memory or, where no memory limit
   is set (under AddressSanitizer), time. */
bool DriverEndedByItsLimits(const std::string &said)
{
    return said.find("The ODBC driver ran out of memory while it read the v1 data file.") != std::string::npos ||
           said.find("The ODBC driver stopped after 2 s without finishing reading the v1 data file.") != std::string::npos;
}

TEST_F(HostileMdb, ADriverThatNeverEndsItsConnectFailsTheFile)
{
    // The catalogue's properties of Recordings hold a block of length 0: the
    // driver steps over it by its length while it connects, forever, taking
    // memory as it goes. The second reader finds nothing wrong with the table.
    Jet3Damage damage;
    damage.endlessProperties = true;
    WriteFile(work / "endless.mdb", Jet3V1File(SomeRows(3, "short"), damage));
    BatchOutcome run;
    const double seconds = RunTimed("endless.mdb", run, "CFC_DRIVER_SECONDS=2");
    EXPECT_LT(seconds, 20.0);
    ExpectFailedAndRunWentOn(run, "endless.mdb");
    EXPECT_TRUE(DriverEndedByItsLimits(run.err)) << run.err;
}

TEST_F(HostileMdb, ATableOf65535ColumnsIsRefusedAtOnce)
{
    // 1.6 MB of definition: the driver would take gigabytes and minutes on it.
    Jet3Damage damage;
    damage.extraColumns = 65535 - 8;
    WriteFile(work / "wide.mdb", Jet3V1File({}, damage));
    const char *const refused = "the definition of the table on page 4 declares 65535 columns; a table holds 255 at most.";
    BatchOutcome run;
    EXPECT_LT(RunTimed("wide.mdb", run, "CFC_DRIVER_SECONDS=2"), 20.0);
    ExpectFailedAndRunWentOn(run, "wide.mdb");
    EXPECT_NE(run.err.find(std::string("The v1 data file is damaged: ") + refused), std::string::npos) << run.err;
    // Without the second reader, the driver's limits end it.
    EXPECT_LT(RunTimed("--no-verify wide.mdb", run, "CFC_DRIVER_SECONDS=2"), 20.0);
    ExpectFailedAndRunWentOn(run, "wide.mdb");
    EXPECT_TRUE(DriverEndedByItsLimits(run.err)) << run.err;
    run = Run("--check wide.mdb");
    EXPECT_EQ(run.status, 1); // damaged, not unreadable
    EXPECT_NE(run.out.find(std::string("wide.mdb: damaged: ") + refused), std::string::npos) << run.out;
}

TEST_F(HostileMdb, ValuesThatCostNothingToStoreAreRefusedAsImplausible)
{
    // 255 columns, and rows that hold only RecID: every other value is a
    // NULL the row leaves out, and each is handed over with its length.
    std::vector<Jet3Row> rows;
    for (int i = 0; i < 40000; ++i)
        rows.push_back({{}, i + 1});
    Jet3Damage damage;
    damage.extraColumns = 255 - 8;
    WriteFile(work / "sparse.mdb", Jet3V1File(rows, damage));
    const BatchOutcome check = Run("--check sparse.mdb");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("the values of its table on page 4 come to more than 28049408 bytes, 16 times the "
                             "data the file holds and 16 MiB: more than a sound file of its size holds."),
              std::string::npos)
        << check.out;
}

TEST_F(HostileMdb, AStopEndsTheDriverAtOnce)
{
    WriteFile(work / "shared.mdb", SharedChainFile());
    BatchOutcome run;
    // SIGTERM half a second in, while the driver reads the chain over and over.
    const double seconds = RunTimed("--no-verify shared.mdb", run, "CFC_DRIVER_SECONDS=60 timeout -s TERM 0.5");
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(run.status, 124) << run.err; // timeout's word that it sent the signal
    const std::string log = ReadFile(work / "Convert.log");
    EXPECT_NE(log.find("--- NOT CONVERTED: " + (work / "shared.mdb") + " [Interrupted]"), std::string::npos) << log;
    EXPECT_NE(log.find("*** Procedure Finished"), std::string::npos) << log;
}

TEST_F(HostileMdb, ADriverProcessThatCannotStartIsSaidForEachFile)
{
    // An installation without the driver's process: each file is not opened, with the reason.
    CopyFile(Fixture("catalog.mdb"), work / "a.mdb");
    const BatchOutcome run = Run("--suffix=yes a.mdb z_sound.mdb", "CFC_ODBC_READER=/nonexistent/cfconvert-odbc-reader");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("The ODBC driver's process could not be started: /nonexistent/cfconvert-odbc-reader: No "
                           "such file or directory. CFConvert is not installed completely; install it again."),
              std::string::npos)
        << run.err;
    const std::string log = ReadFile(work / "Convert.log");
    for (const char *name : {"a.mdb", "z_sound.mdb"})
        EXPECT_NE(log.find("--- NOT CONVERTED: " + (work / name)), std::string::npos) << log;
    EXPECT_NE(log.find("*** Procedure Finished"), std::string::npos) << log;
}

} // namespace
