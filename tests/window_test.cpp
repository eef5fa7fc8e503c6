// The main window with the real widgets on the offscreen platform: start-up,
// layout, shortcuts, mode screens, Reset, Help, the close notice and the
// focus hints.
#include "cleanup_rules.h"
#include "commands.h"
#include "file_version.h"
#include "main_window.h"
#include "message_box.h"
#include "path_dialog.h"
#include "path_elision.h"
#include "sqlite_binding.h"
#include "startup.h"
#include "test_support.h"
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QStyleOptionButton>

#include <filesystem>
#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drives the main window as a user would and checks what can be seen, heard or read afterwards.
// Tests that need the window call Start(), in some cases with altered StartupServices, then press
// keys, click, or call the window and the command layer directly. Results are read from the
// widgets, from the shared `values`, and from `driver`, which records the message boxes in the
// order they appear. Plain tests further down check path shortening, layout scaling and the built
// program's command line without this fixture. Fonts, palettes and environment variables belong to
// the whole process, so their order of change and restoration matters.
class Window : public WindowTest {
protected:
    // Asks the window for its focus widget, not the application, so the answer holds even while
    // the window is not active. The result is the object name "control" plus the id, as in
    // "control2" for the folder option, or empty text when nothing has the focus.
    QString FocusName() const { return window->focusWidget() ? window->focusWidget()->objectName() : ""; }
    /* A key press in the window, made active again first as a user's click would. */
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::AltModifier)
    {
        // Shortcuts are matched only in an active window, so the activation has to be processed
        // before the key is sent. The second round of event processing lets whatever the key set
        // off finish before the caller checks it.
        window->activateWindow();
        ProcessEvents();
        QTest::keyClick(window.get(), static_cast<Qt::Key>(key), modifiers);
        ProcessEvents();
    }
};

// The instruction expected after a switch back to folder mode or a Reset. The text shown at
// start-up is worded differently ("old version 1 data files"), so the layout test can't use this
// constant.
const char *const kFolderText =
    "Click the 'Select file locations' button below to retrieve the path to your old CineFiler data files and the "
    "target location for the converted v2 files...\n\nAt the dialog window that will appear select the path to old "
    "*.MDB data files *AND* the 'target' location where the converted files will be placed (default target = "
    "CineFiler2's 'Data' folder).";
// The instruction expected in CSV mode, also straight after start-up when ODBC is not available
// and CSV is the only mode left.
const char *const kCsvText =
    "Click the 'Select CSV file to convert' button below to convert an exported version 1 CSV (*.TXT) file to the "
    "new version 2 structure...\n\nAt the dialog window that will appear select an old CSV *.TXT file *AND* the "
    "'target' location where the converted file will be placed (default target = CineFiler2's 'Data' folder).\n\n"
    "*NOTE: This option will NOT transfer the 'Notes' field data (since it is not included in the v1 export file).";

// Pins position, size, text, fonts, colours, tooltips and first states, so a moved or reworded
// control shows up here under its id.
TEST_F(Window, OpensWithTheLayoutOfEveryControl)
{
    Start();
    ASSERT_TRUE(window);
    EXPECT_TRUE(driver.boxes.empty());
    EXPECT_EQ(window->windowTitle(), "CineFiler Data File Conversion Utility");
    EXPECT_EQ(window->size(), QSize(606, 370));
    // Equal minimum and maximum sizes mean that the user can't resize the window, which the fixed
    // positions below rely on.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());

    // One row for each control: its id, its place as x, y, width and height, and its caption. A
    // null text means that the row checks only the place; some of those texts are checked
    // separately further down.
    struct Layout {
        int id;
        QRect geometry;
        const char *text;
    } layout[] = {
        {1, {10, 31, 580, 45}, "Type of file selection/conversion to perform: "},
        {2, {27, 49, 200, 17}, "&All available v1 files in a selected path"},
        {3, {270, 49, 150, 17}, "Single v1 &data file"},
        {4, {425, 49, 150, 17}, "Convert Data from CS&V file"},
        {5, {10, 90, 280, 16}, "CONVERSION COMPLETE!"},
        {6, {10, 110, 280, 154}, nullptr},
        {16, {10, 90, 280, 174}, nullptr},
        {7, {10, 11, 255, 149}, "\n\nConversion in process\n\n<><><><><><>\n\nDO NOT INTERRUPT!"},
        {8, {310, 90, 280, 117}, nullptr},
        {9, {310, 216, 280, 16}, " Data Files converted during this session:"},
        {10, {309, 233, 280, 100}, nullptr},
        {11, {67, 274, 162, 24}, "&Select file locations"},
        {12, {10, 309, 80, 24}, "&Reset"},
        {13, {110, 309, 80, 24}, "&Help"},
        {14, {210, 309, 80, 24}, "&Close"},
        {15, {432, 4, 160, 16}, nullptr},
        {0, {10, 8, 580, 20}, nullptr},
    };
    for (const Layout &l : layout) {
        SCOPED_TRACE(l.id);
        QWidget *control = window->Control(l.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->objectName(), QString("control%1").arg(l.id));
        // In the window's coordinates; the overlay's text and the progress bar in their parents'.
        const QWidget *origin = l.id == 7 || l.id == 15 ? control->parentWidget() : window.get();
        // mapTo() adds up the offsets of every parent in between, so a control nested in a frame
        // is still compared in the window's own coordinates.
        EXPECT_EQ(QRect(control->mapTo(origin, QPoint(0, 0)), control->size()), l.geometry);
        if (!l.text)
            continue;
        // The three widget kinds keep their caption under different accessors. A row with a text
        // for yet another kind of widget needs its own branch here, or its text is not compared.
        if (auto *label = qobject_cast<QLabel *>(control)) {
            EXPECT_EQ(label->text(), l.text);
        } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            EXPECT_EQ(button->text(), l.text);
        } else if (auto *frame = qobject_cast<QGroupBox *>(control)) {
            EXPECT_EQ(frame->title(), l.text);
        }
    }
    EXPECT_EQ(Control(kProgressBar)->parentWidget(), window->findChild<QStatusBar *>());
    EXPECT_EQ(Control(kOverlayText)->parentWidget(), Control(kOverlay));
    EXPECT_EQ(Control<QLabel>(kHeaderLine)->text(), QString::fromUtf8("\u2022  CineFiler Data File Conversion Utility "
                                                                       "v2.0 \u00A9 2026 the CineFiler developers  "
                                                                       "\u2022"));
    EXPECT_EQ(window->StatusText(), "Choose the type of conversion to perform & click 'Select' button to continue...");
    EXPECT_TRUE(Instruction().startsWith("Click the 'Select file locations' button below to retrieve the path to your "
                                         "old version 1 data files"));

    // Fonts, colours, tooltips and states.
    EXPECT_EQ(Control(kHeaderLine)->font(), QFont("Arial", 9, QFont::Bold));
    EXPECT_EQ(Control(kOverlayText)->font(), QFont("Arial", 9, QFont::Bold));
    for (int id : {kCompleteLabel, kSelectStartButton, kResetButton, kHelpButton, kCloseButton})
        EXPECT_EQ(Control(id)->font(), QFont("Arial", 8, QFont::Bold)) << id;
    EXPECT_EQ(Control(kInstructionText)->font(), QFont("Arial", 8));
    EXPECT_EQ(Control(kHeaderLine)->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    for (int id : {kCompleteLabel, kInstructionText, kOverlayText})
        EXPECT_EQ(Control(id)->palette().color(QPalette::WindowText), QColor(128, 0, 0)) << id;
    EXPECT_EQ(Control(kSelectStartButton)->toolTip(), " Select the locations for the old and new (converted) files ");
    EXPECT_EQ(Control(kResetButton)->toolTip(), " Reset all selections and start over ");
    EXPECT_EQ(Control(kHelpButton)->toolTip(), " Display help for converting files ");
    EXPECT_EQ(Control(kCloseButton)->toolTip(), " Cancel any pending conversion and exit the program ");
    EXPECT_EQ(Control(kFolderOption)->toolTip(),
              "Convert all available CineFiler v1 data files located in the path you select");
    EXPECT_TRUE(Control<QRadioButton>(kFolderOption)->isChecked());
    EXPECT_FALSE(Control(kCompleteLabel)->isVisible());
    EXPECT_FALSE(Control(kOverlay)->isVisible());
    EXPECT_FALSE(Control(kConvertedList)->isEnabled());
    auto *list = Control<QTreeWidget>(kAvailableList);
    EXPECT_EQ(list->headerItem()->text(0), "Available CineFiler v1 Data Files");
    EXPECT_EQ(list->columnWidth(0), 259);
    EXPECT_EQ(Control<QProgressBar>(kProgressBar)->maximum(), 100);
    // The folder option is both checked and focused at start-up, so the arrow keys and Tab start
    // from the mode choice.
    EXPECT_EQ(FocusName(), "control2");
}

