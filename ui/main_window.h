/*
** The main window: seventeen controls at fixed places in a fixed-size window,
** a status bar with one text field and a progress bar, and the commands that
** the buttons, mode options and shortcuts run. It is also the conversion
** engine's host: message boxes, the two lists, progress and status text.
**
** Every control has the object name "control<id>" (for example "control11" for
** the Select/Start button), so tests and tools can find it.
**
** Usage:
**     const UiFonts fonts = MakeUiFonts();     // outlives the window
**     MainWindow window(values, fonts);
**     window.show();   // then the event loop runs the commands
*/
#pragma once

#include "conversion_host.h"
#include "shared_values.h"
#include "ui_fonts.h"

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QAbstractButton;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

/* The program's own help page, installed beside it (<prefix>/share/cfconvert/),
   or empty when it is not there. */
QString HelpPagePath();

/* The identifiers of the main window's controls. */
enum ControlId {
    kHeaderLine = 0, kModeFrame = 1, kFolderOption = 2, kSingleFileOption = 3, kCsvOption = 4,
    kCompleteLabel = 5, kInstructionText = 6, kOverlayText = 7, kAvailableList = 8, kConvertedLabel = 9,
    kConvertedList = 10, kSelectStartButton = 11, kResetButton = 12, kHelpButton = 13, kCloseButton = 14,
    kProgressBar = 15, kOverlay = 16
};

class MainWindow : public QWidget, public ConversionHost {
    Q_OBJECT
public:
    MainWindow(SharedValues &values, const UiFonts &fonts);
    ~MainWindow() override;

    /* The control with identifier `id`. */
    QWidget *Control(int id) const;
    /* The text of status-bar field 0. */
    QString StatusText() const;
    /* Puts the window into the CSV mode for good: options 2 and 3 disabled. */
    void OfferOnlyCsvMode();
    /* Notes the control that has the keyboard focus now; activation brings it back. */
    void RememberFocus();
    /* True once the user asked to leave (Close command or close request). */
    bool QuitRequested() const { return quit_; }

    /* The commands of the window. */
    void ShowFolderMode();
    void ShowSingleFileMode();
    void ShowCsvMode();
    void ResetSelections();
    void CloseCommand();
    void SelectStartCommand();
    void ShowHelp();

    /* Stops help viewers the program started. */
    void CloseHelpViewers();

    /* ConversionHost */
    using ConversionHost::ShowMessage;
    void ShowMessage(MessageKind kind, const std::string &title, const std::string &text, MessageIcon icon) override;
    bool AskYesNo(QuestionKind kind, const std::string &title, const std::string &text, MessageIcon icon,
                  bool defaultYes) override;
    /* The window waits for the data source (one file's read), painting; not for
       a log another run holds, which can last that whole run: a run here
       cannot be interrupted, so it stops with "Aborting procedure" instead. */
    /* While the engine waits for something outside the program (another
       conversion's hold on the data source, the second reader), the overlay
       says so and offers Cancel, the window repainting throughout. */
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

    /* The available list, for the path dialog: emptied, or a path appended
       (checked, not selected). */
    void ClearAvailable();
    void AppendAvailable(const std::string &path);

    /* Writes status-bar field 0 (a hint or a command's text). */
    void SetStatus(const QString &text);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void bindShortcuts();
    void setModeScreen(int step, const char *columnTitle, const char *caption, const char *tooltip,
                       const QString &instruction);
    void setSelectCaption(const char *caption, const char *tooltip);
    void showCloseNotice(bool closeCommand);
    /* Selection step, caption and tooltip of button 11 by the checked option
       (the single-file mode's tooltip given), and buttons 11, 12, 14 enabled. */
    void returnToModeStep(const char *singleFileTooltip);
    void backToSelection(bool emptyList);
    /* The ready text of selection step 2 in the instruction label, for the
       target `folder`, readable whatever the folder's length. */
    void showReadyText(const QString &folder, bool oneFile, bool folderMode);
    void runConversion();
    /* Opens `path` in the desktop's handler for it (xdg-open); `noViewer` runs
       when none could be started. */
    void openWithDesktop(const QString &path, const std::function<void()> &noViewer);
    /* Tells assistive technology the status text anew, after the focus change at hand. */
    void announceStatus();
    void repaintDuringRun();
    /* Puts the overlay back as it stands during a run, once a wait is over. */
    void endWaiting();

    SharedValues &values_;
    const UiFonts &fonts_;
    std::array<QWidget *, 17> controls_{}; /* by identifier */
    QRadioButton *folderOption_ = nullptr;
    QRadioButton *singleFileOption_ = nullptr;
    QRadioButton *csvOption_ = nullptr;
    QLabel *completeLabel_ = nullptr;
    QLabel *instruction_ = nullptr;
    QFrame *overlay_ = nullptr;
    QLabel *overlayText_ = nullptr;
    QPushButton *waitCancel_ = nullptr; /* Cancel of a wait, on the overlay */
    QTreeWidget *available_ = nullptr;
    QListWidget *converted_ = nullptr;
    QPushButton *selectStart_ = nullptr;
    QPushButton *reset_ = nullptr;
    QPushButton *help_ = nullptr;
    QPushButton *close_ = nullptr;
    QStatusBar *statusBar_ = nullptr;
    QLabel *statusField_ = nullptr;
    QProgressBar *progress_ = nullptr;
    int rememberedFocus_ = -1;       /* control that had the focus after the last command */
    bool quit_ = false;              /* the user asked to leave */
    bool running_ = false;           /* a conversion run is under way */
    bool waiting_ = false;           /* the run waits for something outside the program */
    bool cancelled_ = false;         /* Cancel was pressed during a wait of this run */
    bool closeAfterRun_ = false;     /* the window was asked to close during the run */
    enum class SuffixAnswer { Ask, Yes, No };
    SuffixAnswer fileSuffixAnswer_ = SuffixAnswer::Ask; /* the answer to every suffix question of this file */
    qint64 lastRepaint_ = 0;         /* when the window was last repainted during a run (ms) */
    std::vector<qint64> helpViewers_; /* processes of help viewers the program started */
};
