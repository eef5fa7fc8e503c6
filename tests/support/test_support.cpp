/*
 * Gives the tests their surroundings: scratch folders, whole-file reads and writes, a host that
 * records messages and gives scripted answers, runs of the batch program through the shell, and a
 * look into result databases. The batch fixture points environment variables at its own
 * configuration folder, and the program it starts inherits them. QueryRows calls SQLite directly
 * instead of through the binding, so checking a result does not go through the code being tested.
 * The environment and the file size limit belong to the whole process, so the folders must outlive
 * the runs that use them.
 */
#include "test_support.h"

#include "conversion_log.h"
#include "process_setup.h"
#include "sqlite_binding.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "cfconvert-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real folder name only after the call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// Every filesystem call takes an error code, because an exception leaving a destructor would end
// the test program.
TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Give back write permission that a test took away, so everything can go.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Deleting an entry needs write permission on its folder, not on the file, so only
        // directories are changed. This happens before the increment steps into the directory,
        // which needs read permission too.
        if (it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The iterator yields only what lies inside the folder, so the folder itself is handled here.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

// A file that is missing or can't be opened reads as an empty string, not as an error.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CopyFile(const std::string &from, const std::string &to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string Fixture(const std::string &name)
{
    return std::string(CFC_FIXTURES) + "/" + name;
}

// Empty lines between separators are kept, but a final separator adds none: "a\n\nb\n" split at
// "\n" gives "a", "" and "b". The separator must not be empty, or the search would never advance.
std::vector<std::string> SplitLines(const std::string &text, const std::string &separator)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t p; (p = text.find(separator, start)) != std::string::npos; start = p + separator.size())
        lines.push_back(text.substr(start, p - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

void RecordingHost::SetItems(const std::vector<std::string> &paths)
{
    items.clear();
    for (const std::string &path : paths)
        items.emplace_back(path, true);
}

std::vector<ShownMessage> RecordingHost::WithTitle(const std::string &title) const
{
    std::vector<ShownMessage> found;
    for (const ShownMessage &m : messages) {
        if (m.title == title)
            found.push_back(m);
    }
    return found;
}

std::vector<std::string> RecordingHost::Titles() const
{
    std::vector<std::string> titles;
    for (const ShownMessage &m : messages)
        titles.push_back(m.title);
    return titles;
}

// The kind is not recorded. The last three values are the fields AskYesNo fills with its question
// mark, default and answer.
void RecordingHost::ShowMessage(MessageKind, const std::string &title, const std::string &text, MessageIcon icon)
{
    messages.push_back({title, text, icon, false, false, true});
}

// Takes the next scripted answer from the queue for this kind of question. With an empty queue,
// overwriting is refused and any other question is accepted. So overwriteAnswers holding one true
// accepts the first overwrite and refuses the second. The default button is recorded but does not
// affect the answer.
bool RecordingHost::AskYesNo(QuestionKind kind, const std::string &title, const std::string &text, MessageIcon icon,
                             bool defaultYes)
{
    // The hook runs before the queue is read, so it can still change the answer to this very
    // question.
    if (whileAsked)
        whileAsked();
    const bool overwrite = kind == QuestionKind::Overwrite;
    std::deque<bool> &answers = overwrite ? overwriteAnswers : suffixAnswers;
    bool answer = !overwrite;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    messages.push_back({title, text, icon, true, defaultYes, answer});
    return answer;
}

// Only builds the command line. script runs the command on a pseudo-terminal and, with -e, passes
// on its exit status. The command stands inside double quotes and the folder inside single quotes,
// so neither may contain its own kind.
std::string InTerminal(const std::string &folder, const std::string &command, const std::string &input,
                       const std::string &screen)
{
    return "cd '" + folder + "' && script -qec \"" + command + "\" /dev/null <" + input + " >'" + screen + "'";
}

// The shell changes to the work folder before it opens the output files, so scratch should be an
// absolute path. The caller's redirections come last and override the ones before them.
BatchOutcome RunBatch(const std::string &work, const std::string &scratch, const std::string &arguments,
                      const std::string &shellPrefix, const std::string &redirections)
{
    const std::string out = scratch + "/batch.out", err = scratch + "/batch.err";
    const std::string command = "cd '" + work + "' && " + shellPrefix + " '" CFC_BATCH "' " + arguments +
                                " </dev/null >'" + out + "' 2>'" + err + "' " + redirections;
    const int raw = std::system(command.c_str());
    // -1 means the shell did not exit normally or could not be started.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
}

void BatchTest::SetUp()
{
    UsePrivateOdbcConfig(config);
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    std::filesystem::create_directory(work / targetName_);
}

// The captured output goes to the configuration folder, so it does not appear among the files in
// the work folder.
BatchOutcome BatchTest::Run(const std::string &arguments, const std::string &shellPrefix,
                            const std::string &redirections) const
{
    return RunBatch(work.Path(), config.Path(), arguments, shellPrefix, redirections);
}

void UsePrivateOdbcConfig(const TempFolder &folder)
{
    WriteFile(folder / "odbcinst.ini", std::string("[Microsoft Access Driver (*.mdb)]\n"
                                                   "Description = Access files through mdbtools\n"
                                                   "Driver = ") +
                                           CFC_MDB_DRIVER + "\nSetup = " + CFC_SETUP_LIBRARY + "\n");
    // An empty file, named by ODBCINI below, keeps the user's own data sources out of the tests.
    WriteFile(folder / "odbc.ini", "");
    setenv("ODBCSYSINI", folder.Path().c_str(), 1);
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
}

// Each cell carries its type, so the integer 5 gives "int:5", the text 5 gives "text:5", and a
// NULL differs from the text "text:NULL". Reals and blobs also come out as "text:".
std::vector<std::vector<std::string>> QueryRows(const std::string &databasePath, const std::string &sql)
{
    std::vector<std::vector<std::string>> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + databasePath);
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // Copied before the close, because the message's memory belongs to the connection.
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_NULL: row.push_back("NULL"); break;
            case SQLITE_INTEGER: row.push_back("int:" + std::to_string(sqlite3_column_int64(stmt, c))); break;
            default: {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                row.push_back("text:" + std::string(text, sqlite3_column_bytes(stmt, c)));
            }
            }
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Lowers only the soft limit. The hard limit stays, so the destructor may raise the soft one again
// without privileges. Child processes started meanwhile inherit the limit.
FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    PrepareProcess(); // a write past the limit fails, and is counted

    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previous_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_;
    setrlimit(RLIMIT_FSIZE, &limit);
}

