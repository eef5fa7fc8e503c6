/*
** The main window: seventeen controls at fixed places in a fixed-size window,
** a status bar with one text field and a progress bar, and what they show. The
** commands that its buttons, options and keys ask for, and the conversion
** engine's host, are WindowCommands (commands.h), which works this window
** through its face below.
**
** Every control has the object name "control<id>" (for example "control11" for
** the Select/Start button), so tests and tools can find it.
**
** Usage:
**     const UiFonts fonts = MakeUiFonts();     // outlives the window
**     MainWindow window(fonts);
**     new WindowCommands(window, values, fonts);   // a child of the window
**     window.show();   // then the event loop runs the commands
*/
#pragma once

#include "ui_fonts.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTreeWidget;

/* The identifiers of the main window's controls. */
enum ControlId {
    kHeaderLine = 0, kModeFrame = 1, kFolderOption = 2, kSingleFileOption = 3, kCsvOption = 4,
    kCompleteLabel = 5, kInstructionText = 6, kOverlayText = 7, kAvailableList = 8, kConvertedLabel = 9,
    kConvertedList = 10, kSelectStartButton = 11, kResetButton = 12, kHelpButton = 13, kCloseButton = 14,
    kProgressBar = 15, kOverlay = 16
};

/* The kinds of conversion that the mode options offer. */
enum class ConversionMode { Folder, SingleFile, Csv };

/* The buttons that the commands give the focus to. */
enum class WindowButton { SelectStart, Help, Close };

/*
** The window's face: what it shows, by what the user sees, and what the user
** asks of it (signals, by a button, an option or its key). The widgets stay
** inside; the commands (commands.h) work the window through this alone.
*/
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(const UiFonts &fonts);

    /* The window's fixed client size, at a layout scale of 1. */
    static QSize ClientSize();

    /* The control with identifier `id` (the focus hints and tests find them so). */
    QWidget *Control(int id) const;
    /* The text of status-bar field 0. */
    QString StatusText() const;
    /* Writes status-bar field 0 (a hint or a command's text) and tells
       assistive technology, after the focus change at hand; nothing while a
       held text stands. */
    void SetStatus(const QString &text);
    /* Writes `text` there and keeps it until the run shown now ends. */
    void HoldStatusUntilRunEnds(const QString &text);
    /* Has a screen reader say `text` now, also while another window is active:
       a notification (a child without looks, with the notification role,
       shown anew with `text` as its name). */
    void Announce(const QString &text);
    /* The outcome of the run that ended last, while it stands as Close's
       description and the status (until the user moves the focus on, or a
       new run starts); else empty. */
    QString StandingOutcome() const { return standingOutcome_; }
    void ForgetOutcome() { standingOutcome_.clear(); }
    /* Notes the control that has the keyboard focus now; activation brings it back. */
    void RememberFocus();
    /* Gives the keyboard focus to `button`. */
    void FocusButton(WindowButton button);

    /* The mode whose option is checked. */
    ConversionMode CheckedMode() const;
    /* Checks the option of `mode` and gives it the focus. */
    void CheckMode(ConversionMode mode);
    /* Offers the CSV mode alone (no ODBC environment): the other options are
       disabled for good, and the CSV option is checked and has the focus. */
    void OfferOnlyCsvMode();

    /* A mode's screen: the available list's title, the Select button's caption
       and tooltip, and the instruction text. */
    void ShowModeScreen(const char *columnTitle, const char *caption, const char *tooltip, const QString &instruction);
    /* The Select/Start button's caption (with its "&" mnemonic) and tooltip. */
    void SetSelectCaption(const char *caption, const char *tooltip);
    /* The instruction label shows `text`, without a tooltip. */
    void ShowInstruction(const QString &text);
    /* The ready text of selection step 2 in the instruction label, for the
       target `folder`, readable whatever the folder's length. */
    void ShowReadyText(const QString &folder, bool oneFile, bool folderMode);
    /* Hides the "CONVERSION COMPLETE!" note. */
    void HideCompleteNote();
    /* The progress bar shows `percent`, at once when it last changed 100 ms
       ago or more, else when that time is up (in the event loop). */
    void ShowProgress(int percent);

    /* A run under way: the overlay in front, the focus on the window itself,
       and every button and option greyed; the lists take no focus. */
    void ShowRunUnderWay();
    /* True from ShowRunUnderWay to ShowRunEnded (the overlay is up). */
    bool RunShown() const;
    /* The run has ended: the controls as before it, the progress at 0, the
       instruction `instruction` (with the completion note when `complete`),
       the converted list enabled when it holds a line, the focus on Close,
       and the status `outcome`, which a screen reader speaks with Close (and
       at once, announced, while another window is active). */
    void ShowRunEnded(const QString &outcome, const QString &instruction, bool complete);
    /* The run waits for something outside the program: the overlay says what
       (`text`, also in the status bar) and offers Cancel, which takes the focus
       the first time. EndWait puts the overlay back as it stands during a run;
       it does nothing when no wait is shown. */
    void ShowWait(const QString &text);
    void EndWait();

    /* The lists: both emptied; the available list's paths (their bytes)
       appended checked and not selected, counted, read, checked or not, and
       taken out by index; the converted list's new last line (a source's
       path), and enabling it. */
    void ClearLists();
    void ClearAvailable();
    void AppendAvailable(const std::string &path);
    int AvailableCount() const;
    std::string AvailableItem(int index) const;
    bool AvailableChecked(int index) const;
    void SetAvailableChecked(int index, bool checked);
    void RemoveAvailable(std::vector<int> indexes);
    void AddConvertedLine(const std::string &line);
    void EnableConvertedList();

