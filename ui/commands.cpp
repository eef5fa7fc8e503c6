/*
** The commands of the main window and the engine's host. See commands.h.
*/
#include "commands.h"

#include "conversion_log.h"
#include "conversions.h"
#include "file_system.h"
#include "file_version.h"
#include "input_guard.h"
#include "main_window.h"
#include "message_box.h"
#include "path_dialog.h"
#include "window_texts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

namespace {

// A pass at 1000 ms makes repaintDuringRun return at once for calls up to 1049 ms; the call at
// 1050 ms goes through again.
constexpr qint64 kRepaintEveryMs = 50;

/* The suffix question's check box: its answer for the rest of the file. */
const char *const kSuffixAnswerToEvery = "&Give this answer to every such question in this file";

const char *const kDataFilesTitle = "Available CineFiler v1 Data Files";
const char *const kCsvFilesTitle = "Available CineFiler v1 CSV Files";

const char *const kFolderCaption = "&Select file locations";
const char *const kFolderTooltip = " Select the locations for the old and new (converted) files ";
const char *const kSingleCaption = "&Select a file to convert";
const char *const kSingleTooltip = " Select an old *.MDB data file and the location for the new (converted) file ";
const char *const kCsvCaption = "&Select CSV file to convert";
const char *const kCsvTooltip =
    " Select an exported v1 CSV (*.TXT) file and the location for the new (converted) file ";

const char *const kFolderInstruction =
    "Click the 'Select file locations' button below to retrieve the path to your old CineFiler data files and the "
    "target location for the converted v2 files...\r\n\r\n"
    "At the dialog window that will appear select the path to old *.MDB data files *AND* the 'target' location "
    "where the converted files will be placed (default target = CineFiler2's 'Data' folder).";
const char *const kSingleInstruction =
    "Click the 'Select a file to convert' button below to convert a version 1 CineFiler data file to the new version "
    "2 structure...\r\n\r\n"
    "At the dialog window that will appear select an old *.MDB data file *AND* the 'target' location where the "
    "converted file will be placed (default target = CineFiler2's 'Data' folder).";
const char *const kCsvInstruction =
    "Click the 'Select CSV file to convert' button below to convert an exported version 1 CSV (*.TXT) file to the "
    "new version 2 structure...\r\n\r\n"
    "At the dialog window that will appear select an old CSV *.TXT file *AND* the 'target' location where the "
    "converted file will be placed (default target = CineFiler2's 'Data' folder).\r\n\r\n"
    "*NOTE: This option will NOT transfer the 'Notes' field data (since it is not included in the v1 export file).";

// The constants hold CR LF line ends, and the window gets lone line feeds: "a\r\n\r\nb" becomes
// "a\n\nb". They are plain ASCII, so reading them as Latin-1 loses nothing; a character outside
// Latin-1 would come out wrong.
QString shown(const char *text)
{
    return QString::fromLatin1(text).replace("\r\n", "\n");
}

/* True when the file system reports a size for the name: a file, not a folder. */
bool FileExists(const std::string &name)
{
    // Blanks at both ends are cut first. For " a.chm " first is 1 and the last other character is
    // at 5, so 5 - 1 + 1 = 5 characters are kept. An empty or all-blank name is no file.
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    const std::string trimmed = name.substr(first, name.find_last_not_of(' ') - first + 1);
    // stat follows symbolic links: a link to a file counts as a file, a dangling one as missing. A
    // relative name is looked up in the current folder.
    struct stat info;
    return stat(trimmed.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

// The window is also the QObject parent, so it deletes this object when it is destroyed itself.
WindowCommands::WindowCommands(MainWindow &window, SharedValues &values, const UiFonts &fonts)
    : QObject(&window), window_(window), values_(values), fonts_(fonts)
{
    connect(&window, &MainWindow::SelectStartAsked, this, &WindowCommands::SelectStartCommand);
    connect(&window, &MainWindow::ResetAsked, this, &WindowCommands::ResetSelections);
    connect(&window, &MainWindow::HelpAsked, this, &WindowCommands::ShowHelp);
    connect(&window, &MainWindow::CloseAsked, this, &WindowCommands::CloseCommand);
    // Each Show method compares its mode with the checked one, so a signal for a mode that is not
    // checked changes nothing.
    connect(&window, &MainWindow::ModeAsked, this, [this](ConversionMode mode) {
        if (mode == ConversionMode::Folder)
            ShowFolderMode();
        else if (mode == ConversionMode::SingleFile)
            ShowSingleFileMode();
        else
            ShowCsvMode();
    });
    // This only sets the flag that KeepWaiting returns at the end of its turn; KeepWaiting
    // connects the same signal to its own loop to end that turn early.
    connect(&window, &MainWindow::WaitCancelAsked, this, [this] { cancelled_ = true; });
    window.installEventFilter(this); // its close request
}

// When the window deletes this object as its child, its MainWindow part is already gone, so
// nothing here may use window_. CloseHelpViewers works on process handles alone.
WindowCommands::~WindowCommands()
{
    CloseHelpViewers();
}

// True keeps the event from the window, false lets it through. Only a close request during a run
// is held back; any other event passes untouched.
bool WindowCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &window_ || event->type() != QEvent::Close)
        return false;
    if (window_.RunShown()) { // a run is not broken off: the window closes when it has ended
        // runConversion reads this at its end and then closes the window itself.
        closeAfterRun_ = true;
        // The progress and the lists go on saying how far the run is.
        window_.HoldStatusUntilRunEnds(kClosesAfterRunStatus);
        window_.Announce(kClosesAfterRunStatus);
        event->ignore();
        return true;
    }
    // quit_ keeps the notice to one showing: CloseCommand has set it when its own close request
    // arrives here, and a second close event finds it set too.
    if (!quit_) {
        showCloseNotice(false);
        quit_ = true;
    }
    return false; // the window closes
}

// The window is switched first, because ShowCsvMode sets its screen only when CSV is the checked
// mode by then.
void WindowCommands::OfferOnlyCsvMode()
{
    window_.OfferOnlyCsvMode();
    ShowCsvMode();
}

// selectionStep decides what the next press of the select/start button does: 0 asks for folders, 1
// asks for one file, 2 starts the run. A new mode screen therefore also takes back a pending 2,
// and the paths have to be chosen again before a start.
void WindowCommands::setModeScreen(int step, const char *columnTitle, const char *caption, const char *tooltip,
                                   const QString &instruction)
{
    values_.selectionStep = step;
    window_.ShowModeScreen(columnTitle, caption, tooltip, instruction);
}

void WindowCommands::ShowFolderMode()
{
    if (window_.CheckedMode() == ConversionMode::Folder)
        setModeScreen(0, kDataFilesTitle, kFolderCaption, kFolderTooltip, shown(kFolderInstruction));
}

void WindowCommands::ShowSingleFileMode()
{
    if (window_.CheckedMode() == ConversionMode::SingleFile)
        setModeScreen(1, kDataFilesTitle, kSingleCaption, kSingleTooltip, shown(kSingleInstruction));
}

// CSV shares step 1 with the single-file mode; SelectStartCommand and runConversion tell the two
// apart by the checked mode.
void WindowCommands::ShowCsvMode()
{
    if (window_.CheckedMode() == ConversionMode::Csv)
        setModeScreen(1, kCsvFilesTitle, kCsvCaption, kCsvTooltip, shown(kCsvInstruction));
}

void WindowCommands::ResetSelections()
{
    window_.ClearLists();
    window_.SetStatus(kChooseModeStatus);
    // Without ODBC the folder mode is out of reach: Reset stays in the CSV mode.
    if (values_.odbcUnavailable) {
        // The mode has to be checked before ShowCsvMode, which does nothing otherwise.
        window_.CheckMode(ConversionMode::Csv);
        ShowCsvMode();
        return;
    }
    window_.CheckMode(ConversionMode::Folder);
    setModeScreen(0, kDataFilesTitle, kFolderCaption, kFolderTooltip, shown(kFolderInstruction));
}

// close() sends the close event through eventFilter before it returns, so quit_ must be set first
// or the notice would appear twice.
void WindowCommands::CloseCommand()
{
    showCloseNotice(true);
    quit_ = true;
    window_.close();
}

// Shown only once a run has converted something, and only if the log can be found. A log of 0
// bytes is passed over for the Close command (true), while a close from the window itself (false)
// still names it.
void WindowCommands::showCloseNotice(bool closeCommand)
{
    if (!values_.conversionDone)
        return;
    const std::string log = LogPath(values_.workingFolder);
    struct stat info;
    if (stat(log.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || (closeCommand && info.st_size < 1))
        return;
    ShowMessageBox(&window_, "For your information...",
                   // "peformed": the program's own wording, kept as users know it.
                   "A record of the actions peformed by this file conversion has been stored in the following "
                   "file:\r\n\t" +
                       FromLocal8Bit(log) +
                       "\r\n\r\nYou can view this file with any text editor (such as NotePad) or word processor that "
                       "can open a plain ASCII text file.\r\n\r\nYou are strongly encouraged to verify the integrity "
                       "and accuracy of the converted files by loading them into your v2 application.",
                   MessageIcon::Information);
}

// The help is tried in turn: CineFilr.chm from the current folder with xchm, then with the
// desktop's own handler; without that file, the installed HTML page. A message appears only when
// the last resort of a branch fails.
void WindowCommands::ShowHelp()
{
    const char *const helpFile = "CineFilr.chm";
    if (!FileExists(helpFile)) {
        // v1's help is not there: the program's own help page, when installed.
        const QString page = HelpPagePath();
        if (page.isEmpty()) {
            ShowMessageBox(&window_, "File not found",
                           "Unable to locate the program's Help file (CineFilr.chm) in the current folder.",
                           MessageIcon::Information);
            window_.FocusButton(WindowButton::Help);
            return;
        }
        // The page is captured by value, since the callback can run long after this method has
        // returned.
        openWithDesktop(page, [this, page] {
            ShowMessageBox(&window_, "Help viewer not found",
                           "No web browser could be started to show the program's help page:\r\n\t" + page +
                               "\r\n\r\nOpen that file in a web browser.",
                           MessageIcon::Information);
        });
        return;
    }
    // One viewer of ours at a time: a press while it runs brings it to the
    // front, which a program cannot do to another's window on every desktop;
    // it is closed and opened anew, and a new window opens in front.
    CloseHelpViewers();
    // The name goes to another program, partly inside a "file:" address, so it is made absolute.
    const QString path = QDir::current().absoluteFilePath(helpFile);
    const QString viewer = QStandardPaths::findExecutable("xchm");
    qint64 pid = 0;
    // pid is filled in only when the start succeeds. A missing xchm or a failed start falls
    // through to the desktop's handler below.
    if (!viewer.isEmpty() &&
        QProcess::startDetached(viewer, {"file:" + path + "#xchm:/html/CnvrtUtil.htm"}, QString(), &pid)) {
        // A handle of that very process: signalled later, it reaches no other
        // program that got its number meanwhile.
        const int handle = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        // A negative handle means the kernel gave none, for instance because the viewer has
        // already ended. Help still counts as shown, but a viewer still running then stays open
        // when CloseHelpViewers is called.
        if (handle >= 0)
            helpViewers_.push_back(handle);
        return;
    }
    openWithDesktop(path, [this, path] {
        ShowMessageBox(&window_, "Help viewer not found",
                       "No viewer for the program's Help file could be started:\r\n\t" + path +
                           "\r\n\r\nInstall a viewer for compiled HTML help (*.chm) files, such as xchm, and try "
                           "again.",
                       MessageIcon::Information);
    });
}

// noViewer is called at most once, either at once when there is no xdg-open or later from the
// event loop. It must therefore hold its own copies of what it uses.
void WindowCommands::openWithDesktop(const QString &path, const std::function<void()> &noViewer)
{
    // xdg-open says only by its exit status that there is no handler, so the
    // user is told when it fails.
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    if (opener.isEmpty()) {
        noViewer();
        return;
    }
    auto *process = new QProcess(this); // ends with the window, like the viewers above
    // With this as the context object, no callback comes after this object is gone. The process is
    // released with deleteLater because it is still in the middle of sending its own signal.
    connect(process, &QProcess::finished, this, [process, noViewer](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            noViewer();
    });
    connect(process, &QProcess::errorOccurred, this, [process, noViewer](QProcess::ProcessError error) {
        // A process that failed to start sends no finished signal, so it is dealt with here. A
        // crash sends both signals, and acting on it here too would call noViewer twice.
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            noViewer();
        }
    });
    // Started only after both connections are made, so that an early failure is not missed.
    process->start(opener, {path});
}

// Gives an empty string when the page is not installed. For /opt/x/bin/CFConvert the name is
// /opt/x/bin/../share/cfconvert/cfconvert-help.html, which canonicalFilePath shortens to
// /opt/x/share/cfconvert/cfconvert-help.html.
QString HelpPagePath()
{
    // Installed beside the program: <prefix>/bin/CFConvert, <prefix>/share/cfconvert/.
    const QFileInfo page(QFileInfo(QString::fromStdString(RunningProgramPath())).absolutePath() +
                         "/../share/cfconvert/cfconvert-help.html");
    return page.isFile() ? page.canonicalFilePath() : QString();
}

// SIGTERM asks each viewer to end, and nothing here waits until it has.
void WindowCommands::CloseHelpViewers()
{
    for (int handle : helpViewers_) {
        syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0); // nothing when it has ended
        ::close(handle);
    }
    // The closed handles must not stay listed: the system gives their numbers out again, and the
    // next call would close something else.
    helpViewers_.clear();
}

