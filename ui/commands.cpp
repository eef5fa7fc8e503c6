/*
** The commands of the main window: the three mode screens, Reset, Close,
** Select/Start with the conversion run, Help and the close notice.
*/
#include "conversion_log.h"
#include "conversions.h"
#include "file_version.h"
#include "input_guard.h"
#include "main_window.h"
#include "message_box.h"
#include "path_dialog.h"
#include "window_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace {

/* True while the process runs (not ended, not a zombie waiting for its parent). */
bool ProcessRuns(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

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

void MainWindow::setModeScreen(int step, const char *columnTitle, const char *caption, const char *tooltip,
                               const QString &instruction)
{
    values_.selectionStep = step;
    instruction_->clear();
    instruction_->hide();
    available_->setHeaderLabels({columnTitle});
    available_->setAccessibleName(columnTitle);
    setSelectCaption(caption, tooltip);
    instruction_->setText(instruction);
    instruction_->setToolTip(QString());
    instruction_->show();
    completeLabel_->hide();
}

void MainWindow::ShowFolderMode()
{
    if (folderOption_->isChecked())
        setModeScreen(0, kDataFilesTitle, kFolderCaption, kFolderTooltip, shown(kFolderInstruction));
}

void MainWindow::ShowSingleFileMode()
{
    if (singleFileOption_->isChecked())
        setModeScreen(1, kDataFilesTitle, kSingleCaption, kSingleTooltip, shown(kSingleInstruction));
}

void MainWindow::ShowCsvMode()
{
    if (csvOption_->isChecked())
        setModeScreen(1, kCsvFilesTitle, kCsvCaption, kCsvTooltip, shown(kCsvInstruction));
}

void MainWindow::ResetSelections()
{
    // Without ODBC the folder mode is out of reach: Reset stays in the CSV mode.
    if (!folderOption_->isEnabled()) {
        available_->clear();
        converted_->clear();
        SetStatus(kChooseModeStatus);
        csvOption_->setFocus(Qt::OtherFocusReason);
        csvOption_->setChecked(true);
        ShowCsvMode();
        return;
    }
    folderOption_->setFocus(Qt::OtherFocusReason);
    folderOption_->setChecked(true);
    available_->clear();
    converted_->clear();
    SetStatus(kChooseModeStatus);
    setModeScreen(0, kDataFilesTitle, kFolderCaption, kFolderTooltip, shown(kFolderInstruction));
}

void MainWindow::CloseCommand()
{
    showCloseNotice(true);
    quit_ = true;
    close();
}

void MainWindow::showCloseNotice(bool closeCommand)
{
    if (!values_.conversionDone)
        return;
    const std::string log = LogPath(values_.workingFolder);
    struct stat info;
    if (stat(log.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || (closeCommand && info.st_size < 1))
        return;
    ShowMessageBox(this, "For your information...",
                   // "peformed": the program's own wording, kept as users know it.
                   "A record of the actions peformed by this file conversion has been stored in the following "
                   "file:\r\n\t" +
                       FromLocal8Bit(log) +
                       "\r\n\r\nYou can view this file with any text editor (such as NotePad) or word processor that "
                       "can open a plain ASCII text file.\r\n\r\nYou are strongly encouraged to verify the integrity "
                       "and accuracy of the converted files by loading them into your v2 application.",
                   MessageIcon::Information);
}

void MainWindow::ShowHelp()
{
    const char *const helpFile = "CineFilr.chm";
    if (!FileExists(helpFile)) {
        // v1's help is not there: the program's own help page, when installed.
        const QString page = HelpPagePath();
        if (page.isEmpty()) {
            ShowMessageBox(this, "File not found",
                           "Unable to locate the program's Help file (CineFilr.chm) in the current folder.",
                           MessageIcon::Information);
            help_->setFocus(Qt::OtherFocusReason);
            return;
        }
        openWithDesktop(page, [this, page] {
            ShowMessageBox(this, "Help viewer not found",
                           "No web browser could be started to show the program's help page:\r\n\t" + page +
                               "\r\n\r\nOpen that file in a web browser.",
                           MessageIcon::Information);
        });
        return;
    }
    // One viewer of ours at a time: a press while it runs starts no other.
    helpViewers_.erase(std::remove_if(helpViewers_.begin(), helpViewers_.end(),
                                      [](qint64 pid) { return !ProcessRuns(static_cast<pid_t>(pid)); }),
                       helpViewers_.end());
    if (!helpViewers_.empty())
        return;
    const QString path = QDir::current().absoluteFilePath(helpFile);
    const QString viewer = QStandardPaths::findExecutable("xchm");
    qint64 pid = 0;
    if (!viewer.isEmpty() &&
        QProcess::startDetached(viewer, {"file:" + path + "#xchm:/html/CnvrtUtil.htm"}, QString(), &pid)) {
        helpViewers_.push_back(pid);
        return;
    }
    openWithDesktop(path, [this, path] {
        ShowMessageBox(this, "Help viewer not found",
                       "No viewer for the program's Help file could be started:\r\n\t" + path +
                           "\r\n\r\nInstall a viewer for compiled HTML help (*.chm) files, such as xchm, and try "
                           "again.",
                       MessageIcon::Information);
    });
}

void MainWindow::openWithDesktop(const QString &path, const std::function<void()> &noViewer)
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

void MainWindow::CloseHelpViewers()
{
    for (qint64 pid : helpViewers_)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    helpViewers_.clear();
}

void MainWindow::SelectStartCommand()
{
    completeLabel_->hide();
    if (values_.selectionStep == 2) {
        runConversion();
        return;
    }
    SetStatus(kSelectStatus);
    const PathSelection chosen = values_.selectionStep == 0
                                     ? SelectFolderPaths(*this, values_, fonts_)
                                     : SelectSingleFilePaths(*this, values_, fonts_, csvOption_->isChecked());
    if (chosen.sourceChosen) {
        ClearAvailable();
        for (const std::string &source : chosen.sources)
            AppendAvailable(source);
    }
    selectStart_->setFocus(Qt::OtherFocusReason);
    if (chosen.sources.empty() || values_.selectionStep > 1)
        return;

    QString folder = FromLocal8Bit(values_.targetFolder);
    if (folder.endsWith('/'))
        folder.chop(1);
    showReadyText(folder, chosen.sources.size() == 1, values_.selectionStep == 0);
    SetStatus(kStartStatus);
    progress_->setValue(0);
    setSelectCaption("&Start file conversion", "Start converting the selected file(s)");
    values_.selectionStep = 2;
}

void MainWindow::showReadyText(const QString &folder, bool oneFile, bool folderMode)
{
    auto text = [&](const QString &shownFolder) {
        QString ready = QString("The 'available' *.MDB data ") + (oneFile ? "file" : "files") +
                        " shown in the list box on the right will be converted to the new format and structure "
                        "used by version 2 of CineFiler.  (If you have not already backed up these files you should "
                        "do so BEFORE proceeding with this conversion.)\n\nConverted files will be placed in the "
                        "following folder: '" +
                        shownFolder + "'";
        if (folderMode)
            ready += "\n\n*** UNCHECK any file(s) you DO NOT want to convert at this time.";
        return ready;
    };
    // A long folder wraps before its separators (a zero-width space before each
    // "/" but the first), never between the quote and the path; one too long
    // even so loses its middle, and the whole text is the label's tooltip.
    const QChar breakHere(0x200B);
    auto wrappable = [&](QString path) {
        path.replace("/", QString(breakHere) + "/");
        return path.startsWith(breakHere) ? path.mid(1) : path;
    };
    auto fits = [&](const QString &candidate) {
        const QRect room = instruction_->contentsRect();
        return instruction_->fontMetrics()
                   .boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, candidate)
                   .height() <= room.height();
    };
    QString display = text(wrappable(folder));
    for (int keep = folder.size() - 1; !fits(display) && keep > 8; keep -= 4)
        display = text(wrappable(folder.left(keep / 2)) + QString(QChar(0x2026)) +
                       wrappable(folder.right(keep - keep / 2)));
    instruction_->setText(display);
    // As rich text the tooltip wraps to a readable width instead of one long line.
    instruction_->setToolTip(display == text(wrappable(folder))
                                 ? QString()
                                 : "<p>" + text(folder).toHtmlEscaped().replace("\n", "<br>") + "</p>");
}

void MainWindow::returnToModeStep(const char *singleFileTooltip)
{
    if (singleFileOption_->isChecked()) {
        values_.selectionStep = 1;
        setSelectCaption(kSingleCaption, singleFileTooltip);
    } else if (csvOption_->isChecked()) {
        values_.selectionStep = 1;
        setSelectCaption(kCsvCaption, kCsvTooltip);
    } else {
        values_.selectionStep = 0;
        setSelectCaption(kFolderCaption, kFolderTooltip);
    }
    selectStart_->setEnabled(true);
    reset_->setEnabled(true);
    close_->setEnabled(true);
}

void MainWindow::backToSelection(bool emptyList)
{
    completeLabel_->hide();
    instruction_->setToolTip(QString());
    returnToModeStep(emptyList ? " Select an old v1.x data file and the location for the new (converted) file "
                               : kSingleTooltip);
    if (singleFileOption_->isChecked()) {
        instruction_->setText(shown(
            emptyList ? "Click the 'Select a file to convert' button below to convert a version 1.x data file to the "
                        "new version 2 structure...\r\n\r\nAt the dialog window that will appear select the path to "
                        "an old *.MDB data file *AND* the 'target' location where the converted file will be placed "
                        "(default target = CineFiler2's 'Data' folder)."
                      : "Click the 'Select a file to convert' button below to convert a v1.x CineFiler data file to "
                        "the new version 2 structure...\r\n\r\nAt the dialog window that will appear select the path "
                        "to an old *.MDB data file *AND* the 'target' location where the converted file will be "
                        "placed (default target = CineFiler2's 'Data' folder)."));
    } else if (csvOption_->isChecked()) {
        instruction_->setText(shown(
            "Click the 'Select CSV file to convert' button below to convert an exported version 1 CSV (*.TXT) file to "
            "the new version 2 structure...\r\n\r\nAt the dialog window that will appear select the path to an old "
            "*.TXT file *AND* the 'target' location where the converted file will be placed (default target = "
            "CineFiler2's 'Data' folder)."));
    } else {
        instruction_->setText(shown(
            emptyList ? "Click the 'Select file locations' button below to retrieve the path to your old CineFiler v1 "
                        "data files and the target location for the converted v2 files...\r\n\r\nAt the dialog window "
                        "that will appear select the path to old *.MDB data files *AND* the 'target' location where "
                        "the converted files will be placed (default target = CineFiler2's 'Data' folder)."
                      : kFolderInstruction));
    }
    selectStart_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::runConversion()
{
    SetStatus(kStartStatus);
    const int count = available_->topLevelItemCount();
    if (count == 0) {
        ShowMessageBox(this, "No files to process...", "There are no files to process in the 'Available' list.",
                       MessageIcon::Warning);
        backToSelection(true);
        return;
    }
    bool anyChecked = false;
    for (int i = 0; i < count && !anyChecked; ++i)
        anyChecked = available_->topLevelItem(i)->checkState(0) == Qt::Checked;
    if (!anyChecked) {
        ShowMessageBox(this, "No files to process...",
                       "There are no files selected (checked) in the 'Available' list.", MessageIcon::Warning);
        backToSelection(false);
        return;
    }

    values_.convertedItems.clear();
    cancelled_ = false;
    overlay_->show();
    overlay_->raise();
    // The focus leaves the Start button for the window itself: disabling the
    // focused button would hand it (and its hint) to Help.
    setFocus(Qt::OtherFocusReason);
    selectStart_->setEnabled(false);
    reset_->setEnabled(false);
    close_->setEnabled(false);
    // Help and the mode options take no input during a run either: they look it.
    const bool modesEnabled = folderOption_->isEnabled();
    for (QWidget *control : std::initializer_list<QWidget *>{help_, folderOption_, singleFileOption_, csvOption_})
        control->setEnabled(false);
    const bool csv = csvOption_->isChecked();
    // A click during the run would give the lists the focus (and their hint):
    // they take none until it ends.
    const Qt::FocusPolicy availableFocus = available_->focusPolicy(), convertedFocus = converted_->focusPolicy();
    available_->setFocusPolicy(Qt::NoFocus);
    converted_->setFocusPolicy(Qt::NoFocus);
    InputGuard guard(*this);
    running_ = true;
    lastRepaint_ = 0;
    repaintDuringRun();
    const bool wentThrough = csv ? ConvertCsvFiles(values_, *this) : ConvertMdbFiles(values_, *this);
    guard.DropWaitingInput();
    running_ = false;
    endWaiting();
    available_->setFocusPolicy(availableFocus);
    converted_->setFocusPolicy(convertedFocus);
    help_->setEnabled(true);
    csvOption_->setEnabled(true);
    folderOption_->setEnabled(modesEnabled);
    singleFileOption_->setEnabled(modesEnabled);

    progress_->setValue(0);
    instruction_->setFont(fonts_.text);
    instruction_->setToolTip(QString());
    QString outcome; // the status text, once the focus has moved
    if (wentThrough && values_.convertedItems.empty()) {
        // Not a success to report: every file was declined, skipped or failed.
        outcome = "No file was converted.";
        instruction_->setText("No file was converted in this run.\n\nThe conversion log (Convert.log, in the folder "
                              "the program was started in) names each file and why it was not converted.");
    } else if (wentThrough) {
        values_.conversionDone = true;
        outcome = "Conversion complete!";
        for (auto it = values_.convertedItems.rbegin(); it != values_.convertedItems.rend(); ++it)
            delete available_->takeTopLevelItem(*it);
        values_.convertedItems.clear();
        instruction_->setText(
            QString("Files shown in the 'converted files' listing have been converted to the new v2 format/structure ") +
            // The doubled "and and" of the Access modes is the program's own wording, kept as users know it.
            (csv ? "and can now be loaded into a CineFiler v2 edition.\n\n"
                 : "and and can now be loaded into a CineFiler v2 edition.\n\n") +
            "Please refer to the 'Reference | What's New in this Version' topic in the version 2 Help file for "
            "information on changes made to the program.\n\nPLEASE NOTE: Version 2 data files are NOT backward "
            "compatible with earlier versions of CineFiler.");
        completeLabel_->show();
    } else {
        outcome = "Errors were encountered during conversion!";
        instruction_->setText("The last conversion attempt failed to complete successfully...\n\nPlease "
                              "investigate/correct any error messages that were reported and try again.");
    }
    converted_->setEnabled(converted_->count() > 0);
    overlay_->hide();

    returnToModeStep(kSingleTooltip);
    close_->setFocus(Qt::OtherFocusReason);
    RememberFocus(); // activation after a message box must not take it back to Start
    // The run's outcome, not the hint of the control that took the focus.
    SetStatus(outcome);
    if (closeAfterRun_) { // asked for during the run
        closeAfterRun_ = false;
        close();
    }
}
