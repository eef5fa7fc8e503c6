/*
** The commands of the main window and the engine's host. See commands.h.
*/
#include "commands.h"

#include "conversion_log.h"
#include "conversions.h"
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
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTreeWidget>

#include <sys/stat.h>

#include <csignal>

namespace {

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

QString shown(const char *text)
{
    return QString::fromLatin1(text).replace("\r\n", "\n");
}

/* True when the file system reports a size for the name: a file, not a folder. */
bool FileExists(const std::string &name)
{
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    const std::string trimmed = name.substr(first, name.find_last_not_of(' ') - first + 1);
    struct stat info;
    return stat(trimmed.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

WindowCommands::WindowCommands(MainWindow &window, SharedValues &values, const UiFonts &fonts)
    : QObject(&window), window_(window), values_(values), fonts_(fonts)
{
    setObjectName("windowCommands");
    bindControls();
    bindShortcuts();
    window.installEventFilter(this); // its close request
}

WindowCommands::~WindowCommands()
{
    CloseHelpViewers();
}

WindowCommands &CommandsOf(MainWindow &window)
{
    return *window.findChild<WindowCommands *>("windowCommands", Qt::FindDirectChildrenOnly);
}

const WindowControls &WindowCommands::c() const
{
    return window_.Controls();
}

void WindowCommands::bindControls()
{
    // Control events: remember the focus, then run the command.
    auto onClick = [this](QAbstractButton *button, void (WindowCommands::*command)()) {
        connect(button, &QAbstractButton::clicked, this, [this, command] {
            window_.RememberFocus();
            (this->*command)();
        });
    };
    onClick(c().selectStart, &WindowCommands::SelectStartCommand);
    onClick(c().reset, &WindowCommands::ResetSelections);
    onClick(c().help, &WindowCommands::ShowHelp);
    onClick(c().close, &WindowCommands::CloseCommand);
    onClick(c().folderOption, &WindowCommands::ShowFolderMode);
    onClick(c().singleFileOption, &WindowCommands::ShowSingleFileMode);
    onClick(c().csvOption, &WindowCommands::ShowCsvMode);
    connect(c().waitCancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
}

void WindowCommands::bindShortcuts()
{
    struct Binding {
        const char *keys;
        std::function<void()> action;
    };
    auto focusAnd = [this](QWidget *control, void (WindowCommands::*command)()) {
        return [this, control, command] {
            control->setFocus(Qt::ShortcutFocusReason);
            (this->*command)();
        };
    };
    // An option disabled because the ODBC environment is missing stays out of reach.
    auto option = [this](QRadioButton *button, void (WindowCommands::*command)()) {
        return [this, button, command] {
            if (!button->isEnabled())
                return;
            button->setChecked(true);
            button->setFocus(Qt::ShortcutFocusReason);
            (this->*command)();
        };
    };
    const Binding bindings[] = {
        {"Alt+S", focusAnd(c().selectStart, &WindowCommands::SelectStartCommand)},
        {"Alt+C", focusAnd(c().close, &WindowCommands::CloseCommand)},
        {"Alt+H", focusAnd(c().help, &WindowCommands::ShowHelp)},
        {"Alt+R", focusAnd(c().reset, &WindowCommands::ResetSelections)},
        {"Alt+A", option(c().folderOption, &WindowCommands::ShowFolderMode)},
        {"Alt+D", option(c().singleFileOption, &WindowCommands::ShowSingleFileMode)},
        {"Alt+V", option(c().csvOption, &WindowCommands::ShowCsvMode)},
        {"F1", focusAnd(c().help, &WindowCommands::ShowHelp)},
    };
    for (const Binding &binding : bindings) {
        auto *shortcut = new QShortcut(QKeySequence(binding.keys), &window_);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action = binding.action] {
            if (running_)
                return;
            action();
            window_.RememberFocus();
        });
    }
}

bool WindowCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &window_ || event->type() != QEvent::Close)
        return false;
    if (running_) { // a run is not broken off: the window closes when it has ended
        closeAfterRun_ = true;
        window_.SetStatus(kClosesAfterRunStatus);
        event->ignore();
        return true;
    }
    if (!quit_) {
        showCloseNotice(false);
        quit_ = true;
    }
    return false; // the window closes
}

void WindowCommands::OfferOnlyCsvMode()
{
    c().csvOption->setChecked(true);
    c().folderOption->setEnabled(false);
    c().singleFileOption->setEnabled(false);
    ShowCsvMode();
    c().csvOption->setFocus(Qt::OtherFocusReason);
}

void WindowCommands::setModeScreen(int step, const char *columnTitle, const char *caption, const char *tooltip,
                                   const QString &instruction)
{
    values_.selectionStep = step;
    window_.ShowModeScreen(columnTitle, caption, tooltip, instruction);
}