// One button serves both jobs. Below step 2 it opens a path dialog and, if sources were chosen,
// moves on to step 2; at step 2 it runs the conversion.
void WindowCommands::SelectStartCommand()
{
    window_.HideCompleteNote();
    if (values_.selectionStep == 2) {
        runConversion();
        return;
    }
    // A remembered source folder that is gone (a USB stick, say) is passed over: said so.
    const std::string last = values_.lastSourceFolder;
    if (!last.empty() && !IsFolder(last))
        window_.SetStatus("The last source folder, '" + FromLocal8Bit(last) + "', is gone: the path dialog opens at '" +
                          FromLocal8Bit(DefaultSourceFolder(values_)) + "'.");
    else
        window_.SetStatus(kSelectStatus);
    const PathSelection chosen = values_.selectionStep == 0
                                     ? SelectFolderPaths(window_, values_, fonts_)
                                     : SelectSingleFilePaths(window_, values_, fonts_,
                                                             window_.CheckedMode() == ConversionMode::Csv);
    // Without a chosen source the former contents of the list stay as they are.
    if (chosen.sourceChosen) {
        window_.ClearAvailable();
        for (const std::string &source : chosen.sources)
            window_.AppendAvailable(source);
    }
    window_.FocusButton(WindowButton::SelectStart);
    // With nothing chosen the step stays at 0 or 1, so the next press opens the dialog again.
    if (chosen.sources.empty() || values_.selectionStep > 1)
        return;

    QString folder = FromLocal8Bit(values_.targetFolder);
    // "/home/a/Data/" is shown as "/home/a/Data"; values_.targetFolder itself keeps its slash.
    if (folder.endsWith('/'))
        folder.chop(1);
    window_.ShowReadyText(folder, chosen.sources.size() == 1, values_.selectionStep == 0);
    window_.SetStatus(kStartStatus);
    window_.ShowProgress(0);
    window_.SetSelectCaption("&Start file conversion", "Start converting the selected file(s)");
    // Set last, since ShowReadyText above still needs to know whether the step was 0, the folder
    // mode.
    values_.selectionStep = 2;
}