// The version is read out of a program file on disk. A file without the record and a file that
// doesn't exist both give "-", and the texts built from it then leave the version out.
TEST_F(Window, VersionRecordIsReadFromTheProgramFile)
{
    EXPECT_EQ(ReadFileVersion(CFC_PROGRAM), "2.0.0.0");
    EXPECT_EQ(ReadFileVersion(CFC_BATCH), "-"); // a program without the record
    EXPECT_EQ(ReadFileVersion(work / "missing"), "-");
    EXPECT_EQ(VersionText("1.0.3.12"), "v1.0");
    EXPECT_EQ(VersionText("10.2.0.0"), "v10.");
    EXPECT_EQ(VersionText("-"), "");
    EXPECT_EQ(ReadFileVersion(RunningProgramPath()), "2.0.0.0"); // this test carries the record, as the program
    EXPECT_EQ(HeaderText("-"), QString::fromUtf8("\u2022  CineFiler Data File Conversion Utility \u00A9 2026 the "
                                                 "CineFiler developers  \u2022"));
}

TEST_F(Window, WorkingFolderIsReadWhole)
{
    std::string deep = work.Path();
    // Adds 29 characters a round until the path has at least 400, so a short fixed-size buffer
    // would cut it. Each single folder name stays short enough for the file system.
    while (deep.size() < 400)
        deep += "/a-folder-name-of-some-length";
    fs::create_directories(deep);
    // The working folder belongs to the whole process. A failed change must stop the test here,
    // since the comparison after it would then be made against some other folder.
    ASSERT_EQ(chdir(deep.c_str()), 0);
    EXPECT_EQ(WorkingFolder(), deep);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(WorkingFolder(), ""); // the root reads as the empty text
}

// With ODBC failing to start, the program warns once and still opens, but only with the mode that
// has no need of ODBC.
TEST_F(Window, WithoutOdbcOnlyTheCsvModeIsOffered)
{
    StartupServices services;
    // Replaces just the ODBC check; the other services keep their defaults, so the SQLite engine
    // still loads and the window can open.
    services.odbcInit = [] { return false; };
    Start(services);
    ASSERT_TRUE(window);
    ASSERT_EQ(driver.Titles(), (std::vector<QString>{"Problem encountered..."}));
    EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(driver.boxes[0].text.startsWith(
        "I can't initialize the v1 Database (ODBC v3 or better) environment...\n\nYou'll have to 'Export'"));
    EXPECT_TRUE(Control<QRadioButton>(kCsvOption)->isChecked());
    EXPECT_FALSE(Control(kFolderOption)->isEnabled());
    EXPECT_FALSE(Control(kSingleFileOption)->isEnabled());
    EXPECT_EQ(Instruction(), kCsvText);
    EXPECT_EQ(FocusName(), "control4");
    // The step is 1 at once because CSV mode starts there; folder mode starts at 0, as the
    // shortcut test shows.
    EXPECT_EQ(values.selectionStep, 1);

    Key(Qt::Key_A); // the disabled folder mode stays out of reach
    Key(Qt::Key_D);
    EXPECT_TRUE(Control<QRadioButton>(kCsvOption)->isChecked());
    // Reset normally returns to folder mode. Here it must stay with CSV, or the user would land in
    // a mode that is disabled.
    Key(Qt::Key_R);
    EXPECT_TRUE(Control<QRadioButton>(kCsvOption)->isChecked());
    EXPECT_EQ(Instruction(), kCsvText);
}

// Both checks fail here, which also fixes their order: the ODBC warning comes first and start-up
// goes on, then the engine error ends it. Start() leaves `window` null in that case, so nothing
// after it may touch a control.
TEST_F(Window, MissingSqliteEngineEndsBeforeAnyWindow)
{
    StartupServices services;
    services.odbcInit = [] { return false; };
    services.sqliteLibrary = "libno-such-engine.so";
    Start(services);
    EXPECT_FALSE(window);
    // An ASSERT, because the lines below index the second box and must not run if it never
    // appeared.
    ASSERT_EQ(driver.Titles(), (std::vector<QString>{"Problem encountered...", "Error"}));
    EXPECT_EQ(driver.boxes[1].icon, QMessageBox::Critical);
    EXPECT_EQ(driver.boxes[1].text,
              "Unable to initialize the new (v2) database engine:\nGeneral Error - Couldn't open "
              "'libno-such-engine.so'\n\nYou may need to un-install and re-install version 2 on your system to "
              "correct this problem.  (The file conversion program must be terminated now.)");
}

