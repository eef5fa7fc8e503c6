/*
** Shared pieces of the tests: temporary folders, file helpers, a host that
** records what the engine shows and answers its questions from a script, and a
** private ODBC configuration so that no test touches the user's own.
*/
#pragma once

#include "conversion_host.h"
#include "shared_values.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/* A fresh folder under the system's temporary folder, removed with its content. */
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    /* The folder's path, without a trailing "/". */
    const std::string &Path() const { return path_; }
    /* Path() + "/" + name. */
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);
void CopyFile(const std::string &from, const std::string &to);
std::string Fixture(const std::string &name);
/* The parts of `text` between the separators (CR LF by default). */
std::vector<std::string> SplitLines(const std::string &text, const std::string &separator = "\r\n");

/* Expects that no temporary file of a conversion (".cfconvert-...", its
   journal included) is left in `folder`. */
void ExpectNoTemporaryFile(const std::string &folder);

/* The lines about single files ("--- ") of the conversion log in
   `workingFolder`: of every run in it, or of its last run only. */
std::vector<std::string> LogFileLines(const std::string &workingFolder, bool lastRunOnly = false);

/* One message box or question the engine showed. */
struct ShownMessage {
    std::string title;
    std::string text;
    MessageIcon icon;
    bool question;   /* Yes/No box */
    bool defaultYes; /* for questions */
    bool answer;     /* what the host answered */
};

/* A host that records everything and answers questions from queues. */
class RecordingHost : public ConversionHost {
public:
    /* The available list: paths, all checked. */
    void SetItems(const std::vector<std::string> &paths);

    std::deque<bool> overwriteAnswers; /* answers to "Overwrite file?"; empty: No */
    std::deque<bool> suffixAnswers;    /* answers to the suffix question; empty: Yes */
    std::function<void()> whileAsked;  /* what happens while a question waits for its answer */
    bool stop = false;                 /* a stop is asked for (Cancel, Ctrl+C) */

    std::vector<std::pair<std::string, bool>> items; /* text, check mark */
    std::vector<ShownMessage> messages;              /* in the order shown */
    std::vector<std::string> convertedLines;
    std::vector<int> progress;                       /* every value set */
    std::vector<std::string> statusTexts;            /* every text set */
    bool convertedListEnabled = false;

    /* Messages with this title. */
    std::vector<ShownMessage> WithTitle(const std::string &title) const;
    /* Titles of all messages, in order. */
    std::vector<std::string> Titles() const;

    using ConversionHost::ShowMessage;
    void ShowMessage(MessageKind kind, const std::string &title, const std::string &text, MessageIcon icon) override;
    bool AskYesNo(QuestionKind kind, const std::string &title, const std::string &text, MessageIcon icon,
                  bool defaultYes) override;
    int AvailableCount() const override { return static_cast<int>(items.size()); }
    std::string AvailableItem(int index) const override { return items.at(index).first; }
    bool AvailableChecked(int index) const override { return items.at(index).second; }
    void SetAvailableChecked(int index, bool checked) override { items.at(index).second = checked; }
    void AddConvertedLine(const std::string &line) override { convertedLines.push_back(line); }
    void EnableConvertedList() override { convertedListEnabled = true; }
    void SetProgress(int percent) override { progress.push_back(percent); }
    void SetStatusText(const std::string &text) override { statusTexts.push_back(text); }
    bool StopRequested() const override { return stop; }
};

/*
** Points unixODBC at a private configuration in `folder`: an odbcinst.ini that
** names the Access driver with the build tree's setup library, and an empty
** user odbc.ini. Sets ODBCSYSINI and ODBCINI for this process.
*/
void UsePrivateOdbcConfig(const TempFolder &folder);

/* What a run of cfconvert-batch left: exit status (-1 when it did not exit)
   and what it wrote on standard output and error. */
struct BatchOutcome {
    int status;
    std::string out;
    std::string err;
};

/* The shell command that runs `command` in a terminal (script(1)) in `folder`
   with standard input from `input` (quoted as the shell needs), the
   terminal's output into `screen`. */
std::string InTerminal(const std::string &folder, const std::string &command, const std::string &input,
                       const std::string &screen);

/*
** Runs cfconvert-batch in the folder `work` with `arguments` (shell words, as
** typed), standard input from /dev/null and without a terminal; its output is
** caught in files of `scratch`. `shellPrefix` goes before the program's name
** (for example "ulimit -f 2000;"), `redirections` after the arguments.
*/
BatchOutcome RunBatch(const std::string &work, const std::string &scratch, const std::string &arguments,
                      const std::string &shellPrefix = "", const std::string &redirections = "");

/* The rows of a query on a v2 data file (or any SQLite file), each cell as
   "NULL", "int:<n>" or "text:<bytes>", through the sqlite3 C library. */
std::vector<std::vector<std::string>> QueryRows(const std::string &databasePath, const std::string &sql);

/* Limits the size of every file this process writes (RLIMIT_FSIZE) while it
   lives; a write past the limit fails with EFBIG instead of killing the process. */
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    unsigned long long previous_;
};

#include <gtest/gtest.h>

/*
** Runs of cfconvert-batch in a fresh working folder `work` with a target
** sub-folder (named by the constructor), a private ODBC configuration and
** settings folder in `config`.
*/
class BatchTest : public ::testing::Test {
protected:
    explicit BatchTest(std::string targetName = "Data") : targetName_(std::move(targetName)) {}
    void SetUp() override;
    /* RunBatch in `work`. */
    BatchOutcome Run(const std::string &arguments, const std::string &shellPrefix = "",
                     const std::string &redirections = "") const;

    TempFolder config;
    TempFolder work;

private:
    std::string targetName_;
};

/*
** A conversion in a fresh working folder: the engine loaded, the sub-folders
** "data" (the target folder) and "v1" (for sources), and the shared values set.
*/
class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override;
    /* Writes a source file into the v1 folder and returns its path. */
    std::string WriteSource(const std::string &name, const std::string &bytes);
    /* All lines of the conversion log, and those about single files ("--- "). */
    std::vector<std::string> LogLines() const;
    std::vector<std::string> FileLines() const;

    TempFolder work;
    SharedValues values;
};