// Takes the step from 2 back to the choosing step of the checked mode and restores the button's
// caption. The instruction text is left to the callers; the argument matters in the single-file
// mode alone.
void WindowCommands::returnToModeStep(const char *singleFileTooltip)
{
    const ConversionMode mode = window_.CheckedMode();
    if (mode == ConversionMode::SingleFile) {
        values_.selectionStep = 1;
        window_.SetSelectCaption(kSingleCaption, singleFileTooltip);
    } else if (mode == ConversionMode::Csv) {
        values_.selectionStep = 1;
        window_.SetSelectCaption(kCsvCaption, kCsvTooltip);
    } else {
        values_.selectionStep = 0;
        window_.SetSelectCaption(kFolderCaption, kFolderTooltip);
    }
}

// Called when a start is refused: emptyList is true when the list has no lines, false when it has
// lines but none is checked. It chooses between two wordings, except in the CSV mode, which has
// one. The list itself is not touched.
void WindowCommands::backToSelection(bool emptyList)
{
    window_.HideCompleteNote();
    returnToModeStep(emptyList ? " Select an old v1.x data file and the location for the new (converted) file "
                               : kSingleTooltip);
    const ConversionMode mode = window_.CheckedMode();
    if (mode == ConversionMode::SingleFile) {
        window_.ShowInstruction(shown(
            emptyList ? "Click the 'Select a file to convert' button below to convert a version 1.x data file to the "
                        "new version 2 structure...\r\n\r\nAt the dialog window that will appear select the path to "
                        "an old *.MDB data file *AND* the 'target' location where the converted file will be placed "
                        "(default target = CineFiler2's 'Data' folder)."
                      : "Click the 'Select a file to convert' button below to convert a v1.x CineFiler data file to "
                        "the new version 2 structure...\r\n\r\nAt the dialog window that will appear select the path "
                        "to an old *.MDB data file *AND* the 'target' location where the converted file will be "
                        "placed (default target = CineFiler2's 'Data' folder)."));
    } else if (mode == ConversionMode::Csv) {
        window_.ShowInstruction(shown(
            "Click the 'Select CSV file to convert' button below to convert an exported version 1 CSV (*.TXT) file to "
            "the new version 2 structure...\r\n\r\nAt the dialog window that will appear select the path to an old "
            "*.TXT file *AND* the 'target' location where the converted file will be placed (default target = "
            "CineFiler2's 'Data' folder)."));
    } else {
        window_.ShowInstruction(shown(
            emptyList ? "Click the 'Select file locations' button below to retrieve the path to your old CineFiler v1 "
                        "data files and the target location for the converted v2 files...\r\n\r\nAt the dialog window "
                        "that will appear select the path to old *.MDB data files *AND* the 'target' location where "
                        "the converted files will be placed (default target = CineFiler2's 'Data' folder)."
                      : kFolderInstruction));
    }
    window_.FocusButton(WindowButton::SelectStart);
}