TEST_F(Window, ShortcutsSwitchModesAndReset)
{
    Start();
    // A key and the state expected after it: the checked option's id, the selection step, the
    // button caption and the list's column title. The rows run in one window, each starting from
    // the state the last one left; the second switch to CSV is there so that Reset has something
    // to undo.
    struct Step {
        int key;
        int checked;
        int step;
        const char *caption;
        const char *column;
    } steps[] = {
        {Qt::Key_V, kCsvOption, 1, "&Select CSV file to convert", "Available CineFiler v1 CSV Files"},
        {Qt::Key_D, kSingleFileOption, 1, "&Select a file to convert", "Available CineFiler v1 Data Files"},
        {Qt::Key_A, kFolderOption, 0, "&Select file locations", "Available CineFiler v1 Data Files"},
        {Qt::Key_V, kCsvOption, 1, "&Select CSV file to convert", "Available CineFiler v1 CSV Files"},
        {Qt::Key_R, kFolderOption, 0, "&Select file locations", "Available CineFiler v1 Data Files"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.caption);
        Key(s.key);
        EXPECT_TRUE(Control<QRadioButton>(s.checked)->isChecked());
        EXPECT_EQ(values.selectionStep, s.step);
        EXPECT_EQ(Control<QPushButton>(kSelectStartButton)->text(), s.caption);
        EXPECT_EQ(Control<QTreeWidget>(kAvailableList)->headerItem()->text(0), s.column);
    }
    EXPECT_EQ(FocusName(), "control2");
    // After switching and resetting, the folder instruction has the wording of kFolderText and no
    // longer that of start-up.
    EXPECT_EQ(Instruction(), kFolderText);
    EXPECT_EQ(Control(kSingleFileOption)->toolTip(),
              "Select and convert a single version 1 data file to the version 2 format");
    // Single-file mode is entered once more to check what the table doesn't cover: the button's
    // tooltip and the instruction.
    Key(Qt::Key_D);
    EXPECT_EQ(Control(kSelectStartButton)->toolTip(),
              " Select an old *.MDB data file and the location for the new (converted) file ");
    EXPECT_TRUE(Instruction().startsWith("Click the 'Select a file to convert' button below to convert a version 1 "
                                         "CineFiler data file"));
}

TEST_F(Window, SelectAndCloseShortcutsAndTheRememberedFocus)
{
    Start();
    // Shows that the dialog really opened. Without it the unchanged step below would also pass if
    // Alt+S did nothing at all.
    bool dialogSeen = false;
    // Runs while the path dialog is open. The click has to close it, or the key press that opened
    // it would not return.
    driver.pathDialog = [&](PathDialog &dialog) {
        dialogSeen = true;
        dialog.findChild<QPushButton *>("control1010")->click();
    };
    Key(Qt::Key_S);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(values.selectionStep, 0); // cancelled: nothing changes
    EXPECT_EQ(FocusName(), "control11");

    // Leaving the window and coming back brings the focus back where it was.
    Key(Qt::Key_R);
    EXPECT_EQ(FocusName(), "control2");
    // This focus change comes from no command, so the window has not remembered it. On activation
    // the focus goes back to control2, where Reset left it, and not to control14.
    Control(kCloseButton)->setFocus(Qt::OtherFocusReason); // moved without a command
    QEvent activate(QEvent::WindowActivate);
    // sendEvent() delivers at once, so the focus can be checked in the next line without
    // processing events first.
    QApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(FocusName(), "control2");

    // Closing by shortcut asks to quit and hides the window; conversionDone is still false here,
    // which is why no notice may appear.
    Key(Qt::Key_C);
    EXPECT_TRUE(commands->QuitRequested());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(driver.boxes.empty()); // no run went through: no notice
}

// Goes through the life of a help viewer: no help file, a first viewer, a second that replaces it,
// and the closing of what still runs. The later steps build on the files and processes of the
// earlier ones.
TEST_F(Window, HelpOpensTheViewerOrSaysTheFileIsMissing)
{
    Start();
    Key(Qt::Key_F1, Qt::NoModifier);
    ASSERT_EQ(driver.Titles(), (std::vector<QString>{"File not found"}));
    EXPECT_EQ(driver.boxes[0].text, "Unable to locate the program's Help file (CineFilr.chm) in the current folder.");
    EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(FocusName(), "control13");

    // A stand-in viewer on the PATH records how it was started.
    fs::create_directory(home / "bin");
    // Each record is written whole under another name first, so that the test never reads half of it.
    WriteFile(home / "bin/xchm", "#!/bin/sh\necho $$ > \"" + (home / "viewer-pid.new") + "\"\nmv \"" +
                                     (home / "viewer-pid.new") + "\" \"" + (home / "viewer-pid") + "\"\necho \"$@\" > \"" +
                                     (home / "viewer-args.new") + "\"\nmv \"" + (home / "viewer-args.new") + "\" \"" +
                                     (home / "viewer-args") + "\"\nexec sleep 30\n");
    // The shell only finds the script as a command if it is executable. The script ends in `exec`,
    // which keeps the process id, so the number it wrote as $$ stays that of the running viewer.
    fs::permissions(home / "bin/xchm", fs::perms::owner_all);
    // The script's folder goes in front, so it is found before any installed xchm. The old PATH
    // stays behind it because the script itself needs `mv` and `sleep`.
    setenv("PATH", (home.Path() + "/bin:" + getenv("PATH")).c_str(), 1);
    WriteFile(work / "CineFilr.chm", "help");
    Key(Qt::Key_H);
    // Waits up to 2 seconds (200 times 10 ms) and stops as soon as the record is there. The script
    // writes its arguments after its process id, so once viewer-args exists, viewer-pid can be
    // read as well.
    for (int i = 0; i < 200 && !fs::exists(home / "viewer-args"); ++i)
        QTest::qWait(10);
    EXPECT_EQ(ReadFile(home / "viewer-args"), "file:" + (work / "CineFilr.chm") + "#xchm:/html/CnvrtUtil.htm\n");
    // Still just the box from the F1 press before the file existed; opening the viewer adds none.
    EXPECT_EQ(driver.boxes.size(), 1u);
    // A second press while that viewer runs brings one to the front: the first
    // is closed and a new one opened, so that one runs.
    const pid_t firstViewer = std::stoi(ReadFile(home / "viewer-pid"));
    // The first record has to go, or the wait below would end at once on it and the old process id
    // would be read as the new one.
    fs::remove(home / "viewer-args");
    Key(Qt::Key_H);
    for (int i = 0; i < 200 && !fs::exists(home / "viewer-args"); ++i)
        QTest::qWait(10);
    EXPECT_EQ(ReadFile(home / "viewer-args"), "file:" + (work / "CineFilr.chm") + "#xchm:/html/CnvrtUtil.htm\n");
    EXPECT_NE(std::stoi(ReadFile(home / "viewer-pid")), firstViewer);
    // Signal 0 sends nothing and only asks whether the process exists. A process that has ended
    // but has not been collected by its parent still counts as existing, so the state letter is
    // read too: in the stat file it follows the command name's closing bracket.
    EXPECT_TRUE(WaitUntil([&] {
        const std::string stat = ReadFile("/proc/" + std::to_string(firstViewer) + "/stat");
        return kill(firstViewer, 0) != 0 || stat.find(") Z ") != std::string::npos; // ended, or a zombie
    }));

    // Viewers the program started are closed when it ends.
    const pid_t viewer = std::stoi(ReadFile(home / "viewer-pid"));
    // The viewer has to be running at this point; otherwise the check that it is gone would pass
    // without CloseHelpViewers() having done anything.
    ASSERT_EQ(kill(viewer, 0), 0);
    commands->CloseHelpViewers();
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        const std::string stat = ReadFile("/proc/" + std::to_string(viewer) + "/stat");
        gone = kill(viewer, 0) != 0 || stat.find(") Z ") != std::string::npos; // ended, or a zombie
        QTest::qWait(10);
    }
    EXPECT_TRUE(gone);
}