signals:
    /* The user asked for a command: by a click, or by the control's key (the
       control takes the focus first). */
    void SelectStartAsked();
    void ResetAsked();
    void HelpAsked();
    void CloseAsked();
    void ModeAsked(ConversionMode mode);
    /* Cancel of a wait was pressed. */
    void WaitCancelAsked();

protected:
    bool event(QEvent *event) override;

private:
    void build();
    /* Each button and option asks for its command when clicked or by its keys. */
    void bindRequests();
    /* The progress bar takes progressWanted_. */
    void showWantedProgress();
    /* Assistive technology is told the status text as it stands now. */
    void tellStatus();

    /* The controls by what they are. */
    struct Controls {
        QRadioButton *folderOption = nullptr;
        QRadioButton *singleFileOption = nullptr;
        QRadioButton *csvOption = nullptr;
        QLabel *completeLabel = nullptr;
        QLabel *instruction = nullptr;
        QFrame *overlay = nullptr;
        QLabel *overlayText = nullptr;
        QPushButton *waitCancel = nullptr; /* Cancel of a wait, on the overlay */
        QTreeWidget *available = nullptr;
        QListWidget *converted = nullptr;
        QPushButton *selectStart = nullptr;
        QPushButton *reset = nullptr;
        QPushButton *help = nullptr;
        QPushButton *close = nullptr;
        QLabel *statusField = nullptr;
        QProgressBar *progress = nullptr;
    };

    const UiFonts &fonts_;
    std::array<QWidget *, 17> byId_{}; /* the controls by identifier */
    Controls controls_;
    QStatusBar *statusBar_ = nullptr;
    int rememberedFocus_ = -1;       /* control that had the focus after the last command */
    bool accessModesOffered_ = true; /* the Access modes' options are offered (enabled outside a run) */
    bool statusHeld_ = false;        /* the status text stays until the run ends */
    QString standingOutcome_;        /* see StandingOutcome() */
    QTimer statusTell_;              /* tells the status text (tellStatus) when it is due */
    QElapsedTimer statusTold_;       /* since the status text was last told */
    QWidget *announcement_ = nullptr; /* the notification Announce shows */
    int progressWanted_ = 0;         /* the value the progress bar is to show */
    QTimer progressPause_;           /* runs for 100 ms after the bar took a value */
};
