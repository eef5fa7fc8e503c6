// Selecting sources in the path dialog and running conversions from the
// window, with the real widgets on the offscreen platform, the real SQLite
// library and the real mdbtools driver.
#include "conversion_log.h"
#include "entry_model.h"
#include "main_window.h"
#include "path_dialog.h"
#include "settings.h"
#include "startup.h"
#include "test_support.h"
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QImage>
#include <QListView>

#include <tuple>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Run : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        fs::create_directory(work / "Data");
        fs::create_directory(work / "v1");
        Start();
        ASSERT_TRUE(window);
    }
    /* A click as by mouse: the button takes the focus, then acts. */
    void Click(int id)
    {
        Control(id)->setFocus(Qt::MouseFocusReason);
        Control<QPushButton>(id)->click();
        ProcessEvents();
    }
    std::vector<std::string> Available() const
    {
        std::vector<std::string> items;
        for (int i = 0; i < window->AvailableCount(); ++i)
            items.push_back(window->AvailableItem(i));
        return items;
    }
    /* A dialog callback that selects `source` and `target` in the trees and clicks Okay. */
    static std::function<void(PathDialog &)> Choose(const std::string &source, const std::string &target)
    {
        return [source, target](PathDialog &dialog) {
            Select(dialog, 1004, source);
            Select(dialog, 1008, target);
            dialog.findChild<QPushButton *>("control1009")->click();
        };
    }
    /* Once the overlay shows the Cancel of a wait: notes its text in `shown`,
       calls `first`, and presses Cancel (`byEscape`: Esc on the focused control). */
    void PressCancelOfTheWait(QString &shown, std::function<void()> first, bool byEscape = false)
    {
        auto *cancel = window->findChild<QPushButton *>("waitCancel");
        if (!cancel || !cancel->isVisible()) {
            QTimer::singleShot(50, [this, &shown, first, byEscape] { PressCancelOfTheWait(shown, first, byEscape); });
            return;
        }
        shown = window->Control(kOverlayText)->property("text").toString();
        first();
        if (byEscape)
            QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(cancel, Qt::LeftButton);
    }
    static void Select(PathDialog &dialog, int treeId, const std::string &path)
    {
        if (path.empty())
            return;
        auto *tree = dialog.findChild<QTreeView *>(QString("control%1").arg(treeId));
        auto *model = dynamic_cast<EntryModel *>(tree->model());
        tree->setCurrentIndex(model->Index(path));
    }

};

TEST_F(Run, FolderRunFromSelectToConversionComplete)
{
    CopyFile(Fixture("catalog.mdb"), work / "v1/catalog.mdb");
    CopyFile(Fixture("empty.mdb"), work / "v1/Empty.MDB");
    WriteFile(work / "v1/notes.txt", "not a source");
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);

    ASSERT_TRUE(driver.boxes.empty()) << driver.boxes[0].text.toStdString();
    EXPECT_EQ(values.sourcePath, work / "v1/");
    EXPECT_EQ(values.targetFolder, work / "Data/"); // the default target
    EXPECT_EQ(values.lastSourceFolder, work / "v1/");
    auto items = Available();
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{work / "v1/Empty.MDB", work / "v1/catalog.mdb"}));
    EXPECT_EQ(values.selectionStep, 2);
    EXPECT_EQ(Control<QPushButton>(kSelectStartButton)->text(), "&Start file conversion");
    EXPECT_EQ(Control(kSelectStartButton)->toolTip(), "Start converting the selected file(s)");
    EXPECT_EQ(Instruction(), QString::fromStdString(
                                 "The 'available' *.MDB data files shown in the list box on the right will be converted "
                                 "to the new format and structure used by version 2 of CineFiler.  (If you have not "
                                 "already backed up these files you should do so BEFORE proceeding with this "
                                 "conversion.)\n\nConverted files will be placed in the following folder: '" +
                                 (work / "Data") + "'\n\n*** UNCHECK any file(s) you DO NOT want to convert at this "
                                 "time."));
    EXPECT_EQ(window->StatusText(), "Click the 'Start file conversion' button to continue...");

    Click(kSelectStartButton);
    EXPECT_EQ(driver.boxes.size(), 9u); // the suffix questions of catalog.mdb, all answered Yes
    EXPECT_EQ(driver.boxes[5].text.left(60), QString("Is the text ', Sr.' part of this star's name - 'Kit O'Dell'?\n"
                                                     "\t(i.e.:  Kit O'Dell Sr.)")
                                                 .left(60));
    EXPECT_TRUE(Control(kCompleteLabel)->isVisible());
    EXPECT_FALSE(Control(kOverlay)->isVisible());
    EXPECT_EQ(window->StatusText(), "Conversion complete!");
    EXPECT_TRUE(Instruction().startsWith("Files shown in the 'converted files' listing have been converted to the new "
                                         "v2 format/structure and and can now be loaded"));
    EXPECT_EQ(Control<QListWidget>(kConvertedList)->count(), 2);
    EXPECT_TRUE(Control(kConvertedList)->isEnabled());
    EXPECT_EQ(window->AvailableCount(), 0);
    EXPECT_TRUE(values.convertedItems.empty());
    EXPECT_TRUE(values.conversionDone);
    EXPECT_EQ(values.selectionStep, 0);
    EXPECT_EQ(Control<QPushButton>(kSelectStartButton)->text(), "&Select file locations");
    EXPECT_EQ(window->focusWidget(), Control(kCloseButton));
    for (int id : {kSelectStartButton, kResetButton, kCloseButton})
        EXPECT_TRUE(Control(id)->isEnabled());
    EXPECT_TRUE(fs::exists(work / "Data/catalog.cdb"));
    EXPECT_TRUE(fs::exists(work / "Data/Empty.cdb"));
    EXPECT_NE(ReadFile(work / "Convert.log").find("[16 records]"), std::string::npos);
}

TEST_F(Run, OneAnswerCanStandForEverySuffixQuestionOfAFile)
{
    for (const char *name : {"a.mdb", "b.mdb"})
        CopyFile(Fixture("catalog.mdb"), work / ("v1/" + std::string(name)));
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    driver.checks = {true}; // a.mdb: No, checked, stands for its other eight questions
    driver.answers = {false};
    Click(kSelectStartButton);
    ASSERT_EQ(driver.boxes.size(), 1u + 9u); // b.mdb is asked again: each of its nine, answered Yes
    for (const SeenBox &box : driver.boxes)
        EXPECT_EQ(box.checkBox, "&Give this answer to every such question in this file"); // Alt+G, beside Alt+Y and Alt+N
    const std::string kit = "SELECT count(*) FROM Recordings WHERE Stars LIKE '%Kit O''Dell, Sr.%'";
    EXPECT_EQ(QueryRows(work / "Data/a.cdb", kit), (std::vector<std::vector<std::string>>{{"int:1"}}));
    EXPECT_EQ(QueryRows(work / "Data/b.cdb", kit), (std::vector<std::vector<std::string>>{{"int:0"}}));
}