void WindowCommands::ShowFolderMode()
{
    if (c().folderOption->isChecked())
        setModeScreen(0, kDataFilesTitle, kFolderCaption, kFolderTooltip, shown(kFolderInstruction));
}

void WindowCommands::ShowSingleFileMode()
{
    if (c().singleFileOption->isChecked())
        setModeScreen(1, kDataFilesTitle, kSingleCaption, kSingleTooltip, shown(kSingleInstruction));
}

void WindowCommands::ShowCsvMode()
{
    if (c().csvOption->isChecked())
        setModeScreen(1, kCsvFilesTitle, kCsvCaption, kCsvTooltip, shown(kCsvInstruction));
}

void WindowCommands::ResetSelections()
{
    // Without ODBC the folder mode is out of reach: Reset stays in the CSV mode.
    if (!c().folderOption->isEnabled()) {
        c().available->clear();
        c().converted->clear();
        window_.SetStatus(kChooseModeStatus);
        c().csvOption->setFocus(Qt::OtherFocusReason);
        c().csvOption->setChecked(true);
        ShowCsvMode();
        return;
    }
    c().folderOption->setFocus(Qt::OtherFocusReason);
    c().folderOption->setChecked(true);
    c().available->clear();
    c().converted->clear();
    window_.SetStatus(kChooseModeStatus);
    setModeScreen(0, kDataFilesTitle, kFolderCaption, kFolderTooltip, shown(kFolderInstruction));
}

void WindowCommands::CloseCommand()
{
    showCloseNotice(true);
    quit_ = true;
    window_.close();
}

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
            c().help->setFocus(Qt::OtherFocusReason);
            return;
        }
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
    const QString path = QDir::current().absoluteFilePath(helpFile);
    const QString viewer = QStandardPaths::findExecutable("xchm");
    qint64 pid = 0;
    if (!viewer.isEmpty() &&
        QProcess::startDetached(viewer, {"file:" + path + "#xchm:/html/CnvrtUtil.htm"}, QString(), &pid)) {
        helpViewers_.push_back(pid);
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
    connect(process, &QProcess::finished, this, [process, noViewer](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            noViewer();
    });
    connect(process, &QProcess::errorOccurred, this, [process, noViewer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            noViewer();
        }
    });
    process->start(opener, {path});
}

QString HelpPagePath()
{
    // Installed beside the program: <prefix>/bin/CFConvert, <prefix>/share/cfconvert/.
    const QFileInfo page(QFileInfo(QString::fromStdString(RunningProgramPath())).absolutePath() +
                         "/../share/cfconvert/cfconvert-help.html");
    return page.isFile() ? page.canonicalFilePath() : QString();
}

void WindowCommands::CloseHelpViewers()
{
    for (qint64 pid : helpViewers_)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    helpViewers_.clear();
}

void WindowCommands::SelectStartCommand()
{
    c().completeLabel->hide();
    if (values_.selectionStep == 2) {
        runConversion();
        return;
    }
    window_.SetStatus(kSelectStatus);
    const PathSelection chosen = values_.selectionStep == 0
                                     ? SelectFolderPaths(window_, values_, fonts_)
                                     : SelectSingleFilePaths(window_, values_, fonts_, c().csvOption->isChecked());
    if (chosen.sourceChosen) {
        window_.ClearAvailable();
        for (const std::string &source : chosen.sources)
            window_.AppendAvailable(source);
    }
    c().selectStart->setFocus(Qt::OtherFocusReason);
    if (chosen.sources.empty() || values_.selectionStep > 1)
        return;

    QString folder = FromLocal8Bit(values_.targetFolder);
    if (folder.endsWith('/'))
        folder.chop(1);
    window_.ShowReadyText(folder, chosen.sources.size() == 1, values_.selectionStep == 0);
    window_.SetStatus(kStartStatus);
    c().progress->setValue(0);
    window_.SetSelectCaption("&Start file conversion", "Start converting the selected file(s)");
    values_.selectionStep = 2;
}

void WindowCommands::returnToModeStep(const char *singleFileTooltip)
{
    if (c().singleFileOption->isChecked()) {
        values_.selectionStep = 1;
        window_.SetSelectCaption(kSingleCaption, singleFileTooltip);
    } else if (c().csvOption->isChecked()) {
        values_.selectionStep = 1;
        window_.SetSelectCaption(kCsvCaption, kCsvTooltip);
    } else {
        values_.selectionStep = 0;
        window_.SetSelectCaption(kFolderCaption, kFolderTooltip);
    }
    c().selectStart->setEnabled(true);
    c().reset->setEnabled(true);
    c().close->setEnabled(true);
}

