// v1 data files made to hurt the ODBC driver (properties without end, memory
// exhausted, one memo chain under thousands of rows, 65,535 columns): each fails within its
// bound, said in words, and the run goes on with the next file. The driver
// runs in a process of its own; the second reader's verdict ends it early.
#include "helper_process.h"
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
        ExpectNoTemporaryFile(work / "Data");
    }
};

std::vector<Jet3Row> SomeRows(int count, const std::string &plot)
{
    std::vector<Jet3Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({{"Title " + std::to_string(i), "A. Star", "Drama", "VHS", "1", "Shelf", plot}, i + 1});
    return rows;
}

/* 6,000 rows whose Plot all name one chain of 16 million bytes: the driver
   reads the chain again for every row (minutes), the second reader refuses
   the file at its second row. */
std::string SharedChainFile()
{
    std::vector<Jet3Row> rows = SomeRows(6000, "short");
    rows[0].values[6] = std::string(16000000, 'p');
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

TEST_F(HostileMdb, TheDriversProcessDeliversNoMoreThanTheFileHolds)
{
    // A driver's process that announces a value of 1.5 GB, or sends rows
    // without end: the program takes no more than a file of its size can
    // hold, says so, and goes on; also without the second reader.
    CopyFile(Fixture("catalog.mdb"), work / "a.mdb");
    for (const char *mode : {"huge-value", "endless-rows"}) {
        SCOPED_TRACE(mode);
        const std::string reader = config / "reader";
        WriteFile(reader, std::string("#!/bin/sh\nexec '") + CFC_FAKE_ODBC_READER + "' " + mode + " '" + (work / "a.mdb") +
                              "' \"$@\"\n");
        std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
        const BatchOutcome run = Run("--suffix=yes --no-verify a.mdb", "CFC_ODBC_READER='" + reader + "'");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("The ODBC driver delivered more than this file can hold."), std::string::npos)
            << run.err;
        const std::string log = ReadFile(work / "Convert.log");
        EXPECT_NE(log.find("--- CAUSE: " + (work / "a.mdb") + " [The ODBC driver delivered more than this file can hold.]"),
                  std::string::npos)
            << log;
        EXPECT_FALSE(std::filesystem::exists(work / "Data/a.cdb"));
    }
}

TEST_F(HostileMdb, AConfigurationChangedUnderTheRunIsSaidAsSuch)
{
    // Another program points the data source at another file after the
    // registration was read back and before the driver connects: the file the
    // driver opened is not the source, verified or not.
    CopyFile(Fixture("catalog.mdb"), work / "a.mdb");
    CopyFile(Fixture("numvolume.mdb"), work / "other.mdb");
    const std::string reader = config / "reader";
    WriteFile(reader, "#!/bin/sh\nsed -i 's|^\\(Database *= *\\).*|\\1" + (work / "other.mdb") +
                          "|' \"$ODBCINI\"\nexec '" CFC_ODBC_READER_BUILT "' \"$@\"\n");
    std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
    for (const char *verify : {"--no-verify ", ""}) {
        SCOPED_TRACE(verify);
        const BatchOutcome run = Run(std::string("--suffix=yes ") + verify + "a.mdb", "CFC_ODBC_READER='" + reader + "'");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("The ODBC configuration was changed by another program during the conversion"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(work / "Data/a.cdb"));
    }
}

TEST_F(HostileMdb, MemoryRunOutInACheckIsSaidForThatFileAndTheCheckGoesOn)
{
    // Under an address space that holds the program but not both readers'
    // values of a 40 MB file: that file's line says so, the next is checked.
    if (AddressSpaceUnbounded())
        GTEST_SKIP() << "the sanitizers' address space cannot be limited";
    std::vector<Jet3Row> rows;
    for (int i = 0; i < 6000; ++i)
        rows.push_back({{"Title " + std::to_string(i), std::string("Star"), std::string("Drama"), std::string("DVD"),
                         std::to_string(i % 50), std::string("Shelf"), std::string(4000, 'p')},
                        i + 1});
    WriteFile(work / "big.mdb", Jet3V1File(rows));
    // Where the memory runs out differs with the bound: each is said.
    for (const char *bound : {"70000", "85000"}) {
        SCOPED_TRACE(bound);
        const BatchOutcome check = Run("--check big.mdb z_sound.mdb", std::string("ulimit -v ") + bound + ";");
        EXPECT_EQ(check.status, 2) << check.err;
        const std::vector<std::string> lines = SplitLines(check.out, "\n");
        ASSERT_GE(lines.size(), 2u) << check.out << check.err;
        EXPECT_EQ(lines[0].rfind((work / "big.mdb") + ": cannot be read: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("emory"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], (work / "z_sound.mdb") + ": sound");
    }
}

TEST_F(HostileMdb, ASourceRewrittenWhileItIsReadIsSaidAsChanged)
{
    // Another program writes the source as the driver starts: its time is
    // no longer what it was, whatever the readers make of its bytes.
    const std::string reader = config / "reader";
    WriteFile(reader, "#!/bin/sh\ntouch -m -d @1000000000 '" + (work / "a.mdb") + "'\nexec '" CFC_ODBC_READER_BUILT
                      "' \"$@\"\n");
    std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
    for (const char *verify : {"--no-verify ", ""}) {
        SCOPED_TRACE(verify);
        CopyFile(Fixture("catalog.mdb"), work / "a.mdb"); // written now
        const BatchOutcome run = Run(std::string("--suffix=yes ") + verify + "a.mdb", "CFC_ODBC_READER='" + reader + "'");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("The v1 data file was changed while it was read"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Please verify data"), std::string::npos) << "no question for a file that fails";
        EXPECT_FALSE(std::filesystem::exists(work / "Data/a.cdb"));
    }
}

TEST_F(HostileMdb, ADriverOutOfMemoryIsSaidAsSuchAfterLongWords)
{
    // The driver writes 2.5 MB of lines while it connects, then says it cannot
    // allocate memory and aborts: its last words are kept, and tell why.
    CopyFile(Fixture("catalog.mdb"), work / "a.mdb");
    const std::string reader = config / "reader";
    WriteFile(reader, "#!/bin/sh\nLD_PRELOAD=\"" CFC_CHATTY_OOM_DRIVER "${LD_PRELOAD:+ $LD_PRELOAD}\" exec '" CFC_ODBC_READER_BUILT
                      "' \"$@\"\n");
    std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
    const BatchOutcome run = Run("--suffix=yes --no-verify a.mdb", "CFC_ODBC_READER='" + reader + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("The ODBC driver ran out of memory while it read the v1 data file."), std::string::npos)
        << run.err.substr(0, 2000);
}

} // namespace