TEST_F(Run, CsvRunOfOneFile)
{
    CopyFile(Fixture("catalog.TXT"), work / "v1/catalog.TXT");
    Control<QRadioButton>(kCsvOption)->click();
    ProcessEvents();
    driver.pathDialog = Choose(work / "v1/catalog.TXT", work / "Data");
    Click(kSelectStartButton);
    EXPECT_EQ(Available(), (std::vector<std::string>{work / "v1/catalog.TXT"}));
    EXPECT_TRUE(Instruction().contains("*.MDB data file shown"));
    EXPECT_FALSE(Instruction().contains("UNCHECK"));
    driver.answers.assign(7, false);
    Click(kSelectStartButton);
    EXPECT_TRUE(Instruction().contains("format/structure and can now be loaded"));
    EXPECT_EQ(values.selectionStep, 1);
    EXPECT_EQ(Control<QPushButton>(kSelectStartButton)->text(), "&Select CSV file to convert");
    EXPECT_EQ(QueryRows(work / "Data/catalog.cdb", "SELECT Stars FROM Recordings WHERE RecID = 1"),
              (std::vector<std::vector<std::string>>{{"text:Tom Quill, Jr."}}));
}

TEST_F(Run, RunThatEndsEarlyShowsTheFailure)
{
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    fs::create_directory(work / "Convert.log");
    driver.pathDialog = Choose(work / "v1", work / "Data");
    Click(kSelectStartButton);
    Click(kSelectStartButton);
    EXPECT_EQ(driver.Titles(), (std::vector<QString>{"Aborting procedure"}));
    EXPECT_EQ(window->StatusText(), "Errors were encountered during conversion!");
    EXPECT_EQ(Instruction(), "The last conversion attempt failed to complete successfully...\n\nPlease "
                             "investigate/correct any error messages that were reported and try again.");
    EXPECT_FALSE(Control(kCompleteLabel)->isVisible());
    EXPECT_FALSE(Control(kConvertedList)->isEnabled());
    EXPECT_EQ(window->AvailableCount(), 1);
    EXPECT_FALSE(values.conversionDone);
}

TEST_F(Run, StartWithNothingToProcessGoesBackToSelection)
{
    values.selectionStep = 2;
    Click(kSelectStartButton);
    ASSERT_EQ(driver.Titles(), (std::vector<QString>{"No files to process..."}));
    EXPECT_EQ(driver.boxes[0].text, "There are no files to process in the 'Available' list.");
    EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(Instruction().contains("your old CineFiler v1 data files"));
    EXPECT_EQ(values.selectionStep, 0);

    Control<QRadioButton>(kSingleFileOption)->click();
    window->AppendAvailable("/v1/a.mdb");
    window->SetAvailableChecked(0, false);
    values.selectionStep = 2;
    Click(kSelectStartButton);
    EXPECT_EQ(driver.boxes.back().text, "There are no files selected (checked) in the 'Available' list.");
    EXPECT_EQ(Control(kSelectStartButton)->toolTip(),
              " Select an old *.MDB data file and the location for the new (converted) file ");
    EXPECT_TRUE(Instruction().startsWith("Click the 'Select a file to convert' button below to convert a v1.x"));
    EXPECT_EQ(values.selectionStep, 1);
    EXPECT_EQ(window->AvailableCount(), 1);
    EXPECT_EQ(window->focusWidget(), Control(kSelectStartButton));
}