void ConversionTest::SetUp()
{
    ASSERT_TRUE(SqliteLoad("libsqlite3.so.0"));
    fs::create_directory(work / "data");
    fs::create_directory(work / "v1");
    values.workingFolder = work.Path();
    values.targetFolder = work / "data/";
}

std::string ConversionTest::WriteSource(const std::string &name, const std::string &bytes)
{
    WriteFile(work / ("v1/" + name), bytes);
    return work / ("v1/" + name);
}

std::vector<std::string> ConversionTest::LogLines() const
{
    return SplitLines(ReadFile(LogPath(work.Path())));
}

std::vector<std::string> ConversionTest::FileLines() const
{
    return LogFileLines(work.Path());
}

// rfind with position 0 tests only the start of the name, so it returns 0 exactly when the prefix
// is there. A folder that can't be read yields no entries and passes.
void ExpectNoTemporaryFile(const std::string &folder)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        EXPECT_NE(entry.path().filename().string().rfind(".cfconvert-", 0), 0u)
            << entry.path() << " is left in " << folder;
}

// With lastRunOnly, each target path line drops what was gathered so far. A log with two file
// lines from one run and one from the next gives one line, or three without the flag.
std::vector<std::string> LogFileLines(const std::string &workingFolder, bool lastRunOnly)
{
    std::vector<std::string> files;
    for (const std::string &line : SplitLines(ReadFile(LogPath(workingFolder)))) {
        if (lastRunOnly && line.rfind("Target Path for converted files: ", 0) == 0)
            files.clear(); // a run's opening lines
        else if (line.rfind("--- ", 0) == 0)
            files.push_back(line);
    }
    return files;
}