// Whether the notice appears depends on three things: a completed run, the way the window is
// closed, and the size of the log. With an empty log the close button says nothing, while the
// window's close box still shows the notice.
TEST_F(Window, CloseNoticeFollowsItsTwoSizeTests)
{
    // `done` stands for a run that went through, `closeButton` chooses between the button and the
    // window's own close box, and `notice` is whether the box must appear.
    struct Case {
        const char *name;
        bool done;
        std::string log;
        bool closeButton;
        bool notice;
    } cases[] = {
        {"no run went through", false, "text", true, false},
        {"close button, log with text", true, "text", true, true},
        {"close button, empty log", true, "", true, false},
        {"close box, empty log", true, "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(work / "Convert.log", c.log);
        // Each case starts from fresh values and no recorded boxes. This has to come before
        // Start(), which builds a new window on them, and the count below would otherwise include
        // boxes from earlier cases.
        values = SharedValues{};
        driver.boxes.clear();
        Start();
        // Set by hand in place of a real conversion; it is what separates the first case, which
        // has a log with text and yet gets no notice, from the second.
        values.conversionDone = c.done;
        if (c.closeButton)
            Control<QPushButton>(kCloseButton)->click();
        else
            window->close();
        ProcessEvents();
        EXPECT_TRUE(commands->QuitRequested());
        ASSERT_EQ(driver.boxes.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            EXPECT_EQ(driver.boxes[0].title, "For your information...");
            EXPECT_EQ(driver.boxes[0].text,
                      "A record of the actions peformed by this file conversion has been stored in the following "
                      "file:\n\t" +
                          QString::fromStdString(work / "Convert.log") +
                          "\n\nYou can view this file with any text editor (such as NotePad) or word processor that "
                          "can open a plain ASCII text file.\n\nYou are strongly encouraged to verify the integrity "
                          "and accuracy of the converted files by loading them into your v2 application.");
        }
    }
}

// A control's hint goes to the status line when it gains the focus. The second half covers the
// available list, which keeps the focus only when it has entries.
TEST_F(Window, FocusHintsExplainEachControl)
{
    Start();
    struct Case {
        int id;
        const char *hint;
    } cases[] = {
        {kResetButton, "Click to clear all selections and reset to startup 'defaults'"},
        {kHelpButton, "Click to view help for converting files"},
        {kCloseButton, "Click to discard all and exit this program"},
        {kSelectStartButton, "Click to select the locations for the old and new (converted) files"},
        {kCsvOption, "Choose the type of conversion to perform & click 'Select' button to continue..."},
    };
    for (const Case &c : cases) {
        // Overwrites the line first, so the expected text can only come from the focus change. For
        // the CSV option that matters most, since its hint is the same text the window starts
        // with.
        window->SetStatus("something else");
        Control(c.id)->setFocus(Qt::TabFocusReason);
        ProcessEvents();
        EXPECT_EQ(window->StatusText(), c.hint) << c.id;
        // And what a screen reader speaks with the control.
        EXPECT_EQ(Control(c.id)->accessibleDescription(), c.hint) << c.id;
    }
    // The hint of the Select/Start button is chosen from the selection step when the focus
    // arrives, so the step is set first and the focus then comes in afresh from Help.
    values.selectionStep = 2;
    Control(kHelpButton)->setFocus(Qt::TabFocusReason);
    Control(kSelectStartButton)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(window->StatusText(), "Click the 'Start file conversion' button to continue...");

    // Pointer movement changes nothing.
    window->SetStatus("unchanged");
    QTest::mouseMove(Control(kResetButton));
    ProcessEvents();
    EXPECT_EQ(window->StatusText(), "unchanged");

    // An empty available list passes the focus on (the disabled converted list
    // is skipped); a filled one selects its first entry.
    values.selectionStep = 0;
    // Tab moves forward past the empty list, to control11. The status line must show that button's
    // hint and not one for the list.
    Control(kAvailableList)->setFocus(Qt::TabFocusReason);
    ProcessEvents();
    EXPECT_EQ(FocusName(), "control11");
    EXPECT_EQ(window->StatusText(), "Click to select the locations for the old and new (converted) files");
    // Backwards (Shift+Tab from Select/Start), it passes the focus back to the mode options.
    Control(kAvailableList)->setFocus(Qt::BacktabFocusReason);
    ProcessEvents();
    // Any of the mode options will do, since only the direction of travel is being checked.
    EXPECT_TRUE(qobject_cast<QRadioButton *>(window->focusWidget())) << FocusName().toStdString();
    for (const char *path : {"/v1/a.mdb", "/v1/b.mdb", "/v1/c.mdb"})
        window->AppendAvailable(path);
    auto *list = Control<QTreeWidget>(kAvailableList);
    Control(kResetButton)->setFocus(Qt::TabFocusReason);
    // Focus gained by mouse selects the first entry just as Tab does, so the keyboard has an entry
    // to work on either way.
    list->setFocus(Qt::MouseFocusReason);
    ProcessEvents();
    EXPECT_EQ(FocusName(), "control8");
    EXPECT_EQ(list->selectedItems(), QList<QTreeWidgetItem *>{list->topLevelItem(0)});
    EXPECT_EQ(window->StatusText(), "Use mouse or spacebar to mark the files to be converted");
    QTest::keyClick(list, Qt::Key_Space);
    // Entries are added already marked for conversion, so one press of the space bar takes the
    // mark away.
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);

    // A selection made earlier must survive the return of the focus: the third entry stays
    // selected and the first is not chosen in its place.
    list->clearSelection();
    list->topLevelItem(2)->setSelected(true);
    Control(kResetButton)->setFocus(Qt::TabFocusReason);
    list->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(list->selectedItems(), QList<QTreeWidgetItem *>{list->topLevelItem(2)});
}

/* Every caption and text of the window and of both path dialog layouts fits
   its control. */