// A start without a checked file ends before the window enters its run state. After that the order
// matters: clear what the last run left, show the run, let the engine work, drop waiting input,
// and only then show the outcome.
void WindowCommands::runConversion()
{
    window_.SetStatus(kStartStatus);
    const int count = window_.AvailableCount();
    if (count == 0) {
        ShowMessageBox(&window_, "No files to process...", "There are no files to process in the 'Available' list.",
                       MessageIcon::Warning);
        backToSelection(true);
        return;
    }
    bool anyChecked = false;
    for (int i = 0; i < count && !anyChecked; ++i)
        anyChecked = window_.AvailableChecked(i);
    if (!anyChecked) {
        ShowMessageBox(&window_, "No files to process...",
                       "There are no files selected (checked) in the 'Available' list.", MessageIcon::Warning);
        backToSelection(false);
        return;
    }

    // These items decide the outcome and which lines leave the 'Available' list, so leftovers from
    // an earlier run would be counted as this one's. A cancellation left standing would likewise
    // end the first wait of this run.
    values_.convertedItems.clear();
    cancelled_ = false;
    const bool csv = window_.CheckedMode() == ConversionMode::Csv;
    window_.SetStatus(QString()); // the invitation to start no longer stands
    // eventFilter and repaintDuringRun both go by RunShown, so the window has to show the run
    // before the engine starts.
    window_.ShowRunUnderWay();
    InputGuard guard(window_);
    // With 0 the time since the last pass is far above the limit, so the next call paints the run
    // screen before the engine begins.
    lastRepaint_ = 0;
    repaintDuringRun();
    // The engine works inside this call and reports through the host methods below; they in turn
    // let the window repaint.
    const bool wentThrough = csv ? ConvertCsvFiles(values_, *this) : ConvertMdbFiles(values_, *this);
    guard.DropWaitingInput();
    // SetProgress and SetStatusText end a shown wait too, but a run can stop during a wait without
    // another report.
    window_.EndWait();

    QString outcome, instruction;
    bool complete = false;
    if (wentThrough && values_.convertedItems.empty()) {
        // Not a success to report: every file was declined, skipped or failed.
        outcome = "No file was converted.";
        instruction = "No file was converted in this run.\n\nThe conversion log (Convert.log, in the folder the "
                      "program was started in) names each file and why it was not converted.";
    } else if (wentThrough) {
        // From now on showCloseNotice may point to the log.
        values_.conversionDone = true;
        complete = true;
        outcome = "Conversion complete!";
        // The lines are taken out before the list of items is cleared, as it names them.
        window_.RemoveAvailable(values_.convertedItems);
        values_.convertedItems.clear();
        instruction =
            QString("Files shown in the 'converted files' listing have been converted to the new v2 format/structure ") +
            // The doubled "and and" of the Access modes is the program's own wording, kept as users know it.
            (csv ? "and can now be loaded into a CineFiler v2 edition.\n\n"
                 : "and and can now be loaded into a CineFiler v2 edition.\n\n") +
            "Please refer to the 'Reference | What's New in this Version' topic in the version 2 Help file for "
            "information on changes made to the program.\n\nPLEASE NOTE: Version 2 data files are NOT backward "
            "compatible with earlier versions of CineFiler.";
    } else {
        // Here the 'Available' list keeps its lines, including those of files converted before the
        // error, and conversionDone keeps its earlier value.
        outcome = "Errors were encountered during conversion!";
        instruction = "The last conversion attempt failed to complete successfully...\n\nPlease "
                      "investigate/correct any error messages that were reported and try again.";
    }
    returnToModeStep(kSingleTooltip);
    window_.ShowRunEnded(outcome, instruction, complete);
    // This has to follow ShowRunEnded: while the run is still shown, eventFilter would put the
    // close off once more.
    if (closeAfterRun_) { // asked for during the run
        closeAfterRun_ = false;
        window_.close();
    }
}