TEST_F(Run, DialogChecksTheChoices)
{
    fs::create_directory(work / "empty");
    fs::create_directory(work / "gone");
    fs::create_directory(work / "stick");
    fs::create_directory(work / "locked");
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    CopyFile(Fixture("empty.mdb"), work / "stick/a.mdb");
    CopyFile(Fixture("empty.mdb"), work / "locked/a.mdb");
    struct Case {
        const char *name;
        int option;
        std::string source;
        std::string target;
        QString title;
        QString text;
        std::string removed = {}; /* removed before Okay */
        bool locked = false;      /* Okay read by a user who may not read the source */
    } cases[] = {
        {"folder without files", kFolderOption, work / "empty", "", "Files not found...",
         QString::fromStdString("No CineFiler *.MDB data files were found in the '" + (work / "empty/") +
                                "' folder.\n\nPlease try again (or click Cancel to close this window).")},
        {"folder in the CSV mode", kCsvOption, work / "v1", "", "Valid filename not selected...",
         QString::fromStdString("No CineFiler *.TXT (CSV) file was selected in the '" + (work / "v1/") +
                                "' folder.\n\nPlease try again (or click Cancel to close this window).")},
        {"target removed meanwhile", kSingleFileOption, work / "v1/a.mdb", work / "gone", "Invalid folder selected...",
         "The target folder for new/converted files is invalid (does not exist).\n\nPlease try again (or click "
         "Cancel to close this window).",
         work / "gone"},
        {"source folder removed meanwhile", kFolderOption, work / "stick", "", "Folder cannot be read...",
         QString::fromStdString("The '" + (work / "stick/") + "' folder cannot be read: No such file or directory."
                                "\n\nPlease try again (or click Cancel to close this window)."),
         work / "stick"},
        {"source folder that may not be read", kFolderOption, work / "locked", "", "Folder cannot be read...",
         QString::fromStdString("The '" + (work / "locked/") + "' folder cannot be read: Permission denied."
                                "\n\nPlease try again (or click Cancel to close this window)."),
         "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Control<QRadioButton>(c.option)->click();
        ProcessEvents();
        driver.boxes.clear();
        values.sourcePath.clear();
        driver.pathDialog = [&](PathDialog &dialog) {
            Select(dialog, 1004, c.source);
            Select(dialog, 1008, c.target);
            if (!c.removed.empty())
                fs::remove_all(c.removed);
            // Root reads any folder: Okay is then pressed as "nobody" (who may not enter this test's folder).
            if (c.locked)
                fs::permissions(c.source, fs::perms::none);
            const bool root = c.locked && geteuid() == 0;
            ASSERT_TRUE(!root || seteuid(65534) == 0);
            dialog.findChild<QPushButton *>("control1009")->click(); // refused: the dialog stays
            ASSERT_TRUE(!root || seteuid(0) == 0);
            EXPECT_TRUE(dialog.isVisible());
            dialog.findChild<QPushButton *>("control1010")->click();
        };
        Click(kSelectStartButton);
        ASSERT_EQ(driver.Titles(), (std::vector<QString>{c.title}));
        EXPECT_EQ(driver.boxes[0].text, c.text);
        EXPECT_TRUE(values.sourcePath.empty()); // Cancel empties both
        EXPECT_TRUE(values.targetFolder.empty());
    }
}

TEST_F(Run, TheCloseBoxsNoticeStaysUntilTheRunEnds)
{
    for (const char *name : {"a", "b"}) {
        CopyFile(Fixture("empty.mdb"), work / ("v1/" + std::string(name) + ".mdb"));
        WriteFile(work / ("Data/" + std::string(name) + ".cdb"), "old");
    }
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    QString atTheSecondQuestion, announced;
    int boxes = 0;
    driver.onBox = [&](const SeenBox &) {
        if (++boxes == 1) {
            window->close(); // the close box, at the first question
        } else if (boxes == 2) {
            atTheSecondQuestion = window->StatusText(); // a file's "Converting ..." came between
            announced = window->findChild<QWidget *>("announcement")->accessibleName();
        }
    };
    driver.answers = {true, true};
    Click(kSelectStartButton);
    ASSERT_GE(driver.Titles().size(), 2u); // then the log's notice of the closing window
    EXPECT_EQ(driver.Titles()[1], "Overwrite file?");
    EXPECT_EQ(atTheSecondQuestion, "The window closes when the conversion run has ended...");
    EXPECT_EQ(announced, "The window closes when the conversion run has ended...")
        << "a screen reader hears of it: it is no focus change";
    EXPECT_FALSE(window->isVisible()) << "closed once the run ended";
}

TEST_F(Run, KeysAndFocusDuringAndAfterARun)
{
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    WriteFile(work / "Data/a.cdb", "old");
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    // During "Overwrite file?" the status bar no longer invites to start, and Help has no focus.
    QString statusDuringQuestion;
    QWidget *focusDuringQuestion = nullptr;
    driver.onBox = [&](const SeenBox &) {
        statusDuringQuestion = window->StatusText();
        focusDuringQuestion = window->focusWidget();
    };
    driver.answers = {true};
    Click(kSelectStartButton); // by mouse
    ASSERT_EQ(driver.Titles(), (std::vector<QString>{"Overwrite file?"}));
    EXPECT_EQ(statusDuringQuestion, "");
    EXPECT_NE(focusDuringQuestion, Control(kHelpButton));
    // The window is activated again after the box: the focus stays on Close,
    // and the status bar still says how the run ended.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(window->focusWidget(), Control(kCloseButton));
    EXPECT_EQ(window->StatusText(), "Conversion complete!");
    // What a screen reader says with the focus on Close: the run's outcome.
    EXPECT_EQ(Control(kCloseButton)->accessibleDescription(), "Conversion complete!");
}

TEST_F(Run, TheRunsOutcomeIsTheStatusTextWhateverTakesTheFocus)
{
    // No question during the run: the window stays active, so the focus that
    // the run's end gives to Close brings its hint at once.
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    window->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }));
    Click(kSelectStartButton);
    ASSERT_TRUE(driver.boxes.empty());
    EXPECT_EQ(window->focusWidget(), Control(kCloseButton));
    EXPECT_EQ(window->StatusText(), "Conversion complete!");
    EXPECT_FALSE(window->findChild<QWidget *>("announcement")->isVisible()) << "spoken with Close, not twice";
}

TEST_F(Run, ARunThatEndsWhileAnotherWindowIsActiveIsAnnounced)
{
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return other.isActiveWindow(); }));
    Control<QPushButton>(kSelectStartButton)->click();
    auto *announcement = window->findChild<QWidget *>("announcement");
    EXPECT_TRUE(WaitUntil([&] { return announcement->isVisible(); }));
    EXPECT_EQ(announcement->accessibleName(), "Conversion complete!");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(announcement)->role(), QAccessible::Notification);
    // Back in the window, the focus arrives on Close with the outcome, not its
    // hint; once the user moves on, Close has its hint again.
    window->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }));
    ProcessEvents();
    EXPECT_EQ(window->StatusText(), "Conversion complete!");
    EXPECT_EQ(Control(kCloseButton)->accessibleDescription(), "Conversion complete!");
    QTest::keyClick(window->focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), Control(kCloseButton));
    EXPECT_EQ(window->StatusText(), "Click to discard all and exit this program");
}

TEST_F(Run, LongTargetFolderKeepsTheReadyTextWhole)
{
    std::string target = work.Path() + "/Data";
    for (int i = 0; i < 6; ++i)
        target += "/a-rather-long-folder-name-" + std::to_string(i);
    fs::create_directories(target);
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    driver.pathDialog = Choose(work / "v1", target);
    Click(kSelectStartButton);
    ASSERT_EQ(values.selectionStep, 2);
    auto *label = Control<QLabel>(kInstructionText);
    EXPECT_TRUE(label->text().endsWith("*** UNCHECK any file(s) you DO NOT want to convert at this time."));
    EXPECT_LE(label->fontMetrics()
                  .boundingRect(QRect(0, 0, label->contentsRect().width(), 100000), Qt::TextWordWrap, label->text())
                  .height(),
              label->contentsRect().height());
    EXPECT_TRUE(label->toolTip().contains(QString::fromStdString(target) + "'"));
    EXPECT_TRUE(Qt::mightBeRichText(label->toolTip())) << "a tooltip that wraps, not one line across the screen";
    auto *list = Control<QTreeWidget>(kAvailableList);
    EXPECT_EQ(list->topLevelItem(0)->toolTip(0), QString::fromStdString(work / "v1/a.mdb"));
}

TEST_F(Run, ATargetPathTooLongToCreateIsOneLineWithTheReason)
{
    // Eight folders of 200 bytes: a path that cannot wrap would fill forty
    // lines of the box and push the reason out of sight.
    std::string target = work.Path() + "/Data";
    for (int i = 0; i < 8; ++i)
        target += "/" + std::string(200, 'd');
    fs::create_directories(target);
    CopyFile(Fixture("catalog.mdb"), work / "v1/a.mdb");
    driver.pathDialog = Choose(work / "v1", target);
    Click(kSelectStartButton);
    Click(kSelectStartButton);
    ASSERT_EQ(driver.Titles(), (std::vector<QString>{"Unable to create new data file"}));
    const QStringList lines = driver.boxes[0].text.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Error encountered trying to create v2 data file - " +
                                    QString::fromStdString(work.Path()).left(20)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QChar(0x2026)) && lines[0].endsWith("/a.cdb..."));
    EXPECT_LE(lines[0].size(), 150);
    EXPECT_TRUE(lines[1].contains("(the path is longer than the system allows")) << lines[1].toStdString();
    EXPECT_TRUE(driver.boxes[0].details.startsWith(
        QString::fromStdString("Error encountered trying to create v2 data file - " + target + "/a.cdb...\n")))
        << "the whole path under Show Details";
}

