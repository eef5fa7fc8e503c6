/*
** The commands of the main window and the conversion engine's host: the three
** mode screens, Reset, Close, Select/Start with the conversion run, Help and
** the close notice, bound to the window's buttons, options, shortcuts and close
** request; message boxes, questions, waits, the two lists, progress and status
** text for the engine. It works the window through its face (main_window.h),
** runs what the window's signals ask for, and lives as the window's child.
**
** Usage:
**     auto *commands = new WindowCommands(window, values, fonts);
**     ... the event loop runs the commands ...
*/
#pragma once

#include "conversion_host.h"
#include "shared_values.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class MainWindow;
struct UiFonts;

class WindowCommands : public QObject, public ConversionHost {
    Q_OBJECT
public:
    /* Binds the commands to `window`'s requests; it becomes the window's child. */
    WindowCommands(MainWindow &window, SharedValues &values, const UiFonts &fonts);
    /* Stops help viewers the program started (with the window). */
    ~WindowCommands() override;

    /* The commands. */
    void ShowFolderMode();
    void ShowSingleFileMode();
    void ShowCsvMode();
    void ResetSelections();
    void CloseCommand();
    void SelectStartCommand();
    void ShowHelp();

    /* Puts the window into the CSV mode for good: options 2 and 3 disabled. */
    void OfferOnlyCsvMode();
    /* True once the user asked to leave (Close command or close request). */
    bool QuitRequested() const { return quit_; }
    /* Stops help viewers the program started. */
    void CloseHelpViewers();

    /* ConversionHost */
    using ConversionHost::ShowMessage;
    void ShowMessage(MessageKind kind, const std::string &title, const std::string &text, MessageIcon icon) override;
    /* The suffix question also offers to give its answer to the rest of the file. */
    bool AskYesNo(QuestionKind kind, const std::string &title, const std::string &text, MessageIcon icon,
                  bool defaultYes) override;
    /* While the engine waits for something outside the program (another
       conversion's hold on the data source, the second reader), the overlay
       says so and offers Cancel, the window repainting throughout; a log
       another run holds is not waited for (the run stops with the reason). */
    bool KeepWaiting(WaitKind kind, const std::string &text) override;
    /* True once Cancel was pressed during a wait of this run. */
    bool StopRequested() const override { return cancelled_; }
    /* Ends the answer given to every suffix question of the file before. */
    void FileStarted(int index) override;
    int AvailableCount() const override;
    std::string AvailableItem(int index) const override;
    bool AvailableChecked(int index) const override;
    void SetAvailableChecked(int index, bool checked) override;
    void AddConvertedLine(const std::string &line) override;
    void EnableConvertedList() override;
    void SetProgress(int percent) override;
    void SetStatusText(const std::string &text) override;

protected:
    /* The window's close request: deferred during a run, else the close notice. */
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setModeScreen(int step, const char *columnTitle, const char *caption, const char *tooltip,
                       const QString &instruction);
    void showCloseNotice(bool closeCommand);
    /* Selection step, caption and tooltip of button 11 by the checked option
       (the single-file mode's tooltip given). */
    void returnToModeStep(const char *singleFileTooltip);
    void backToSelection(bool emptyList);
    void runConversion();
    void repaintDuringRun();
    /* Opens `path` in the desktop's handler for it (xdg-open); `noViewer` runs
       when none could be started. */
    void openWithDesktop(const QString &path, const std::function<void()> &noViewer);

    MainWindow &window_;
    SharedValues &values_;
    const UiFonts &fonts_;
    bool quit_ = false;              /* the user asked to leave */
    bool cancelled_ = false;         /* Cancel was pressed during a wait of this run */
    bool closeAfterRun_ = false;     /* the window was asked to close during the run */
    enum class SuffixAnswer { Ask, Yes, No };
    SuffixAnswer fileSuffixAnswer_ = SuffixAnswer::Ask; /* the answer to every suffix question of this file */
    qint64 lastRepaint_ = 0;         /* when the window was last repainted during a run (ms) */
    std::vector<int> helpViewers_;    /* process handles (pidfds) of help viewers the program started */
};

/* The program's own help page, installed beside it (<prefix>/share/cfconvert/),
   or empty when it is not there. */
QString HelpPagePath();