// Does nothing outside a run, so the reporting methods can call it freely. Within one, it handles
// pending events, and other slots can run before it returns.
void WindowCommands::repaintDuringRun()
{
    if (!window_.RunShown())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastRepaint_ < kRepaintEveryMs)
        return;
    // Noted before the events are handled, so a nested call from one of them finds the interval
    // just begun and returns.
    lastRepaint_ = now;
    // Paint what changed; the run's InputGuard drops every key and click meant
    // for the window, so none acts after the run (a run cannot be interrupted).
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The title is read as UTF-8 but the text in the local 8-bit encoding, since it can hold file
// names as the system gives them.
void WindowCommands::ShowMessage(MessageKind, const std::string &title, const std::string &text, MessageIcon icon)
{
    ShowMessageBox(&window_, QString::fromStdString(title), FromLocal8Bit(text), icon);
}

// Only the StarSuffix question can be answered without a box. If the user says No with the check
// box ticked, the next such question returns false at once, until FileStarted resets the answer.
bool WindowCommands::AskYesNo(QuestionKind kind, const std::string &title, const std::string &text,
                              MessageIcon icon, bool defaultYes)
{
    if (kind != QuestionKind::StarSuffix)
        return AskMessageBox(&window_, QString::fromStdString(title), FromLocal8Bit(text), icon, defaultYes);
    // The suffix question shows v1 values; every other text of the engine holds paths.
    if (fileSuffixAnswer_ != SuffixAnswer::Ask)
        return fileSuffixAnswer_ == SuffixAnswer::Yes;
    // Left unticked, the answer holds for this one question and the next one is asked again.
    bool toEvery = false;
    const bool yes = AskMessageBox(&window_, QString::fromStdString(title), FromWindows1252(text), icon, defaultYes,
                                   kSuffixAnswerToEvery, &toEvery);
    if (toEvery)
        fileSuffixAnswer_ = yes ? SuffixAnswer::Yes : SuffixAnswer::No;
    return yes;
}