TEST_F(Run, AShortTargetFolderIsNotBrokenInTheReadyText)
{
    // A folder that fits a line goes to the next line whole: no break
    // opportunity inside it (only a longer one breaks at its separators).
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    driver.pathDialog = Choose(work / "v1", work / "Data");
    Click(kSelectStartButton);
    ASSERT_EQ(values.selectionStep, 2);
    const QString text = Control<QLabel>(kInstructionText)->text();
    QString shown = text;
    EXPECT_TRUE(shown.remove(QChar(0x2060)).contains("'" + QString::fromStdString(work / "Data") + "'"))
        << text.toStdString();
    // Where the label's lines may break: nowhere inside the folder.
    const int folder = text.indexOf("folder: '") + 9, end = text.indexOf('\'', folder);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    lines.setPosition(folder);
    EXPECT_GE(lines.toNextBoundary(), end) << "a break inside the folder";
}

TEST_F(Run, DialogOpensAtItsStartFoldersAndShowsWholeNames)
{
    const std::string hidden = home / ".wine/drive_c/cinefiler/data";
    fs::create_directories(hidden);
    CopyFile(Fixture("empty.mdb"), hidden + "/" + std::string(60, 'x') + ".mdb");
    for (int i = 0; i < 40; ++i) // many entries before the start folder
        fs::create_directories(work / ("Data/../a" + std::to_string(i)));
    driver.pathDialog = [&](PathDialog &dialog) {
        auto *source = dialog.findChild<QTreeView *>("control1004");
        auto *target = dialog.findChild<QTreeView *>("control1008");
        auto *sourceModel = dynamic_cast<EntryModel *>(source->model());
        auto *targetModel = dynamic_cast<EntryModel *>(target->model());
        // Selected, expanded and scrolled into view once the folders are loaded.
        for (auto [tree, model, path] : {std::tuple{source, sourceModel, hidden}, std::tuple{target, targetModel, work / "Data"}}) {
            const QPersistentModelIndex start(model->Index(path));
            EXPECT_EQ(tree->currentIndex(), start) << path;
            EXPECT_TRUE(WaitUntil([&] { return tree->isExpanded(start); })) << path;
            EXPECT_TRUE(WaitUntil([&] {
                const QRect item = tree->visualRect(start), room = tree->viewport()->rect();
                return item.top() >= room.top() && item.bottom() <= room.bottom() && item.left() >= room.left() &&
                       item.left() < room.right();
            })) << path << " " << tree->visualRect(start).x() << "," << tree->visualRect(start).y() << " "
                << tree->visualRect(start).width() << " in " << tree->viewport()->width() << "x" << tree->viewport()->height();
        }
        // Whole names on hover; a wide name scrolls sideways; the preview has icons.
        const QModelIndex data = sourceModel->Index(hidden);
        EXPECT_EQ(sourceModel->data(data, Qt::ToolTipRole).toString(),
                  "data\n(Right-click or Ctrl+H: show or hide hidden folders)");
        auto *preview = dialog.findChild<QListView *>("control1006");
        ASSERT_TRUE(WaitUntil([&] { return preview->model()->rowCount(preview->rootIndex()) == 1; }));
        const QModelIndex file = preview->model()->index(0, 0, preview->rootIndex());
        EXPECT_EQ(preview->model()->data(file, Qt::ToolTipRole).toString(), QString(60, 'x') + ".mdb");
        EXPECT_FALSE(preview->model()->data(file, Qt::DecorationRole).value<QIcon>().isNull());
        // Ctrl+H: hidden entries in and out of the tree.
        const QModelIndex wine = sourceModel->Index(home / ".wine");
        EXPECT_TRUE(wine.isValid());
        source->setFocus();
        QTest::keyClick(source, Qt::Key_H, Qt::ControlModifier);
        EXPECT_FALSE(sourceModel->HiddenShown());
        // The chosen hidden folder is hidden too: the folder above it is chosen.
        EXPECT_EQ(sourceModel->Path(source->currentIndex()), home.Path());
        EXPECT_EQ(dialog.findChild<QLabel *>("control1002")->text().toStdString(), home.Path() + "/");
        QTest::keyClick(source, Qt::Key_H, Qt::ControlModifier);
        EXPECT_TRUE(sourceModel->HiddenShown());
        EXPECT_FALSE(targetModel->HiddenShown());
        source->setCurrentIndex(sourceModel->Index(hidden));
        // The chosen entry is marked as clearly when the focus is elsewhere.
        EXPECT_EQ(source->palette().color(QPalette::Inactive, QPalette::Highlight),
                  source->palette().color(QPalette::Active, QPalette::Highlight));
        // The tree's context menu does the same, and says so.
        auto *menu = source->findChild<QAction *>("showHidden");
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(source->contextMenuPolicy(), Qt::ActionsContextMenu);
        EXPECT_TRUE(menu->isChecked());
        menu->trigger();
        EXPECT_FALSE(sourceModel->HiddenShown());
        menu->trigger();
        EXPECT_TRUE(sourceModel->HiddenShown());
        // After each move by key the selected entry's whole name stays in view
        // (however deep the folder), the tree scrolled sideways no further than
        // that takes.
        const int icon = source->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, source);
        const auto nameEnd = [&] {
            return source->visualRect(source->currentIndex()).left() + icon +
                   source->fontMetrics().horizontalAdvance(source->currentIndex().data().toString());
        };
        for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
            QTest::keyClick(source, key);
            EXPECT_TRUE(WaitUntil([&] {
                const int left = source->visualRect(source->currentIndex()).left();
                const QScrollBar *sideways = source->horizontalScrollBar();
                // Scrolled no further than it takes: at the left edge, or the name ends near the right one.
                const bool noFurther = sideways->value() == 0 || nameEnd() >= source->viewport()->width() - 24;
                // A name wider than the tree (another folder of /tmp, say) shows from its beginning.
                const bool shown = nameEnd() <= source->viewport()->width() || left <= 2 * source->indentation();
                return left >= 0 && shown && noFurther;
            })) << sourceModel->Path(source->currentIndex()) << " from "
                << source->visualRect(source->currentIndex()).left() << " to " << nameEnd() << " in "
                << source->viewport()->width();
        }
        // Enter on the focused Cancel button presses it.
        auto *cancel = dialog.findChild<QPushButton *>("control1010");
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
        EXPECT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }));
    };
    // A style whose unfocused selection is paler, as many desktop themes have.
    const QPalette before = QApplication::palette();
    QPalette pale = before;
    pale.setColor(QPalette::Inactive, QPalette::Highlight, Qt::lightGray);
    QApplication::setPalette(pale);
    values.sourcePath = "earlier/";
    Click(kSelectStartButton);
    QApplication::setPalette(before);
    EXPECT_TRUE(values.sourcePath.empty()) << "Cancel, by Enter";
}