void WindowCommands::backToSelection(bool emptyList)
{
    c().completeLabel->hide();
    c().instruction->setToolTip(QString());
    returnToModeStep(emptyList ? " Select an old v1.x data file and the location for the new (converted) file "
                               : kSingleTooltip);
    if (c().singleFileOption->isChecked()) {
        c().instruction->setText(shown(
            emptyList ? "Click the 'Select a file to convert' button below to convert a version 1.x data file to the "
                        "new version 2 structure...\r\n\r\nAt the dialog window that will appear select the path to "
                        "an old *.MDB data file *AND* the 'target' location where the converted file will be placed "
                        "(default target = CineFiler2's 'Data' folder)."
                      : "Click the 'Select a file to convert' button below to convert a v1.x CineFiler data file to "
                        "the new version 2 structure...\r\n\r\nAt the dialog window that will appear select the path "
                        "to an old *.MDB data file *AND* the 'target' location where the converted file will be "
                        "placed (default target = CineFiler2's 'Data' folder)."));
    } else if (c().csvOption->isChecked()) {
        c().instruction->setText(shown(
            "Click the 'Select CSV file to convert' button below to convert an exported version 1 CSV (*.TXT) file to "
            "the new version 2 structure...\r\n\r\nAt the dialog window that will appear select the path to an old "
            "*.TXT file *AND* the 'target' location where the converted file will be placed (default target = "
            "CineFiler2's 'Data' folder)."));
    } else {
        c().instruction->setText(shown(
            emptyList ? "Click the 'Select file locations' button below to retrieve the path to your old CineFiler v1 "
                        "data files and the target location for the converted v2 files...\r\n\r\nAt the dialog window "
                        "that will appear select the path to old *.MDB data files *AND* the 'target' location where "
                        "the converted files will be placed (default target = CineFiler2's 'Data' folder)."
                      : kFolderInstruction));
    }
    c().selectStart->setFocus(Qt::OtherFocusReason);
}

void WindowCommands::runConversion()
{
    window_.SetStatus(kStartStatus);
    const int count = c().available->topLevelItemCount();
    if (count == 0) {
        ShowMessageBox(&window_, "No files to process...", "There are no files to process in the 'Available' list.",
                       MessageIcon::Warning);
        backToSelection(true);
        return;
    }
    bool anyChecked = false;
    for (int i = 0; i < count && !anyChecked; ++i)
        anyChecked = c().available->topLevelItem(i)->checkState(0) == Qt::Checked;
    if (!anyChecked) {
        ShowMessageBox(&window_, "No files to process...",
                       "There are no files selected (checked) in the 'Available' list.", MessageIcon::Warning);
        backToSelection(false);
        return;
    }

    values_.convertedItems.clear();
    cancelled_ = false;
    c().overlay->show();
    c().overlay->raise();
    // The focus leaves the Start button for the window itself: disabling the
    // focused button would hand it (and its hint) to Help.
    window_.setFocus(Qt::OtherFocusReason);
    c().selectStart->setEnabled(false);
    c().reset->setEnabled(false);
    c().close->setEnabled(false);
    // Help and the mode options take no input during a run either: they look it.
    const bool modesEnabled = c().folderOption->isEnabled();
    for (QWidget *control : std::initializer_list<QWidget *>{c().help, c().folderOption, c().singleFileOption, c().csvOption})
        control->setEnabled(false);
    const bool csv = c().csvOption->isChecked();
    // A click during the run would give the lists the focus (and their hint):
    // they take none until it ends.
    const Qt::FocusPolicy availableFocus = c().available->focusPolicy(), convertedFocus = c().converted->focusPolicy();
    c().available->setFocusPolicy(Qt::NoFocus);
    c().converted->setFocusPolicy(Qt::NoFocus);
    InputGuard guard(window_);
    running_ = true;
    lastRepaint_ = 0;
    repaintDuringRun();
    const bool wentThrough = csv ? ConvertCsvFiles(values_, *this) : ConvertMdbFiles(values_, *this);
    guard.DropWaitingInput();
    running_ = false;
    endWaiting();
    c().available->setFocusPolicy(availableFocus);
    c().converted->setFocusPolicy(convertedFocus);
    c().help->setEnabled(true);
    c().csvOption->setEnabled(true);
    c().folderOption->setEnabled(modesEnabled);
    c().singleFileOption->setEnabled(modesEnabled);

    c().progress->setValue(0);
    c().instruction->setFont(fonts_.text);
    c().instruction->setToolTip(QString());
    QString outcome; // the status text, once the focus has moved
    if (wentThrough && values_.convertedItems.empty()) {
        // Not a success to report: every file was declined, skipped or failed.
        outcome = "No file was converted.";
        c().instruction->setText("No file was converted in this run.\n\nThe conversion log (Convert.log, in the folder "
                              "the program was started in) names each file and why it was not converted.");
    } else if (wentThrough) {
        values_.conversionDone = true;
        outcome = "Conversion complete!";
        for (auto it = values_.convertedItems.rbegin(); it != values_.convertedItems.rend(); ++it)
            delete c().available->takeTopLevelItem(*it);
        values_.convertedItems.clear();
        c().instruction->setText(
            QString("Files shown in the 'converted files' listing have been converted to the new v2 format/structure ") +
            // The doubled "and and" of the Access modes is the program's own wording, kept as users know it.
            (csv ? "and can now be loaded into a CineFiler v2 edition.\n\n"
                 : "and and can now be loaded into a CineFiler v2 edition.\n\n") +
            "Please refer to the 'Reference | What's New in this Version' topic in the version 2 Help file for "
            "information on changes made to the program.\n\nPLEASE NOTE: Version 2 data files are NOT backward "
            "compatible with earlier versions of CineFiler.");
        c().completeLabel->show();
    } else {
        outcome = "Errors were encountered during conversion!";
        c().instruction->setText("The last conversion attempt failed to complete successfully...\n\nPlease "
                              "investigate/correct any error messages that were reported and try again.");
    }
    c().converted->setEnabled(c().converted->count() > 0);
    c().overlay->hide();

    returnToModeStep(kSingleTooltip);
    c().close->setFocus(Qt::OtherFocusReason);
    window_.RememberFocus(); // activation after a message box must not take it back to Start
    // The run's outcome, not the hint of the control that took the focus; a
    // screen reader speaks it with Close, whose description it is until the
    // focus next arrives there (the reader asks once this turn has ended).
    window_.SetStatus(outcome);
    c().close->setAccessibleDescription(outcome);
    if (closeAfterRun_) { // asked for during the run
        closeAfterRun_ = false;
        window_.close();
    }
}