// Forgets the answer given for the previous file, so the user is asked afresh in each one.
void WindowCommands::FileStarted(int)
{
    fileSuffixAnswer_ = SuffixAnswer::Ask;
}

// True tells the engine to go on waiting, false to give up. A turn lasts about 100 ms unless
// Cancel ends it sooner, so ten turns make roughly one second.
bool WindowCommands::KeepWaiting(WaitKind kind, const std::string &text)
{
    // Another run's log is not waited for: the window stops with the reason.
    if (kind == WaitKind::Log)
        return false;
    window_.ShowWait(FromLocal8Bit(text));
    // Repainted, Cancel taken, and a screen reader's questions answered as
    // they come (it asks dozens to speak one control) for 100 ms of each turn
    // of the wait: events that merely wait between turns are answered late.
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    // The loop is the receiver, so this connection goes when the loop does and turns do not pile
    // up connections.
    connect(&window_, &MainWindow::WaitCancelAsked, &loop, &QEventLoop::quit);
    loop.exec();
    // The flag stays set for the rest of the run, so once Cancel is pressed later waits also give
    // up after one turn.
    return !cancelled_;
}

int WindowCommands::AvailableCount() const
{
    return window_.AvailableCount();
}

// Indexes run from 0 to AvailableCount() - 1, and none is checked here before it is passed on.
std::string WindowCommands::AvailableItem(int index) const
{
    return window_.AvailableItem(index);
}

bool WindowCommands::AvailableChecked(int index) const
{
    return window_.AvailableChecked(index);
}

void WindowCommands::SetAvailableChecked(int index, bool checked)
{
    window_.SetAvailableChecked(index, checked);
}

// A new line can be painted at once, though within 50 ms of the last pass it waits for a later
// one.
void WindowCommands::AddConvertedLine(const std::string &line)
{
    window_.AddConvertedLine(line);
    repaintDuringRun();
}

void WindowCommands::EnableConvertedList()
{
    window_.EnableConvertedList();
}

// Progress means that the engine has moved on, so a wait still shown is ended before the bar
// changes.
void WindowCommands::SetProgress(int percent)
{
    window_.EndWait();
    window_.ShowProgress(percent);
    // Also when the bar waits to take the value: the wait ends in the event loop.
    repaintDuringRun();
}

// Ends a shown wait as SetProgress does. The text is read in the local 8-bit encoding, so that
// paths in it come out right.
void WindowCommands::SetStatusText(const std::string &text)
{
    window_.EndWait();
    window_.SetStatus(FromLocal8Bit(text));
    repaintDuringRun();
}