TEST_F(Run, EnterAndDoubleClickInThePathDialogChoose)
{
    CopyFile(Fixture("catalog.TXT"), work / "v1/catalog.TXT");
    Control<QRadioButton>(kCsvOption)->click();
    ProcessEvents();
    const struct Case {
        const char *name;
        std::function<void(QTreeView *, const QPersistentModelIndex &)> choose;
    } cases[] = {
        {"Enter in the tree", [](QTreeView *tree, const QPersistentModelIndex &) { QTest::keyClick(tree, Qt::Key_Return); }},
        {"double-click on the file",
         [](QTreeView *tree, const QPersistentModelIndex &file) {
             tree->scrollTo(file);
             ASSERT_TRUE(WaitUntil([&] { // where the user sees it, however deep the folder
                 const QRect item = tree->visualRect(file);
                 return item.isValid() && item.left() >= 0 && item.left() + 8 < tree->viewport()->width();
             }));
             const QPoint at(tree->visualRect(file).left() + 8, tree->visualRect(file).center().y());
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at); // the first click of the two
             QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        values.sourcePath.clear();
        bool okayIsDefault = false;
        driver.pathDialog = [&](PathDialog &dialog) {
            Select(dialog, 1004, work / "v1/catalog.TXT");
            Select(dialog, 1008, work / "Data");
            okayIsDefault = dialog.findChild<QPushButton *>("control1009")->isDefault();
            auto *tree = dialog.findChild<QTreeView *>("control1004");
            tree->setFocus();
            c.choose(tree, tree->currentIndex());
            EXPECT_FALSE(dialog.isVisible()) << "chosen";
            if (dialog.isVisible())
                dialog.findChild<QPushButton *>("control1010")->click();
        };
        Click(kSelectStartButton);
        EXPECT_TRUE(okayIsDefault) << "a valid choice makes Okay the default button";
        EXPECT_EQ(values.sourcePath, work / "v1/catalog.TXT");
        EXPECT_EQ(Available(), (std::vector<std::string>{work / "v1/catalog.TXT"}));
        Click(kResetButton);
        Control<QRadioButton>(kCsvOption)->click();
        ProcessEvents();
    }
}

TEST_F(Run, ReturnOnAnInvalidChoiceSaysWhatOkaySays)
{
    QStringList said;
    driver.pathDialog = [&](PathDialog &dialog) {
        // No CSV export chosen in the source tree: Okay (Alt+O) and Return say the same.
        EXPECT_FALSE(dialog.findChild<QPushButton *>("control1009")->isDefault());
        auto *tree = dialog.findChild<QTreeView *>("control1004");
        tree->setFocus();
        dialog.findChild<QPushButton *>("control1009")->click();
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Return);
        for (const auto &box : driver.boxes)
            said << box.text;
        dialog.findChild<QPushButton *>("control1010")->click();
    };
    Control<QRadioButton>(kCsvOption)->click();
    ProcessEvents();
    Click(kSelectStartButton);
    ASSERT_EQ(said.size(), 2) << "Return said nothing";
    EXPECT_EQ(said[0], said[1]);
}

TEST_F(Run, ALogAnotherRunHoldsStopsTheWindowsRunWithTheReason)
{
    // The window's run cannot be interrupted: it does not wait through another
    // run (which may wait at a question), it says why it stops.
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    ConversionLog held;
    ASSERT_TRUE(held.Open(work.Path(), [] { return true; }));
    Click(kSelectStartButton);
    ASSERT_EQ(driver.Titles(), (std::vector<QString>{"Aborting procedure"}));
    EXPECT_EQ(driver.boxes[0].text.toStdString(), "Another conversion is writing to the conversion log '" +
                                                       (work / "Convert.log") +
                                                       "'.\n\nTry again when it has finished.");
    EXPECT_FALSE(fs::exists(work / "Data/a.cdb"));
}

TEST_F(Run, AWaitForTheDataSourceOffersCancel)
{
    // Another conversion holds the v1 data source (a batch run suspended with
    // Ctrl+Z, say): the window says so, repaints, and Cancel ends the run.
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    WriteFile(work / "Data/a.cdb", "the earlier conversion");
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    const int held = open((config / "odbc.ini.cfconvert-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    driver.answers = {true}; // "Overwrite file?"
    QString shown, closing, statusBeforeClick, statusAfterClick, overlayName, cancelSays;
    QWidget *focusAfterClick = nullptr;
    PressCancelOfTheWait(shown, [&] {
        // The overlay is named by what it shows; Cancel, which has the focus, says why it waits.
        overlayName = Control(kOverlay)->accessibleName();
        cancelSays = window->findChild<QPushButton *>("waitCancel")->accessibleDescription();
        // A click on the available list during the run moves neither the
        // focus nor the status text.
        statusBeforeClick = window->StatusText();
        QWidget *list = qobject_cast<QTreeWidget *>(Control(kAvailableList))->viewport();
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        statusAfterClick = window->StatusText();
        focusAfterClick = window->focusWidget();
        window->close(); // the close box during the run
        closing = window->StatusText();
    });
    Click(kSelectStartButton);
    close(held);
    EXPECT_TRUE(shown.contains("Waiting for another conversion to finish with the v1 data source...")) << shown.toStdString();
    EXPECT_EQ(ReadFile(work / "Data/a.cdb"), "the earlier conversion");
    const std::vector<std::string> lines = LogFileLines(work.Path(), true);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "--- NOT CONVERTED: " + (work / "v1/a.mdb") + " [Interrupted]");
    EXPECT_FALSE(window->findChild<QPushButton *>("waitCancel")->isVisible());
    EXPECT_EQ(closing, "The window closes when the conversion run has ended...");
    EXPECT_EQ(overlayName, "Waiting for another conversion to finish with the v1 data source...");
    EXPECT_TRUE(cancelSays.startsWith(overlayName)) << cancelSays.toStdString();
    EXPECT_EQ(Control(kOverlay)->accessibleName(), "Conversion in process");
    EXPECT_EQ(statusAfterClick, statusBeforeClick);
    EXPECT_NE(focusAfterClick, Control(kAvailableList));
    EXPECT_FALSE(window->isVisible()) << "closed once the run had ended";
}

TEST_F(Run, AWaitForTheSecondReaderOffersCancel)
{
    // A second reader still reading when the driver is done (here one that
    // takes its time): the window says so, and Cancel (here Esc) ends the run.
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    const std::string reader = std::filesystem::path(CFC_BATCH).parent_path() / "../libexec/cfconvert/cfconvert-mdb-reader";
    WriteFile(config / "slow-reader", "#!/bin/sh\nsleep 60\nexec '" + reader + "' \"$@\"\n");
    fs::permissions(config / "slow-reader", fs::perms::owner_all);
    setenv("CFC_MDB_READER", (config / "slow-reader").c_str(), 1);
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    QString shown;
    PressCancelOfTheWait(shown, [] {}, true);
    Click(kSelectStartButton);
    unsetenv("CFC_MDB_READER");
    EXPECT_TRUE(shown.contains("Waiting for the second reader to finish reading a.mdb...")) << shown.toStdString();
    EXPECT_FALSE(fs::exists(work / "Data/a.cdb"));
    const std::vector<std::string> lines = LogFileLines(work.Path(), true);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "--- NOT CONVERTED: " + (work / "v1/a.mdb") + " [Interrupted]");
    EXPECT_FALSE(window->findChild<QPushButton *>("waitCancel")->isVisible()) << "the wait is not shown again";
}

