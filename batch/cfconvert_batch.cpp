/*
** cfconvert-batch: the console front end of the conversion engine, for
** unattended and scripted conversions.
**
** Usage:
**     cfconvert-batch [--csv] [--target DIR] [--overwrite=ask|yes|no] [--suffix=ask|yes|no] [--no-verify] SOURCE...
**     cfconvert-batch --check FILE...
**
** The sources become the available list, in order, all checked; a folder stands
** for its *.MDB entries (*.TXT with --csv) in name order. The run writes
** Convert.log in the current folder, as the window does. Message boxes go to
** standard error as "title: text"; each converted source is printed on standard
** output. Exit status: 0 all converted, 1 a source or records not converted
** (or values stored changed, or log lines lost), 2 the run ended early, 64 a
** bad command line. SIGINT, SIGTERM and SIGHUP give up the file at hand and
** close the log properly; then the program ends by that signal (the shell
** says 128 + N), and a second Ctrl+C a moment after the first ends it at once.
**
** --check reads each v1 data file with both readers, every user table, and
** prints one line a file: "sound", "damaged: ..." (or "the readers disagree:
** ..."), or "cannot be read: ...". It converts nothing and writes no log. Exit
** status: 0 all sound, 1 one damaged, 2 one cannot be read.
*/
#include "conversions.h"
#include "mdb_check.h"
#include "odbc_source.h"
#include "process_setup.h"
#include "settings.h"
#include "source_listing.h"
#include "sqlite_binding.h"
#include "file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kAllConverted = 0;
constexpr int kSomeNotConverted = 1;
constexpr int kEndedEarly = 2;
constexpr int kUsage = 64;

const char *const kUsageText =
    "usage: cfconvert-batch [--csv] [--target DIR] [--overwrite=ask|yes|no] [--suffix=ask|yes|no] [--no-verify]\n"
    "                       SOURCE...\n"
    "       cfconvert-batch --check FILE...\n"
    "       cfconvert-batch --help | --version\n"
    "  Converts CineFiler v1 data files (*.MDB; a folder stands for its *.MDB files)\n"
    "  or, with --csv, v1 CSV exports (*.TXT) into v2 data files in DIR\n"
    "  (default: the sub-folder \"data\" of the current folder, else the current folder).\n"
    "  --overwrite  answer to \"Overwrite file?\" (ask: on the terminal, else No)\n"
    "  --suffix     answer to the star-name suffix question (ask: on the terminal, else Yes)\n"
    "  --no-verify  do not check the driver's values with a second reader of each v1 data file\n"
    "  The conversion log Convert.log is written in the current folder.\n"
    "  --check      read each v1 data file (a folder: its *.MDB files) with both readers, every\n"
    "               table, and print one line a file: sound, damaged, or why it cannot be read;\n"
    "               converts nothing, writes no log (exit 0 all sound, 1 one damaged, 2 one unreadable)\n";

enum class Answer { Ask, Yes, No };

/* The signal that asked the run to stop; 0 while none came. */
volatile sig_atomic_t g_stopSignal = 0;
/* When it came (CLOCK_MONOTONIC). */
struct timespec g_stopAt;

/* A second Ctrl+C this long after the first request ends the program at once;
   signals closer together (timeout(1) signals the program and then its
   process group) are one request. */
constexpr long kSecondRequestNs = 250L * 1000 * 1000;

void noteStopSignal(int signal)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!g_stopSignal) {
        g_stopAt = now;
        g_stopSignal = signal;
        return;
    }
    const long long since = (now.tv_sec - g_stopAt.tv_sec) * 1000000000LL + (now.tv_nsec - g_stopAt.tv_nsec);
    if (signal == SIGINT && since >= kSecondRequestNs) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGINT, &fallback, nullptr);
        raise(SIGINT);
    }
}

/* Ctrl+C, SIGTERM and SIGHUP let the run end properly; a second Ctrl+C a
   moment later ends the program at once. Without SA_RESTART a question
   waiting for its answer wakes up. */
void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

/*
** Ends the program by the signal that stopped the run, once the run has
** ended properly, so that the shell running it (a loop over files, say) sees
** it ended by that signal and stops too; 128 + N should it survive.
*/
int endBySignal()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const int signal = g_stopSignal;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    return 128 + signal;
}

