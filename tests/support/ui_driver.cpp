/*
 * Works modal windows from a 5 ms timer, which also fires inside the event loop of an open box or
 * dialog, and gives the window tests their accessibility, waiting and start-up helpers. Each poll
 * takes the active modal widget: a message box is recorded and then clicked, a path dialog goes to
 * the test's callback. The answers are queues, so a test fills them in the order the boxes will
 * come, before the action that opens them. The fixture prepares the environment first; the test
 * then calls Start to get its window.
 */
#include "ui_driver.h"

#include "path_dialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTest>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>

#include <unistd.h>

ModalDriver::ModalDriver()
{
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
    timer_.start(5);
}

std::vector<QString> ModalDriver::Titles() const
{
    std::vector<QString> titles;
    for (const SeenBox &box : boxes)
        titles.push_back(box.title);
    return titles;
}

void ModalDriver::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        if (!box->isVisible())
            return;
        // button() gives null for a button the box lacks, so Yes marks a question. defaultYes has
        // a meaning for questions alone.
        const bool yesNo = box->button(QMessageBox::Yes) != nullptr;
        const bool defaultYes = box->defaultButton() == box->button(QMessageBox::Yes);
        boxes.push_back({box->windowTitle(), box->text(), box->icon(), yesNo, defaultYes,
                         box->checkBox() ? box->checkBox()->text() : QString(), box->detailedText()});
        if (box->checkBox() && !checks.empty()) {
            box->checkBox()->setChecked(checks.front());
            checks.pop_front();
        }
        // Runs while the box is still open and after its check box was set, so a callback sees the
        // state that the click will confirm.
        if (onBox)
            onBox(boxes.back());
        // A box needs either Yes and No or an OK button here; with neither, there is nothing to
        // press.
        QAbstractButton *pressed = box->button(QMessageBox::Ok);
        if (yesNo) {
            bool yes = defaultYes;
            // With answers {true, false}, three questions get Yes, No and then the third one's own
            // default.
            if (!answers.empty()) {
                yes = answers.front();
                answers.pop_front();
            }
            pressed = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
        }
        pressed->click();
    } else if (auto *dialog = qobject_cast<PathDialog *>(modal)) {
        if (!dialog->isVisible() || inDialog_)
            return;
        // Worked outside this timer's own event, so that the timer goes on
        // answering the message boxes the dialog shows meanwhile.
        inDialog_ = true;
        QTimer::singleShot(0, this, [this, dialog] {
            if (pathDialog)
                pathDialog(*dialog);
            else
                dialog->findChild<QPushButton *>("control1010")->click();
            // If the callback returns with the dialog still open, a later poll hands the dialog
            // over again.
            inDialog_ = false;
        });
    }
}

namespace {

void collectUnnamed(QAccessibleInterface *node, std::vector<QString> &found)
{
    if (!node || node->state().invisible)
        return;
    static const QAccessible::Role controls[] = {
        QAccessible::PushButton, QAccessible::RadioButton, QAccessible::CheckBox, QAccessible::List,
        QAccessible::Tree,       QAccessible::Table,       QAccessible::ProgressBar, QAccessible::ComboBox,
        QAccessible::EditableText};
    const QAccessible::Role role = node->role();
    const QString what = QString::number(role) + " " + (node->object() ? node->object()->objectName() : QString());
    if (std::find(std::begin(controls), std::end(controls), role) != std::end(controls) &&
        node->text(QAccessible::Name).trimmed().isEmpty())
        found.push_back(what);
    // Reported even when the table has a name: this is a second check, apart from the one for
    // names.
    if (QAccessibleTableInterface *table = node->tableInterface(); table && table->columnCount() > 1)
        found.push_back(what + ": " + QString::number(table->columnCount()) + " columns");
    if (role == QAccessible::Tree || role == QAccessible::List || role == QAccessible::Table)
        return; // its rows are the data, named by their text
    for (int i = 0; i < node->childCount(); ++i)
        collectUnnamed(node->child(i), found);
}

} // namespace

std::vector<QString> UnnamedControls(QWidget *root)
{
    std::vector<QString> found;
    collectUnnamed(QAccessible::queryAccessibleInterface(root), found);
    return found;
}

bool WaitUntil(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QTest::qWait(10);
    }
    return true;
}

void ProcessEvents()
{
    // One round may not be enough, as a handled event can post further ones.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void WindowTest::SetUp()
{
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    unsetenv("WINEPREFIX");
    UsePrivateOdbcConfig(config);
    ASSERT_EQ(chdir(work.Path().c_str()), 0);
}

void WindowTest::Start(StartupServices services)
{
    StartedWindow started = StartUp(values, fonts, services);
    window = std::move(started.window);
    commands = started.commands;
    ProcessEvents();
}

QString WindowTest::Instruction() const
{
    // A folder too long for the label loses its middle there; the tooltip then
    // holds the whole text (as HTML, a line break as <br>).
    const auto *label = Control<QLabel>(kInstructionText);
    if (label->toolTip().isEmpty())
        return label->text().remove(QChar(0x200B)).remove(QChar(0x2060)); // a path's wrap points and joiners
    QString whole = label->toolTip();
    whole.remove("<p>").remove("</p>").replace("<br>", "\n");
    // "&amp;" comes last: a literal "&lt;" in the text is stored as "&amp;lt;" and would otherwise
    // end up as "<".
    return whole.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
}