void ExpectEveryCaptionFits(MainWindow *window, SharedValues &values, const UiFonts &fonts)
{
    const auto Control = [window](int id) { return window->Control(id); };
    std::vector<QWidget *> controls;
    // Relies on the ids running without a gap from 0 to kOverlay; a control numbered above it
    // would not be measured.
    for (int id = 0; id <= kOverlay; ++id)
        controls.push_back(Control(id));
    // The path dialog's controls too, in both layouts.
    std::vector<std::unique_ptr<PathDialog>> dialogs;
    // The dialog takes its layout from `csv`, and the step is set to match before it is built. The
    // dialogs are kept in a list because `controls` holds plain pointers to their children until
    // the measuring is done. On return the step is left at 1.
    for (bool csv : {false, true}) {
        values.selectionStep = csv ? 1 : 0;
        dialogs.push_back(std::make_unique<PathDialog>(window, values, fonts, csv));
        // Only the dialog's own children are searched, so the pattern can't pick up the window's
        // control10.
        for (QWidget *child : dialogs.back()->findChildren<QWidget *>(QRegularExpression("^control10")))
            controls.push_back(child);
    }
    for (QWidget *control : controls) {
        const QFontMetrics metrics = control->fontMetrics();
        // Stays 0 for lists, wrapped labels and other controls without a one-line caption, which
        // then pass the comparison.
        int needed = 0;
        QString text;
        if (auto *option = qobject_cast<QRadioButton *>(control)) {
            // The "&" only marks the shortcut letter and is not drawn, so counting it would make
            // the text look wider than it is.
            text = option->text().remove('&');
            QStyleOptionButton style;
            style.initFrom(option);
            // The left edge of the contents is where the style starts the text, after the circle
            // and its gap. Adding the text's width gives the space the option needs under the
            // style in use.
            needed = option->style()->subElementRect(QStyle::SE_RadioButtonContents, &style, option).left() +
                     metrics.horizontalAdvance(text);
        } else if (auto *button = qobject_cast<QPushButton *>(control)) {
            text = button->text().remove('&');
            // The style's margin is counted once for each side of the text.
            needed = metrics.horizontalAdvance(text) + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin);
        } else if (auto *frame = qobject_cast<QGroupBox *>(control)) {
            text = frame->title().remove('&');
            needed = metrics.horizontalAdvance(text) + 16;
        } else if (auto *label = qobject_cast<QLabel *>(control); label && !label->wordWrap()) {
            text = label->text();
            // Measures the widest line of a label with line breaks, such as the overlay's. A plain
            // text width would add all lines together and fail for no reason.
            needed = metrics.boundingRect(QRect(), static_cast<int>(label->alignment()), text).width();
        }
        EXPECT_LE(needed, control->width()) << control->objectName().toStdString() << " '" << text.toStdString() << "'";
    }
    EXPECT_FALSE(window->windowIcon().isNull());
}

TEST_F(Window, EveryCaptionFitsItsControl)
{
    Start();
    ExpectEveryCaptionFits(window.get(), values, fonts);
}

TEST_F(Window, EveryCaptionFitsUnderADesktopThemesFont)
{
    // A platform theme's font (qt6ct, say) for the whole application.
    const QFont before = QApplication::font();
    // Has to come before Start(), so that the window is built under this font. The old font is put
    // back at the end because it holds for the whole process and later tests measure with it.
    QApplication::setFont(QFont("DejaVu Sans", 10));
    Start();
    ExpectEveryCaptionFits(window.get(), values, fonts);
    QApplication::setFont(before);
}

TEST_F(Window, DarkPaletteKeepsTheColouredTextsReadable)
{
    // Kept so that the last line can restore it; the palette is shared by all windows of the
    // process.
    const QPalette before = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    Start();
    // Relative luminance from 0 for black to 1 for white, computed from linearised colour
    // channels. Green weighs most and blue least, as the eye sees them.
    const auto luminance = [](const QColor &c) {
        auto channel = [](double v) { v /= 255; return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    for (int id : {kHeaderLine, kCompleteLabel, kInstructionText, kOverlayText}) {
        SCOPED_TRACE(id);
        QWidget *text = Control(id);
        // What is painted behind the text: its own background, else its parent's.
        QWidget *behind = text;
        // Climbs to the first widget that paints its own background, or to the window itself. A
        // label without one shows its parent's colour through, so its own palette would give the
        // wrong background.
        while (!behind->autoFillBackground() && behind->parentWidget())
            behind = behind->parentWidget();
        const double a = luminance(text->palette().color(QPalette::WindowText));
        const double b = luminance(behind->palette().color(QPalette::Window));
        // The contrast ratio runs from 1 to 21, and 4.5 is the usual minimum for normal text. The
        // dark red of the light theme (128, 0, 0) has a luminance of about 0.046 and this window
        // about 0.026, which gives only 0.096 / 0.076, or 1.3. The colours therefore have to
        // change with the palette.
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5) << "contrast";
    }
    // The mode options' circles stand out from the window, their marks from the circles.
    for (int id : {kFolderOption, kSingleFileOption, kCsvOption}) {
        const QPalette option = Control(id)->palette();
        // The differences are signed, on a scale of 0 to 255: the circle has to be lighter than
        // the window, and the mark darker than the circle, even though the palette set above has
        // the two other way round.
        EXPECT_GT(option.color(QPalette::Base).lightness() - option.color(QPalette::Window).lightness(), 120) << id;
        EXPECT_GT(option.color(QPalette::Base).lightness() - option.color(QPalette::Text).lightness(), 120) << id;
    }
    // Dark text in a light box of its own keeps off the box's edges.
    auto *instruction = Control<QLabel>(kInstructionText);
    EXPECT_GT(instruction->palette().color(QPalette::Window).lightness(), 200);
    EXPECT_GT(instruction->margin(), 0);
    // For a person to look at: the window under the dark palette, overlay shown.
    if (const char *shots = std::getenv("CFC_SCREENSHOTS")) {
        Control(kOverlay)->show();
        window->grab().save(QString(shots) + "/dark-palette.png");
        Control(kOverlay)->hide();
        Control(kCompleteLabel)->show();
        window->grab().save(QString(shots) + "/dark-palette-complete.png");
    }
    QApplication::setPalette(before);
}

// Return on the main keyboard and Enter on the number pad are different keys to Qt, and each must
// press the focused button. Reset serves as the button because its effect is easy to see: CSV mode
// goes back to folder mode.
TEST_F(Window, EnterPressesTheFocusedButton)
{
    Start();
    Control<QRadioButton>(kCsvOption)->click();
    ProcessEvents();
    window->SetStatus("something else");
    Control(kResetButton)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Control(kResetButton), Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return Control<QRadioButton>(kFolderOption)->isChecked(); })) << "Reset ran";
    // Switches to CSV again; otherwise the second check would already be met by the first Reset.
    Control<QRadioButton>(kCsvOption)->click();
    Control(kResetButton)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Control(kResetButton), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(WaitUntil([&] { return Control<QRadioButton>(kFolderOption)->isChecked(); })) << "and Enter";
}