/* What the command line asks for. */
struct Options {
    bool csv = false;                  /* CSV exports instead of v1 data files */
    std::string target;                /* --target as given, or empty */
    Answer overwrite = Answer::Ask;    /* answer to "Overwrite file?" */
    Answer suffix = Answer::Ask;       /* answer to the suffix question */
    bool noVerify = false;             /* --no-verify: no second reader */
    bool check = false;                /* --check: check the sources, convert nothing */
    std::vector<std::string> sources;  /* SOURCE arguments, in order */
    bool help = false;                 /* --help: the usage on standard output */
    bool version = false;              /* --version: the program's version */
};

bool parseAnswer(const std::string &text, Answer &answer)
{
    if (text == "ask")
        answer = Answer::Ask;
    else if (text == "yes")
        answer = Answer::Yes;
    else if (text == "no")
        answer = Answer::No;
    else
        return false;
    return true;
}

bool parseOptions(int argc, char **argv, Options &options)
{
    bool onlySources = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.empty()) {
            std::cerr << "cfconvert-batch: an empty argument names no source" << std::endl;
            return false;
        }
        if (onlySources || arg[0] != '-') {
            options.sources.push_back(arg);
        } else if (arg == "--") {
            onlySources = true;
        } else if (arg == "--csv") {
            options.csv = true;
        } else if (arg == "--no-verify") {
            options.noVerify = true;
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--target") {
            if (i + 1 >= argc || !argv[i + 1][0]) {
                std::cerr << "cfconvert-batch: --target needs a folder" << std::endl;
                return false;
            }
            options.target = argv[++i];
        } else if (arg.rfind("--target=", 0) == 0 && arg.size() > 9) {
            options.target = arg.substr(9);
        } else if (arg.rfind("--overwrite=", 0) == 0 || arg.rfind("--suffix=", 0) == 0) {
            const std::size_t equals = arg.find('=');
            if (!parseAnswer(arg.substr(equals + 1), arg[2] == 'o' ? options.overwrite : options.suffix)) {
                std::cerr << "cfconvert-batch: " << arg.substr(0, equals) << " takes ask, yes or no, not '"
                          << arg.substr(equals + 1) << "'" << std::endl;
                return false;
            }
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            std::cerr << "cfconvert-batch: unknown option '" << arg << "'" << std::endl;
            return false;
        }
    }
    if (options.check && (options.csv || !options.target.empty())) {
        std::cerr << "cfconvert-batch: --check reads v1 data files and writes nothing" << std::endl;
        return false;
    }
    return options.help || options.version || !options.sources.empty();
}

/*
** The path made absolute as the system resolves it: its folder part through
** realpath (so "link/../x" is the x beside the link's target, as open() finds
** it), its last component as given; only made absolute when the folder part
** cannot be resolved.
*/
std::string absolute(const std::string &path, const std::string &cwd)
{
    std::string full = path[0] == '/' ? path : cwd + "/" + path;
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    const std::size_t slash = full.find_last_of('/');
    std::string folder = full.substr(0, slash), name = full.substr(slash + 1);
    if (name == "." || name == "..") {
        folder = full;
        name.clear();
    }
    char *real = realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
    if (!real)
        return full;
    std::string resolved = real;
    std::free(real);
    if (!name.empty())
        resolved += (resolved == "/" ? "" : "/") + name;
    return resolved;
}

/* The default target: a sub-folder "data" in any letter case, else the folder itself. */
std::string defaultTarget(const std::string &cwd)
{
    DIR *dir = opendir(cwd.c_str());
    std::string found;
    if (dir) {
        while (dirent *entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, "data") == 0 && IsFolder(cwd + "/" + entry->d_name)) {
                found = entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    return found.empty() ? cwd : cwd + "/" + found;
}

/* `text` as the terminal shows it: line breaks as "\n", control characters escaped. */
std::string forTerminal(const std::string &text)
{
    // Values, table names and file names come from files: a control character
    // among them (an escape sequence, a lone CR) would steer the terminal, so
    // it is shown as "\xNN"; in UTF-8 the C1 controls too.
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the messages' line breaks are CR LF
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c1) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c1 ? static_cast<unsigned char>(text[++i]) : c);
            shown += escaped;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