TEST_F(Run, NoFileConvertedIsNoSuccess)
{
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    WriteFile(work / "Data/a.cdb", "the earlier conversion");
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    driver.answers = {false}; // "Overwrite file?": No
    Click(kSelectStartButton);
    EXPECT_EQ(ReadFile(work / "Data/a.cdb"), "the earlier conversion");
    EXPECT_FALSE(window->Control(kCompleteLabel)->isVisible()) << "no CONVERSION COMPLETE!";
    EXPECT_EQ(window->StatusText(), "No file was converted.");
    EXPECT_TRUE(Control<QLabel>(kInstructionText)->text().startsWith("No file was converted in this run."));
}

TEST_F(Run, EscapeInThePathDialogIsCancel)
{
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    driver.pathDialog = Choose(work / "v1", "");
    Click(kSelectStartButton);
    Click(kSelectStartButton); // the run converts a.mdb
    ASSERT_TRUE(fs::exists(work / "Data/a.cdb"));
    ASSERT_TRUE(Available().empty());
    // After the run, Select and Escape: the dialog closes as by Cancel, and the
    // converted file is not listed again, ready to convert.
    bool closed = false;
    driver.pathDialog = [&](PathDialog &dialog) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        closed = !dialog.isVisible();
    };
    Click(kSelectStartButton);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(values.sourcePath.empty());
    EXPECT_TRUE(values.targetFolder.empty());
    EXPECT_TRUE(Available().empty());
    EXPECT_NE(window->StatusText(), "Click the 'Start file conversion' button to continue...");
}

TEST_F(Run, DefaultFoldersFollowTheirRules)
{
    const std::string h = home.Path() + "/";
    EXPECT_EQ(DefaultSourceFolder(values), h);
    EXPECT_EQ(DefaultTargetFolder(values), work / "Data/");

    fs::create_directories(home / "install/Data");
    fs::create_directories(home / ".config/CineFiler");
    WriteFile(home / ".config/CineFiler/CFConvert.ini", "[General]\nV1InstallFolder=" + (home / "install") + "\n");
    EXPECT_EQ(DefaultSourceFolder(values), home / "install/Data/");
    fs::remove(home / "install/Data");
    EXPECT_EQ(DefaultSourceFolder(values), home / "install/");
    WriteFile(home / ".config/CineFiler/CFConvert.ini", "[General]\nV1InstallFolder=\"   \"\n");
    EXPECT_EQ(DefaultSourceFolder(values), h);

    fs::create_directories(home / "CineFiler/Data");
    EXPECT_EQ(DefaultSourceFolder(values), home / "CineFiler/Data/");
    values.lastSourceFolder = work / "v1/";
    EXPECT_EQ(DefaultSourceFolder(values), work / "v1/");
    // A remembered folder that is gone: the next in the order, and the status says so.
    values.lastSourceFolder = work / "removed/";
    EXPECT_EQ(DefaultSourceFolder(values), home / "CineFiler/Data/");
    QString status;
    std::string opened;
    driver.pathDialog = [&](PathDialog &dialog) {
        status = window->StatusText();
        opened = dialog.SourceTreePath();
        dialog.findChild<QPushButton *>("control1010")->click();
    };
    Click(kSelectStartButton);
    EXPECT_EQ(opened, home / "CineFiler/Data/");
    EXPECT_EQ(status.toStdString(), "The last source folder, '" + (work / "removed/") +
                                        "', is gone: the path dialog opens at '" + (home / "CineFiler/Data/") + "'.");

    fs::remove(work / "Data");
    EXPECT_EQ(DefaultTargetFolder(values), work.Path() + "/");
    values.workingFolder = "";
    EXPECT_EQ(DefaultTargetFolder(values), "/");
}

TEST_F(Run, NamesThatAreNotUtf8AreShownChosenAndConvertedByTheirBytes)
{
    const std::string folder = work / "v1/Latin\xe9" "dir";
    fs::create_directories(folder);
    CopyFile(Fixture("empty.mdb"), folder + "/bad\xe9name.mdb");
    // The folder mode: the folder shows (its byte replaced), is chosen, and its file listed.
    driver.pathDialog = [&](PathDialog &dialog) {
        auto *tree = dialog.findChild<QTreeView *>("control1004");
        auto *model = dynamic_cast<EntryModel *>(tree->model());
        const QModelIndex entry = model->Index(folder);
        ASSERT_TRUE(entry.isValid());
        EXPECT_EQ(entry.data().toString(), QString::fromUtf8("Latin\uFFFDdir"));
        Select(dialog, 1004, folder);
        auto *preview = dialog.findChild<QListView *>("control1006");
        EXPECT_EQ(preview->model()->rowCount(), 1);
        Select(dialog, 1008, work / "Data");
        dialog.findChild<QPushButton *>("control1009")->click();
    };
    Click(kSelectStartButton);
    ASSERT_TRUE(driver.boxes.empty()) << driver.boxes[0].text.toStdString();
    EXPECT_EQ(Available(), (std::vector<std::string>{folder + "/bad\xe9name.mdb"}));
    Click(kSelectStartButton);
    EXPECT_TRUE(fs::exists(work / "Data/bad\xe9name.cdb"));

    // The single-file mode: the file itself is chosen by its bytes.
    Control<QRadioButton>(kSingleFileOption)->click();
    ProcessEvents();
    driver.pathDialog = Choose(folder + "/bad\xe9name.mdb", work / "Data");
    Click(kSelectStartButton);
    EXPECT_EQ(values.sourcePath, folder + "/bad\xe9name.mdb");
}