TEST_F(Window, HelpWithoutAnyViewerSaysSo)
{
    Start();
    WriteFile(work / "CineFilr.chm", "help");
    fs::create_directory(home / "bin"); // no xchm; an xdg-open that finds no handler
    WriteFile(home / "bin/xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(home / "bin/xdg-open", fs::perms::owner_all);
    // Copied into a string of its own, since the pointer from getenv() need not stay valid after
    // setenv().
    const std::string path = getenv("PATH");
    // Only the test's folder is left on the PATH, so a viewer installed on the machine can't be
    // found. The script still runs, because it names its shell by full path and uses nothing but a
    // builtin.
    setenv("PATH", (home / "bin").c_str(), 1);
    Key(Qt::Key_H);
    // The message may come only after xdg-open has ended with its failure code, so the test waits
    // for the box before looking at it.
    EXPECT_TRUE(WaitUntil([&] { return !driver.boxes.empty(); }));
    // Restored before the ASSERT, which would leave the test on failure and keep the shortened
    // PATH for the tests that follow.
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(driver.Titles(), (std::vector<QString>{"Help viewer not found"}));
    EXPECT_EQ(driver.boxes[0].text, "No viewer for the program's Help file could be started:\n\t" +
                                        QString::fromStdString(work / "CineFilr.chm") +
                                        "\n\nInstall a viewer for compiled HTML help (*.chm) files, such as xchm, "
                                        "and try again.");
}

TEST_F(Window, MessagesWrapAsSentencesWhereTheBoxWraps)
{
    // This screen is 800 pixels wide: a box wraps lines wider than about 320.
    Start();
    // `text` is what the caller passes in and `shown` what the box must hold. In the first case
    // the line end "\r\n" comes out as a plain "\n".
    const struct Case {
        const char *name;
        std::string text;
        QString shown;
    } cases[] = {
        {"lines that fit stay as given", "Two short\r\nlines.", "Two short\nlines."},
        {"a question about a name that makes it wider than the box",
         SuffixQuestion(", JR", "MARY ELIZABETH MASTRANTONIO-WINSTEAD"),
         "Is the text ', JR' part of this star's name - 'MARY ELIZABETH MASTRANTONIO-WINSTEAD'?\n\t(i.e.:  MARY "
         "ELIZABETH MASTRANTONIO-WINSTEAD JR)\n\n[Clicking 'Yes' will remove the comma before the suffix to assure "
         "compatibility with the v2 database Structure.]"},
    };
    for (const Case &c : cases) {
        AskMessageBox(window.get(), "Question", FromLocal8Bit(c.text), MessageIcon::Question, true);
        ASSERT_FALSE(driver.boxes.empty());
        // The boxes of earlier cases stay recorded, so the newest is the last one.
        EXPECT_EQ(driver.boxes.back().text.toStdString(), c.shown.toStdString()) << c.name;
    }
}

TEST_F(Window, ConvertedListNeverKeepsASelection)
{
    Start();
    auto *list = Control<QListWidget>(kConvertedList);
    window->AddConvertedLine("/v1/a.mdb");
    // The list starts out disabled, and a disabled list would ignore the click below, which would
    // make the test pass without testing anything.
    window->EnableConvertedList();
    // Item views take mouse events on their viewport, so the click goes there, at the middle of
    // the first entry. The selection must be empty afterwards and the focus must have moved on to
    // the close button.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ProcessEvents();
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(FocusName(), "control14");
}

// ElidePathKeepingName() shortens a path to one line of a given width, and FitPathInLines()
// spreads it over a few. Widths are measured in real font metrics, so the checks look at the shape
// of the result and not at an exact text.
TEST(PathElision, FileNamesStayWholeAndTheFolderIsShortenedInTheMiddle)
{
    const QFontMetrics metrics(QFont("Arial", 8));
    const QString folder = "/home/ann/.wine/drive_c/Program Files/CineFiler/Data/";
    const struct Case {
        const char *name;
        QString path;
        int width;
    } cases[] = {
        {"fits", "/v1/a.mdb", 200},
        {"long folder", folder + "catalog.mdb", 200},
        {"long name too", folder + QString(40, 'n') + ".mdb", 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A list of this path alone: room for its name.
        const int nameRoom = metrics.horizontalAdvance(c.path.mid(c.path.lastIndexOf('/') + 1));
        const QString shown = ElidePathKeepingName(c.path, metrics, c.width, nameRoom);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
        if (metrics.horizontalAdvance(c.path) <= c.width) {
            EXPECT_EQ(shown, c.path);
        } else if (c.path.endsWith("catalog.mdb")) {
            // The file name stays whole and the start of the folder is kept; 0x2026 is the
            // one-character ellipsis that stands for what was cut between them.
            EXPECT_TRUE(shown.endsWith("/catalog.mdb") && shown.startsWith("/home") && shown.contains(QChar(0x2026)))
                << shown.toStdString();
        } else {
            // Names made alike keep what tells them apart: their beginning and their end;
            // the folder shows as "…/".
            EXPECT_TRUE(shown.startsWith(QString::fromUtf8("\u2026/nnn")) && shown.endsWith("n.mdb") &&
                        shown.count(QChar(0x2026)) == 2)
                << shown.toStdString();
        }
    }
    // One folder, one way: names of other lengths after it leave it as it is.
    const int room = metrics.horizontalAdvance("a-longer-name.mdb");
    const QString a = ElidePathKeepingName(folder + "a.mdb", metrics, 200, room);
    const QString b = ElidePathKeepingName(folder + "a-longer-name.mdb", metrics, 200, room);
    // Cuts the file names off, 5 characters for "a.mdb" and 17 for "a-longer-name.mdb", so that
    // only the folder parts are compared. They match because both calls were given the same room
    // for the name.
    EXPECT_EQ(a.chopped(5), b.chopped(17)) << a.toStdString() << " | " << b.toStdString();
    EXPECT_TRUE(a.contains(QChar(0x2026))) << a.toStdString();

    // A path field of a few lines: broken before a "/" (inside a name only when
    // the name is wider than a line), shortened in the middle when it needs more.
    const QString deep = folder + "deeper/and/deeper/still/" + folder + "catalog.mdb";
    const QString longName = "/v1/" + QString(40, 'n') + ".mdb";
    for (const QString &path : {QString("/v1/a.mdb"), QString("/home/ann/v1 data/catalog.mdb"),
                                QString("/tmp/tmp.zSL3KybYyz/home/.wine/drive_c/CineFiler/Data/"), longName, deep}) {
        SCOPED_TRACE(path.toStdString());
        // At most 3 lines, each no wider than 120 pixels, joined by line breaks.
        const QString shown = FitPathInLines(path, metrics, 120, 3);
        const QStringList lines = shown.split('\n');
        EXPECT_LE(lines.size(), 3);
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), 120) << line.toStdString();
        // Each line begins at a "/"; a name too wide for a line goes on where the line is full.
        if (path == longName) {
            EXPECT_TRUE(lines.size() > 1 && lines[0].startsWith("/v1/n")) << shown.toStdString();
        }
        // The long name is left out, since its later lines start in the middle of the name and not
        // at a "/".
        for (int i = 1; i < lines.size() && path != longName; ++i)
            EXPECT_TRUE(lines[i].startsWith('/')) << shown.toStdString();
        // Joining the lines without a separator must give back the path exactly: a break neither
        // adds nor drops a character. Only the path too long for three lines may differ, and it is
        // checked by its beginning, its end and the ellipsis.
        const QString joined = lines.join("");
        if (path == deep) {
            EXPECT_TRUE(joined.startsWith("/home/ann") && joined.endsWith("/catalog.mdb") && joined.contains(QChar(0x2026)))
                << shown.toStdString();
        } else {
            EXPECT_EQ(joined, path);
        }
    }
}