/* A message's title as the start of its line: "Title: ", but "Title " for a
   title that ends in a colon already. */
std::string label(const std::string &title)
{
    return title + (!title.empty() && title.back() == ':' ? " " : ": ");
}

/* The character set of the user's terminal, from the locale (the program
   itself keeps the "C" locale, so nothing else follows the user's). */
std::string terminalCharset()
{
    std::string charset = "ANSI_X3.4-1968";
    if (std::setlocale(LC_CTYPE, "")) {
        charset = nl_langinfo(CODESET);
        std::setlocale(LC_CTYPE, "C");
    }
    return charset;
}

/* Windows-1252 text (v1 values) in `charset`, for display; characters it
   lacks become look-alikes or "?". The bytes as they are when no conversion
   can be had. */
std::string windows1252For(const std::string &charset, const std::string &text)
{
    iconv_t converter = iconv_open((charset + "//TRANSLIT").c_str(), "WINDOWS-1252");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string out(text.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(text.data()), *to = &out[0];
    std::size_t inLeft = text.size(), outLeft = out.size();
    while (inLeft > 0 && iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ || outLeft == 0)
            break;
        *to++ = '?'; // a character the translation has no look-alike for
        --outLeft;
        ++in;
        --inLeft;
    }
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

/* The engine's host on a console: standard error for messages and progress. */
class ConsoleHost : public ConversionHost {
public:
    ConsoleHost(const Options &options, const std::vector<std::string> &items)
        : options_(options), interactive_(isatty(STDIN_FILENO) && isatty(STDERR_FILENO)),
          showProgress_(isatty(STDERR_FILENO)), charset_(terminalCharset())
    {
        for (const std::string &item : items) {
            struct stat info;
            items_.push_back({item, true, lstat(item.c_str(), &info) == 0 || errno != ENOENT});
        }
    }

    /* Some file had records the engine refused or values changed, or the log lost lines. */
    bool SomethingMissing() const { return somethingMissing_; }

    using ConversionHost::ShowMessage;
    void ShowMessage(MessageKind kind, const std::string &title, const std::string &text, MessageIcon) override
    {
        endProgressLine();
        if (kind != MessageKind::Notice)
            somethingMissing_ = true;
        std::cerr << label(title) << forTerminal(text) << std::endl;
    }

    bool AskYesNo(QuestionKind kind, const std::string &title, const std::string &text, MessageIcon,
                  bool defaultYes) override
    {
        Answer given = kind == QuestionKind::Overwrite ? options_.overwrite : options_.suffix;
        if (given != Answer::Ask || g_stopSignal) // answered by an option: the progress line goes on
            return given == Answer::Yes || (given == Answer::Ask && defaultYes);
        endProgressLine();
        // The suffix question quotes v1 values; every other text holds paths.
        const std::string shown = kind == QuestionKind::StarSuffix ? windows1252For(charset_, text) : text;
        std::cerr << label(title) << forTerminal(shown) << std::endl;
        if (!interactive_ || inputEnded_) {
            std::cerr << (inputEnded_ ? "(end of input: answered " : "(no terminal: answered ")
                      << (defaultYes ? "Yes" : "No") << ")" << std::endl;
            return defaultYes;
        }
        for (;;) {
            std::cerr << (defaultYes ? "[Y/n] " : "[y/N] ") << std::flush;
            std::string line;
            if (!readAnswer(line)) {
                if (g_stopSignal)
                    return defaultYes; // the run ends; the answer is not used
                inputEnded_ = true;
                std::cerr << "\n(end of input: this question and every further one take their default answer, as "
                             "without a terminal: " << (defaultYes ? "Yes" : "No") << " here)" << std::endl;
                return defaultYes;
            }
            if (line.empty())
                return defaultYes;
            if (line == "y" || line == "Y" || line == "yes")
                return true;
            if (line == "n" || line == "N" || line == "no")
                return false;
        }
    }

    /* Reads one line of the answer from standard input into `line` (without
       its end). False at the end of input, or once a stop is asked for: also
       one that came while the question was being written (a terminal whose
       output is paused holds the writing), which is looked at with the stop
       signals held back, and they are let in only while it waits. */
    bool readAnswer(std::string &line)
    {
        sigset_t stops, open;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, signal);
        for (;;) {
            const std::size_t end = pendingInput_.find('\n');
            if (end != std::string::npos) {
                line = pendingInput_.substr(0, end);
                pendingInput_.erase(0, end + 1);
                return true;
            }
            pthread_sigmask(SIG_BLOCK, &stops, &open);
            if (g_stopSignal) {
                pthread_sigmask(SIG_SETMASK, &open, nullptr);
                return false;
            }
            pollfd input{STDIN_FILENO, POLLIN, 0};
            const int ready = ppoll(&input, 1, nullptr, &open);
            pthread_sigmask(SIG_SETMASK, &open, nullptr);
            if (ready < 0 && errno == EINTR)
                continue;
            char bytes[4096];
            const ssize_t got = ready < 0 ? -1 : read(STDIN_FILENO, bytes, sizeof bytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                line = pendingInput_; // a last line without its end counts
                pendingInput_.clear();
                return !line.empty();
            }
            pendingInput_.append(bytes, static_cast<std::size_t>(got));
        }
    }

    int AvailableCount() const override { return static_cast<int>(items_.size()); }
    std::string AvailableItem(int index) const override { return items_.at(index).path; }
    bool AvailableChecked(int index) const override { return items_.at(index).checked; }
    void SetAvailableChecked(int index, bool checked) override { items_.at(index).checked = checked; }
    bool AvailableExistedWhenListed(int index) const override { return items_.at(index).existed; }

    void AddConvertedLine(const std::string &line) override
    {
        endProgressLine();
        std::cout << forTerminal(line) << std::endl;
    }
    void EnableConvertedList() override {}

    void SetProgress(int percent) override
    {
        if (!showProgress_ || percent == percent_)
            return;
        percent_ = percent;
        if (!status_.empty())
            drawProgress();
    }

    void SetStatusText(const std::string &text) override
    {
        waitingSaid_.clear();
        if (!showProgress_ || text == status_)
            return;
        endProgressLine();
        status_ = text;
        if (!status_.empty())
            drawProgress();
    }

    /* Said once a wait, on standard error, with or without a terminal; the
       wait lasts until a signal asks the run to stop. */
    bool KeepWaiting(WaitKind, const std::string &text) override
    {
        if (text != waitingSaid_) {
            endProgressLine();
            std::cerr << forTerminal(text) << std::endl;
            waitingSaid_ = text;
            status_ = text;
        }
        return g_stopSignal == 0;
    }

    bool StopRequested() const override { return g_stopSignal != 0; }

private:
    struct Item {
        std::string path; /* the source's full path */
        bool checked;     /* its check mark */
        bool existed;     /* it existed when the command line was read */
    };

    void drawProgress()
    {
        const int width = 30, filled = percent_ * width / 100;
        std::cerr << "\r" << forTerminal(status_) << " [" << std::string(filled, '#') << std::string(width - filled, ' ') << "] "
                  << percent_ << "%" << std::flush;
        lineOpen_ = true;
    }
    void endProgressLine()
    {
        if (lineOpen_)
            std::cerr << std::endl;
        lineOpen_ = false;
    }

    const Options &options_;
    const bool interactive_;        /* questions can be asked on the terminal */
    const bool showProgress_;       /* standard error is a terminal */
    const std::string charset_;     /* the terminal's character set */
    bool inputEnded_ = false;       /* standard input ended at a question: no more are asked */
    std::string pendingInput_;      /* what was read of standard input past the last answer */
    std::string waitingSaid_;       /* the wait already told, until the status text changes */
    std::vector<Item> items_;       /* the available list */
    bool somethingMissing_ = false; /* records refused, values changed, or log lines lost */
    int percent_ = -1;              /* progress shown */
    std::string status_;            /* status text shown */
    bool lineOpen_ = false;         /* a progress line waits for its line break */
};

