/*
** The main window: seventeen controls at fixed places in a fixed-size window,
** a status bar with one text field and a progress bar, and what they show. The
** commands that its buttons, options and shortcuts run, and the conversion
** engine's host, are WindowCommands (commands.h), which works this window.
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

#include <QWidget>

#include <array>
#include <string>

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

/* The controls that the commands work, by what they are. */
struct WindowControls {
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

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(const UiFonts &fonts);

    /* The control with identifier `id`. */
    QWidget *Control(int id) const;
    /* The controls by what they are. */
    const WindowControls &Controls() const { return controls_; }
    /* The text of status-bar field 0. */
    QString StatusText() const;
    /* Writes status-bar field 0 (a hint or a command's text) and tells
       assistive technology, after the focus change at hand. */
    void SetStatus(const QString &text);
    /* Notes the control that has the keyboard focus now; activation brings it back. */
    void RememberFocus();

    /* A mode's screen: the available list's title, the Select button's caption
       and tooltip, and the instruction text. */
    void ShowModeScreen(const char *columnTitle, const char *caption, const char *tooltip, const QString &instruction);
    /* The Select/Start button's caption (with its "&" mnemonic) and tooltip. */
    void SetSelectCaption(const char *caption, const char *tooltip);
    /* The ready text of selection step 2 in the instruction label, for the
       target `folder`, readable whatever the folder's length. */
    void ShowReadyText(const QString &folder, bool oneFile, bool folderMode);
    /* The run's overlay says what the run waits for (`text`) and offers Cancel;
       EndWait puts it back as it stands during a run. */
    void ShowWait(const QString &text);
    void EndWait();

    /* The available list: emptied, a path appended (checked, not selected),
       its number of items, an item's path (its bytes), its check mark. */
    void ClearAvailable();
    void AppendAvailable(const std::string &path);
    int AvailableCount() const;
    std::string AvailableItem(int index) const;
    bool AvailableChecked(int index) const;
    void SetAvailableChecked(int index, bool checked);
    /* The converted list: a new last line (a source's path), and enabling it. */
    void AddConvertedLine(const std::string &line);
    void EnableConvertedList();

protected:
    bool event(QEvent *event) override;

private:
    void build();

    const UiFonts &fonts_;
    std::array<QWidget *, 17> byId_{}; /* the controls by identifier */
    WindowControls controls_;
    QStatusBar *statusBar_ = nullptr;
    int rememberedFocus_ = -1; /* control that had the focus after the last command */
};