TEST(LayoutScale, FollowsADesktopFontLargerThanTheDefault)
{
    // The scale is the font's size divided by 11 points: 16.5 gives 1.5 and 22 gives 2. Smaller
    // fonts don't shrink the layout, so 9 stays at 1.0, and 11.5, which would be 1.045, is close
    // enough to count as 1.0.
    const struct Case {
        const char *name;
        double points;
        double scale;
    } cases[] = {
        {"Qt's own default", 9, 1.0},
        {"the common desktop default", 11, 1.0},
        {"within 5 %", 11.5, 1.0},
        {"half as large again", 16.5, 1.5},
        {"twice", 22, 2.0},
    };
    for (const Case &c : cases) {
        QFont font("Sans");
        font.setPointSizeF(c.points);
        EXPECT_DOUBLE_EQ(LayoutScaleFor(font), c.scale) << c.name;
    }
    QFont pixels("Sans");
    // A font set in pixels has no point size of its own, so the scale has to be worked out from
    // the pixels.
    pixels.setPixelSize(22); // 16.5 points at 96 dots an inch
    EXPECT_DOUBLE_EQ(LayoutScaleFor(pixels), 1.5);
}

TEST(LayoutScale, NeverMakesTheWindowLargerThanTheScreen)
{
    QFont large("Sans");
    large.setPointSizeF(20); // a scale of 1.82 asked for
    const int line = QFontMetrics(large).height();
    // The bounds leave room for differences in font height between machines. With the window at
    // 606 by 370 the height is the tighter limit: 1040 / 370 is 2.81 and 600 / 370 is 1.62, before
    // the title bar is taken off. The first row expects more than the 1.82 asked for, so the
    // result is the room on the screen and not the wanted scale.
    const struct Case {
        const char *name;
        QSize screen;
        double atMost, atLeast;
    } cases[] = {
        {"a full-HD screen", {1920, 1040}, 2.7, 2.3},
        {"a small laptop's", {1024, 600}, 1.45, 1.3},
        {"a netbook's, where nothing smaller helps", {800, 420}, 1.0, 1.0},
    };
    for (const Case &c : cases) {
        const double scale = ScaleThatFits(c.screen, large);
        EXPECT_LE(scale, c.atMost) << c.name;
        EXPECT_GE(scale, c.atLeast) << c.name;
        // At 1.0 the fit is not demanded. That is the lowest scale, returned even when the window
        // and its borders don't fit, as on the 420 pixel high screen.
        if (scale > 1) { // the window and a title bar of two lines, borders of half a line
            EXPECT_LE(scale * MainWindow::ClientSize().width() + line, c.screen.width()) << c.name;
            EXPECT_LE(scale * MainWindow::ClientSize().height() + 2.5 * line, c.screen.height()) << c.name;
        }
    }
}

// Looks at the window the way a screen reader does, through Qt's accessibility interfaces and not
// the widgets' own properties.
TEST_F(Window, AssistiveTechnologyFindsEveryControlNamed)
{
    Start();
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window.get());
    EXPECT_EQ(root->role(), QAccessible::Window);
    // The message after the check is only built when it fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(UnnamedControls(window.get()).empty()) << UnnamedControls(window.get()).front().toStdString();
    auto name = [](QWidget *control) {
        return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).toStdString();
    };
    EXPECT_EQ(name(Control(kAvailableList)), "Available CineFiler v1 Data Files");
    EXPECT_EQ(name(Control(kConvertedList)), "Data Files converted during this session");
    EXPECT_EQ(name(Control(kProgressBar)), "Progress of the file being converted");
    // The mode options are the parts of their group.
    for (int id : {kFolderOption, kSingleFileOption, kCsvOption})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(Control(id))->parent()->role(), QAccessible::Grouping);
    // The list is named by what it lists now.
    Control<QRadioButton>(kCsvOption)->click();
    // Compared with the column title itself, which changes with the mode, so a name fixed once at
    // start-up would fail here.
    EXPECT_EQ(name(Control(kAvailableList)), Control<QTreeWidget>(kAvailableList)->headerItem()->text(0).toStdString());
}

// Paths too wide for a list are shortened when drawn, never scrolled, and the full path stays
// available as the tooltip.
TEST_F(Window, ListsShowWholeFileNames)
{
    Start();
    const std::string folder = "/home/ann/.wine/drive_c/Program Files/CineFiler/Data/";
    window->AppendAvailable(folder + "catalog.mdb");
    window->AddConvertedLine(folder + "catalog.mdb");
    ProcessEvents();
    for (QAbstractItemView *list : {static_cast<QAbstractItemView *>(Control<QTreeWidget>(kAvailableList)),
                                    static_cast<QAbstractItemView *>(Control<QListWidget>(kConvertedList))}) {
        SCOPED_TRACE(list->objectName().toStdString());
        EXPECT_NE(dynamic_cast<PathElidingDelegate *>(list->itemDelegate()), nullptr);
        // A scroll bar with a maximum of 0 has nowhere to go, so the entry fits the list's width.
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "no sideways scrolling to reach a name";
        EXPECT_EQ(list->model()->data(list->model()->index(0, 0), Qt::ToolTipRole).toString().toStdString(),
                  folder + "catalog.mdb");
    }
    // A name starting with a dot is hidden on this platform, and the converted file inherits the
    // dot. The tooltip therefore gets a second line that tells the user why a file manager doesn't
    // show it.
    window->AddConvertedLine(folder + ".hidden.mdb");
    EXPECT_EQ(Control<QListWidget>(kConvertedList)->item(1)->toolTip().toStdString(),
              folder + ".hidden.mdb\nIts v2 data file, .hidden.cdb, is a hidden file: file managers show it only "
                       "when they show hidden files.");
}