/*
** The sources named on the command line as absolute paths, a folder standing
** for its *.`extension` entries in name order. `folderWithoutSources` is set
** (and the reason told) when a folder gave none.
*/
std::vector<std::string> listItems(const std::vector<std::string> &sources, const std::string &cwd,
                                   const std::string &extension, bool &folderWithoutSources)
{
    std::vector<std::string> items;
    for (const std::string &source : sources) {
        const std::string path = absolute(source, cwd);
        if (!IsFolder(path)) {
            items.push_back(path);
            continue;
        }
        std::vector<std::string> names;
        std::string why;
        if (!ListSources(path, extension, names, why)) {
            std::cerr << "Cannot list the folder " << path << ": " << why << std::endl;
            folderWithoutSources = true;
        } else if (names.empty()) {
            std::cerr << "The folder " << path << " holds no *." << extension << " file." << std::endl;
            folderWithoutSources = true;
        }
        for (const std::string &name : names)
            items.push_back((path == "/" ? "" : path) + "/" + name);
    }
    return items;
}

/*
** --check: checks each v1 data file in `items`, one line a file on standard
** output. Returns the exit status: 0 all sound, 1 one damaged (or a folder
** held none), 2 one could not be read.
*/
int checkFiles(const Options &options, const std::vector<std::string> &items, bool folderWithoutSources)
{
    SharedValues values;
    ApplySettings(values);
    if (!OdbcInit()) {
        std::cerr << "Error: the ODBC environment could not be set up." << std::endl;
        return kEndedEarly;
    }
    ConsoleHost host(options, items);
    int status = folderWithoutSources ? kSomeNotConverted : kAllConverted;
    for (const std::string &item : items) {
        if (g_stopSignal)
            break;
        const MdbCheck check = CheckMdbFile(item, values.dataSourcePassword, host);
        std::cout << forTerminal(item + ": " + check.words) << std::endl;
        if (check.outcome == MdbCheck::Unreadable)
            status = kEndedEarly;
        else if (check.outcome == MdbCheck::Damaged && status == kAllConverted)
            status = kSomeNotConverted;
    }
    return g_stopSignal ? endBySignal() : status;
}

} // namespace