void WindowCommands::repaintDuringRun()
{
    if (!running_)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastRepaint_ < kRepaintEveryMs)
        return;
    lastRepaint_ = now;
    // Paint what changed; the run's InputGuard drops every key and click meant
    // for the window, so none acts after the run (a run cannot be interrupted).
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WindowCommands::ShowMessage(MessageKind, const std::string &title, const std::string &text, MessageIcon icon)
{
    ShowMessageBox(&window_, QString::fromStdString(title), FromLocal8Bit(text), icon);
}

bool WindowCommands::AskYesNo(QuestionKind kind, const std::string &title, const std::string &text,
                              MessageIcon icon, bool defaultYes)
{
    // The invitation to start no longer stands once the run asks its first question.
    if (window_.StatusText() == kStartStatus)
        window_.SetStatus(QString());
    if (kind != QuestionKind::StarSuffix)
        return AskMessageBox(&window_, QString::fromStdString(title), FromLocal8Bit(text), icon, defaultYes);
    // The suffix question shows v1 values; every other text of the engine holds paths.
    if (fileSuffixAnswer_ != SuffixAnswer::Ask)
        return fileSuffixAnswer_ == SuffixAnswer::Yes;
    bool toEvery = false;
    const bool yes = AskMessageBox(&window_, QString::fromStdString(title), FromWindows1252(text), icon, defaultYes,
                                   kSuffixAnswerToEvery, &toEvery);
    if (toEvery)
        fileSuffixAnswer_ = yes ? SuffixAnswer::Yes : SuffixAnswer::No;
    return yes;
}

void WindowCommands::FileStarted(int)
{
    fileSuffixAnswer_ = SuffixAnswer::Ask;
}

bool WindowCommands::KeepWaiting(WaitKind kind, const std::string &text)
{
    // Another run's log is not waited for: the window stops with the reason.
    if (kind == WaitKind::Log)
        return false;
    if (!waiting_) {
        waiting_ = true;
        window_.ShowWait(FromLocal8Bit(text));
    }
    c().statusField->setText(FromLocal8Bit(text));
    // Repainted, and Cancel taken, throughout the wait.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !cancelled_;
}

void WindowCommands::endWaiting()
{
    if (!waiting_)
        return;
    waiting_ = false;
    window_.EndWait();
}

int WindowCommands::AvailableCount() const
{
    return window_.AvailableCount();
}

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

void WindowCommands::AddConvertedLine(const std::string &line)
{
    window_.AddConvertedLine(line);
    repaintDuringRun();
}

void WindowCommands::EnableConvertedList()
{
    window_.EnableConvertedList();
}

void WindowCommands::SetProgress(int percent)
{
    endWaiting();
    if (c().progress->value() == percent)
        return;
    c().progress->setValue(percent);
    repaintDuringRun();
}

void WindowCommands::SetStatusText(const std::string &text)
{
    endWaiting();
    // Once the close box was pressed during the run, its notice stays in view
    // until the run ends; the progress and the lists go on saying how far it is.
    window_.SetStatus(closeAfterRun_ ? QString(kClosesAfterRunStatus) : FromLocal8Bit(text));
    repaintDuringRun();
}