TEST(WindowProgram, CommandLineAndNoDisplaySayTheirPiece)
{
    TempFolder scratch;
    // Runs the built program through the shell, with `prefix` in front to change its environment,
    // and collects both output streams in one file. A program ended by a signal gives -1, so a
    // crash can't be taken for the orderly exit code 1.
    const auto run = [&](const std::string &prefix, const std::string &arguments, std::string &out) {
        const std::string file = scratch / "out";
        const int status = std::system((prefix + " '" CFC_PROGRAM "' " + arguments + " >'" + file + "' 2>&1").c_str());
        out = ReadFile(file);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run("", "--version", out), 0);
    EXPECT_EQ(out, "CFConvert 2.0.0\n");
    EXPECT_EQ(run("", "--help", out), 0);
    // Searching backwards from position 0 only finds a match at the very start, so this checks how
    // the output begins.
    EXPECT_EQ(out.rfind("usage: CFConvert\n", 0), 0u) << out;
    // The platform variable is removed along with the display names, since a platform such as
    // offscreen would let the program start without any display.
    EXPECT_EQ(run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "", out), 1);
    EXPECT_EQ(out, "CFConvert: no display to open the window on (DISPLAY is not set); start it in a desktop session, "
                   "or convert with cfconvert-batch\n");
    // A display named that no server answers: one line too, not Qt's six and an abort.
    EXPECT_EQ(run("env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:98", "", out), 1);
    EXPECT_EQ(out, "CFConvert: the display :98 cannot be opened (could not connect to display :98); start it in a "
                   "desktop session, or convert with cfconvert-batch\n");
}

} // namespace

// Checks the frame of both lists pixel by pixel at whatever scale the process runs with. The next
// test starts it again at other scales.
TEST_F(Window, TheListsShowTheirWholeFrameAtThisScale)
{
    Start();
    window->AddConvertedLine("/v1/a.mdb");
    window->EnableConvertedList();
    ProcessEvents();
    const QImage shot = window->grab().toImage();
    // The picture is in device pixels while widget positions are in logical ones, so every
    // position below is multiplied by this.
    const double scale = shot.devicePixelRatio();
    for (int id : {kAvailableList, kConvertedList}) {
        SCOPED_TRACE(id);
        const QRect list = Control(id)->geometry();
        // Along a line from inside the list out across one edge (`edge` steps
        // away): a pixel that is neither the list's inside nor the window
        // beyond it is the frame.
        auto frameSeen = [&](QPoint inside, QPoint step, int edge) {
            // Two reference colours are taken: one inside the list and one two pixels past the
            // edge. The last few pixels before the edge are then searched for a third colour; if
            // there is none, the frame was cut off.
            const QColor within = shot.pixelColor(inside), beyond = shot.pixelColor(inside + step * (edge + 2));
            for (int i = edge - 4; i <= edge; ++i) {
                const QColor c = shot.pixelColor(inside + step * i);
                if (c != within && c != beyond)
                    return true;
            }
            return false;
        };
        const QPoint middle(list.center().x() * scale, (list.center().y() + 8) * scale);
        // For a list at 310, 90 of 280 by 117 and a scale of 1.25, the right edge is 590 * 1.25 =
        // 737.5, cut to 737, and the bottom 207 * 1.25 = 258.75, cut to 258. Both are the first
        // pixel after the list.
        const int right = int((list.x() + list.width()) * scale), bottom = int((list.y() + list.height()) * scale);
        EXPECT_TRUE(frameSeen(middle, QPoint(1, 0), right - middle.x())) << "right edge at scale " << scale;
        EXPECT_TRUE(frameSeen(middle, QPoint(0, 1), bottom - middle.y())) << "bottom edge at scale " << scale;
        // Going left, the list's own first pixel is still inside it, so one step is added to make
        // the distance end just outside, as it does on the other two sides.
        EXPECT_TRUE(frameSeen(middle, QPoint(-1, 0), middle.x() - int(list.x() * scale) + 1)) << "left edge";
    }
}

TEST_F(Window, TheListsShowTheirWholeFrameAtScalesThatAreNoWholeNumber)
{
    // A desktop font of 16 points scales the window by 1.45; the check above,
    // in a process of its own for each scale.
    for (const char *scale : {"1.25", "1.45", "1.5"}) {
        SCOPED_TRACE(scale);
        QProcess check;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt reads this variable when the application starts, so it can't be changed for the
        // running process; hence one child process for each scale.
        environment.insert("QT_SCALE_FACTOR", scale);
        check.setProcessEnvironment(environment);
        // Starts this same test program again. The filter limits the child to the test above, so
        // it doesn't come back here and start children without end. It holds that test's name as
        // text, and both have to be changed together.
        check.start("/proc/self/exe", {"--gtest_filter=Window.TheListsShowTheirWholeFrameAtThisScale"});
        ASSERT_TRUE(check.waitForFinished(30000));
        // The child's exit code is not 0 when its test fails, and its output is then shown with
        // this failure.
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
}

TEST_F(Window, TheProgressBarTakesANewValueAtMostTenTimesASecond)
{
    // A screen reader hears of every value: a run of many small files must
    // not flood it, and the last value still shows.
    Start();
    auto *bar = Control<QProgressBar>(kProgressBar);
    int changes = 0;
    // Counts the values the bar really takes on, which is what a screen reader hears, and not the
    // calls to ShowProgress().
    QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++changes; });
    for (int file = 0; file < 20; ++file)
        for (int percent : {0, 50, 100})
            window->ShowProgress(percent);
    // 20 files with 3 values each are 60 calls in one burst, and the bar may change just once for
    // them.
    EXPECT_EQ(changes, 1);
    window->ShowProgress(42);
    // The value is held back until the interval is over. Waiting lets events run, so it can then
    // be shown; the count of 2 below proves that the values in between were dropped and not shown
    // late.
    EXPECT_TRUE(WaitUntil([&] { return bar->value() == 42; }));
    EXPECT_EQ(changes, 2);

    // During a run the engine only reports progress, record after record,
    // and the bar still moves on: about every 100 ms.
    window->ShowRunUnderWay();
    changes = 0;
    QElapsedTimer clock;
    clock.start();
    // No events are processed in this loop, so an update that relied on a timer alone would never
    // get through. SetProgress() itself has to bring the bar up to date.
    for (int record = 0; clock.elapsed() < 650; ++record)
        commands->SetProgress(record % 100);
    // 650 ms at one change in about 100 ms makes 6 or 7. The bounds of 3 and 8 allow for a slow
    // machine but still catch a bar that stands still or follows every record.
    EXPECT_GE(changes, 3);
    EXPECT_LE(changes, 8);
    // Ends the run begun with ShowRunUnderWay(), so the window is not taken down in its running
    // state.
    window->ShowRunEnded("Conversion complete!", "done", true);
}