TEST_F(Run, HiddenFilesAreOfferedOnlyWhileHiddenEntriesShow)
{
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    CopyFile(Fixture("empty.mdb"), work / "v1/.hidden.mdb");
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "hidden shown" : "hidden hidden");
        int previewed = -1;
        driver.pathDialog = [&](PathDialog &dialog) {
            auto *source = dialog.findChild<QTreeView *>("control1004");
            auto *preview = dialog.findChild<QListView *>("control1006");
            Select(dialog, 1004, work / "v1");
            if (shown != dynamic_cast<EntryModel *>(source->model())->HiddenShown()) {
                source->setFocus();
                QTest::keyClick(source, Qt::Key_H, Qt::ControlModifier);
                Select(dialog, 1004, work / "v1");
            }
            previewed = preview->model()->rowCount();
            Choose(work / "v1", work / "Data")(dialog);
        };
        Click(kSelectStartButton);
        EXPECT_EQ(previewed, shown ? 2 : 1);
        EXPECT_EQ(Available(), shown ? (std::vector<std::string>{work / "v1/.hidden.mdb", work / "v1/a.mdb"})
                                     : (std::vector<std::string>{work / "v1/a.mdb"}));
        Click(kResetButton);
    }
}

TEST_F(Run, ThePreviewShowsLongNamesWithoutTheirMiddle)
{
    const std::string one = "a_very_long_file_name_of_the_whole_collection_of_recordings_kept_in_part_one.mdb",
                      two = "a_very_long_file_name_of_the_whole_collection_of_recordings_kept_in_part_two.mdb";
    for (const std::string &name : {one, two, std::string("b.mdb"), std::string("c.mdb")})
        CopyFile(Fixture("empty.mdb"), work / ("v1/" + name));
    driver.pathDialog = [&](PathDialog &dialog) {
        auto *preview = dialog.findChild<QListView *>("control1006");
        Select(dialog, 1004, work / "v1");
        ProcessEvents();
        // One name a line, no line wider than the list: a long name loses its middle.
        // The two long names, wider than the list, drawn, differ (cut at the
        // right they would look alike).
        ASSERT_GT(preview->fontMetrics().horizontalAdvance(QString::fromStdString(one)), preview->viewport()->width());
        const QImage shown = preview->viewport()->grab().toImage();
        const auto place = [&](int row) { return preview->visualRect(preview->model()->index(row, 0)); };
        // The end of the row's text, in a band across its middle (rows overlap at their edges).
        const auto drawn = [&](int row) {
            return shown.copy(place(row).right() - 60, place(row).center().y() - 4, 60, 8);
        };
        EXPECT_NE(drawn(0), drawn(1));
        for (int row = 0; row < preview->model()->rowCount(); ++row)
            EXPECT_LE(preview->visualRect(preview->model()->index(row, 0)).right(), preview->viewport()->width());
        EXPECT_FALSE(preview->horizontalScrollBar()->isVisible());
        // Listed anew, the list starts at its top.
        preview->scrollToBottom();
        Select(dialog, 1004, work.Path());
        Select(dialog, 1004, work / "v1");
        EXPECT_EQ(preview->verticalScrollBar()->value(), 0);
        dialog.findChild<QPushButton *>("control1010")->click();
    };
    Click(kSelectStartButton);
}

TEST_F(Run, TheDialogListsAnewOnF5AndWhenItsFolderChanges)
{
    fs::create_directories(work / "v1/old");
    driver.pathDialog = [&](PathDialog &dialog) {
        auto *source = dialog.findChild<QTreeView *>("control1004");
        auto *model = dynamic_cast<EntryModel *>(source->model());
        Select(dialog, 1004, work / "v1/old");
        ASSERT_TRUE(model->Index(work / "v1/old").isValid()); // v1 is listed
        // Made while the dialog is open: F5 lists it.
        fs::create_directory(work / "v1/made");
        EXPECT_FALSE(model->Index(work / "v1/made").isValid());
        source->setFocus();
        QTest::keyClick(source, Qt::Key_F5);
        EXPECT_TRUE(model->Index(work / "v1/made").isValid());
        EXPECT_EQ(model->Path(source->currentIndex()), work / "v1/old") << "the choice stays";
        // The folder of the chosen entry is watched: a change there is listed by itself.
        fs::create_directory(work / "v1/watched");
        EXPECT_TRUE(WaitUntil([&] { return model->Index(work / "v1/watched").isValid(); }));
        // The chosen folder removed (a USB stick pulled out): the folder above it
        // is chosen, and the path field, the list and the tree's description follow.
        CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
        Select(dialog, 1004, work / "v1/old");
        ASSERT_EQ(dialog.findChild<QListView *>("control1006")->model()->rowCount(), 0);
        fs::remove(work / "v1/old");
        EXPECT_TRUE(WaitUntil([&] { return dialog.SourceTreePath() == work / "v1/"; }));
        EXPECT_EQ(dialog.findChild<QLabel *>("control1002")->toolTip().toStdString(), work / "v1/");
        EXPECT_EQ(dialog.findChild<QListView *>("control1006")->model()->rowCount(), 1);
        EXPECT_EQ(source->accessibleDescription().toStdString(), work / "v1/");
        dialog.findChild<QPushButton *>("control1010")->click();
    };
    Click(kSelectStartButton);
}

TEST_F(Run, AWorkingFolderWhoseNameIsNotUtf8Converts)
{
    // Started in "Caf\xe9" (Latin-1): the log and the default target ("data"
    // in it) keep the folder's bytes.
    const std::string cafe = work / "Caf\xe9";
    fs::create_directories(cafe + "/data");
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    ASSERT_EQ(chdir(cafe.c_str()), 0);
    window.reset();
    values = SharedValues{};
    Start();
    EXPECT_EQ(values.workingFolder, cafe);
    EXPECT_EQ(DefaultTargetFolder(values), cafe + "/data/");
    Control<QRadioButton>(kSingleFileOption)->click();
    ProcessEvents();
    driver.pathDialog = Choose(work / "v1/a.mdb", ""); // the default target as it stands
    Click(kSelectStartButton);
    ASSERT_TRUE(driver.boxes.empty()) << driver.boxes[0].text.toStdString();
    EXPECT_EQ(values.targetFolder, cafe + "/data/");
    Click(kSelectStartButton);
    EXPECT_TRUE(fs::exists(cafe + "/data/a.cdb"));
    EXPECT_NE(ReadFile(cafe + "/Convert.log").find("--- Converted filename: " + (work / "v1/a.mdb")), std::string::npos);
    ASSERT_EQ(chdir(work.Path().c_str()), 0);
}