int main(int argc, char **argv)
{
    PrepareProcess();
    catchStopSignals();
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::cerr << kUsageText;
        return kUsage;
    }
    if (options.help || options.version) {
        std::cout << (options.help ? kUsageText : "cfconvert-batch " CFC_VERSION "\n");
        return std::cout.flush() ? kAllConverted : kSomeNotConverted;
    }
    std::string cwd = CurrentFolder();
    if (cwd.empty())
        cwd = ".";
    if (options.check) {
        bool folderWithoutSources = false;
        const std::vector<std::string> items = listItems(options.sources, cwd, "MDB", folderWithoutSources);
        return checkFiles(options, items, folderWithoutSources);
    }
    // A target that is no folder is a mistake of the command line: nothing is done.
    const std::string target = options.target.empty() ? defaultTarget(cwd) : absolute(options.target, cwd);
    if (!options.target.empty()) {
        struct stat info;
        const bool exists = stat(target.c_str(), &info) == 0;
        if (!exists || !S_ISDIR(info.st_mode)) {
            std::cerr << "cfconvert-batch: the target " << target << (exists ? " is not a folder" : " does not exist")
                      << std::endl;
            return kUsage;
        }
    }
    bool folderWithoutSources = false; /* a source folder gave nothing to convert */
    const std::vector<std::string> items =
        listItems(options.sources, cwd, options.csv ? "TXT" : "MDB", folderWithoutSources);

    SharedValues values;
    values.workingFolder = cwd == "/" ? "" : cwd;
    values.targetFolder = target;
    if (values.targetFolder.back() != '/')
        values.targetFolder += '/';
    ApplySettings(values);
    values.verifyWithSecondReader = values.verifyWithSecondReader && !options.noVerify;

    if (!SqliteLoad("libsqlite3.so.0")) {
        std::cerr << "Error: " << SqliteStatus() << std::endl;
        return kEndedEarly;
    }
    if (!options.csv && !OdbcInit()) {
        std::cerr << "Error: the ODBC environment could not be set up; only CSV exports (--csv) can be converted."
                  << std::endl;
        return kEndedEarly;
    }

    ConsoleHost host(options, items);
    const bool wentThrough = options.csv ? ConvertCsvFiles(values, host) : ConvertMdbFiles(values, host);
    if (g_stopSignal)
        return endBySignal();
    if (!wentThrough)
        return kEndedEarly;
    // Every source starts checked: all of them must have been converted.
    const bool allConverted = values.convertedItems.size() == items.size();
    return allConverted && !host.SomethingMissing() && !folderWithoutSources ? kAllConverted : kSomeNotConverted;
}
