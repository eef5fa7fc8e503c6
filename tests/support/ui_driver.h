/*
** Drives the program's modal windows in tests: every message box that opens is
** recorded and answered, and a path dialog is handed to a callback that works
** it like a user would. Runs with the real widgets on the offscreen platform.
*/
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

class PathDialog;

struct SeenBox {
    QString title;
    QString text;
    int icon;         /* QMessageBox::Icon */
    bool yesNo;       /* Yes/No buttons */
    bool defaultYes;  /* Yes is the default button */
    QString checkBox; /* the text of its check box, if it has one */
    QString details;  /* its detailed text (Show Details...), if it has one */
};

class ModalDriver : public QObject {
public:
    ModalDriver();

    std::deque<bool> answers;                        /* for Yes/No boxes; empty: the default button */
    std::deque<bool> checks;                         /* for boxes with a check box: check it; empty: leave it */
    std::function<void(PathDialog &)> pathDialog;    /* works the path dialog; empty: Cancel */
    std::vector<SeenBox> boxes;                      /* every message box, in order */
    std::function<void(const SeenBox &)> onBox;      /* called for each box before it is answered */

    std::vector<QString> Titles() const;

private:
    void poll();
    QTimer timer_;
    bool inDialog_ = false; /* the path dialog callback is running */
};

/* The controls under `root` that assistive technology reaches without a name
   (each as "role objectName"), and the tables or trees that offer it more than
   one column. Empty when every control is named. */
std::vector<QString> UnnamedControls(QWidget *root);

/* Lets queued events (posted key presses, focus changes) run. */
void ProcessEvents();

/* Runs events until `condition` holds or `milliseconds` passed; its last value. */
bool WaitUntil(const std::function<bool()> &condition, int milliseconds = 5000);

#include "main_window.h"
#include "startup.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

/*
** A program started in a fresh working folder, with its own home, settings
** folder and ODBC configuration, and a driver for its modal windows.
*/
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    /* Start-up as the program does it, with `services` in place of the real checks. */
    void Start(StartupServices services = {});
    template <typename T = QWidget> T *Control(int id) const { return qobject_cast<T *>(window->Control(id)); }
    /* The instruction text whole, as the user reads it (a long folder in full). */
    QString Instruction() const;

    TempFolder home, work, config;
    UiFonts fonts = MakeUiFonts();
    SharedValues values;
    ModalDriver driver;
    std::unique_ptr<MainWindow> window;
    WindowCommands *commands = nullptr; /* the window's child */
};