TEST_F(Run, TheLastChoiceIsRememberedBetweenProgramStarts)
{
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    fs::create_directories(work / "Data/sub");
    Control<QRadioButton>(kSingleFileOption)->click();
    ProcessEvents();
    driver.pathDialog = Choose(work / "v1/a.mdb", work / "Data/sub");
    Click(kSelectStartButton);
    ASSERT_EQ(values.sourcePath, work / "v1/a.mdb");

    // The program starts again: the single-file dialog opens at that file and
    // target, so that Okay at once takes them; the folder mode opens at its folder.
    window.reset();
    values = SharedValues{};
    Start();
    EXPECT_EQ(DefaultSourceFolder(values), work / "v1/");
    EXPECT_EQ(DefaultTargetFolder(values), work / "Data/sub/");
    Control<QRadioButton>(kSingleFileOption)->click();
    ProcessEvents();
    driver.pathDialog = [](PathDialog &dialog) { dialog.findChild<QPushButton *>("control1009")->click(); };
    Click(kSelectStartButton);
    EXPECT_TRUE(driver.boxes.empty()) << driver.boxes[0].text.toStdString();
    EXPECT_EQ(values.sourcePath, work / "v1/a.mdb");
    EXPECT_EQ(values.targetFolder, work / "Data/sub/");

    // Paths are kept as their bytes, whatever their encoding.
    values.lastSourceFolder = "/data/Latin\xe9" "dir/";
    SaveRememberedPaths(values);
    SharedValues again;
    LoadRememberedPaths(again);
    EXPECT_EQ(again.lastSourceFolder, "/data/Latin\xe9" "dir/");
    EXPECT_EQ(again.lastSourceFile, work / "v1/a.mdb");
}

TEST_F(Run, V1DataKeptUnderWineIsFound)
{
    const std::string h = home.Path() + "/";
    const std::string entry =
        "WINE REGISTRY Version 2\n\n"
        "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\CineFilr1_is1] 1700000000\n"
        "#time=1d9a\n\"DisplayName\"=\"CineFiler 1\"\n"
        "\"Inno Setup: App Path\"=\"C:\\\\Program Files\\\\cinefiler\"\n";
    fs::create_directories(home / ".wine/drive_c/Program Files/CineFiler/DATA");
    WriteFile(home / ".wine/system.reg", entry);
    // The installation folder from the registry, mapped into the prefix, letter case ignored.
    EXPECT_EQ(DefaultSourceFolder(values), home / ".wine/drive_c/Program Files/CineFiler/DATA/");
    // The setting comes first.
    fs::create_directories(home / "install");
    fs::create_directories(home / ".config/CineFiler");
    WriteFile(home / ".config/CineFiler/CFConvert.ini", "[General]\nV1InstallFolder=" + (home / "install") + "\n");
    EXPECT_EQ(DefaultSourceFolder(values), home / "install/");
    fs::remove(home / ".config/CineFiler/CFConvert.ini");
    // The fixed old data folder comes before both, the prefix's before the home's.
    fs::create_directories(home / "CineFiler/Data");
    EXPECT_EQ(DefaultSourceFolder(values), home / "CineFiler/Data/");
    fs::create_directories(home / ".wine/drive_c/CINEFILER/data");
    EXPECT_EQ(DefaultSourceFolder(values), home / ".wine/drive_c/CINEFILER/data/");

    // Another prefix, another drive letter through dosdevices.
    fs::create_directories(home / "prefix2/dosdevices");
    fs::create_directories(home / "disk/Apps/CF");
    fs::create_directory_symlink(home / "disk", home / "prefix2/dosdevices/d:");
    WriteFile(home / "prefix2/system.reg",
              "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\CineFilr1_is1]\n"
              "\"Inno Setup: App Path\"=\"d:\\\\apps\\\\cf\"\n");
    setenv("WINEPREFIX", (home / "prefix2").c_str(), 1);
    fs::remove_all(home / "CineFiler");
    EXPECT_EQ(DefaultSourceFolder(values), home / "prefix2/dosdevices/d:/Apps/CF/");
    // A registry that cannot be read is simply not there.
    fs::remove(home / "prefix2/system.reg");
    fs::create_directory(home / "prefix2/system.reg");
    EXPECT_EQ(DefaultSourceFolder(values), h);
    unsetenv("WINEPREFIX");
}

TEST_F(Run, DialogShowsItsLayoutAndPreview)
{
    CopyFile(Fixture("empty.mdb"), work / "v1/a.mdb");
    values.lastSourceFolder = work / "v1/";
    driver.pathDialog = [&](PathDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), " Paths for CineFiler data file Conversion");
        EXPECT_EQ(dialog.size(), QSize(482, 224));
        EXPECT_EQ(dialog.findChild<QLabel *>("control1002")->text(), QString::fromStdString(work / "v1/"));
        EXPECT_EQ(dialog.findChild<QLabel *>("control1003")->text(), QString::fromStdString(work / "Data/"));
        EXPECT_TRUE(dialog.findChild<QWidget *>("control1006")->isVisible());
        EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QWidget *>("control1004"));
        EXPECT_FALSE(window->isEnabled() && QApplication::activeModalWidget() != &dialog);
        // Assistive technology finds every control named, and the trees with one column.
        const std::vector<QString> unnamed = UnnamedControls(&dialog);
        EXPECT_TRUE(unnamed.empty()) << unnamed.front().toStdString();
        auto *source = QAccessible::queryAccessibleInterface(dialog.findChild<QWidget *>("control1004"));
        EXPECT_EQ(source->text(QAccessible::Name), "Path to old *.MDB file(s):");
        // The folder chosen is told with its tree; the files it holds are reached by Tab.
        EXPECT_EQ(source->text(QAccessible::Description).toStdString(), work / "v1/");
        auto *target = QAccessible::queryAccessibleInterface(dialog.findChild<QWidget *>("control1008"));
        EXPECT_EQ(target->text(QAccessible::Description).toStdString(), work / "Data/");
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        auto *preview = dialog.findChild<QListView *>("control1006");
        ASSERT_EQ(dialog.focusWidget(), preview);
        ProcessEvents();
        EXPECT_EQ(preview->currentIndex().data().toString(), "a.mdb");
        EXPECT_TRUE(preview->selectionModel()->isSelected(preview->currentIndex()));
        EXPECT_EQ(preview->editTriggers(), QAbstractItemView::NoEditTriggers);
        dialog.close(); // the close box: nothing changes
    };
    values.sourcePath = "earlier/";
    Click(kSelectStartButton);
    EXPECT_EQ(values.sourcePath, "earlier/");
}

} // namespace
