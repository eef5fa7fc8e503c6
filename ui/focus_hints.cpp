/*
** The focus hints: one event filter that sees a bound control's FocusIn before
** the control does and lets the control's own processing go on.
*/
#include "focus_hints.h"

#include "main_window.h"
#include "window_texts.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QTreeWidget>

namespace {

class FocusHints : public QObject {
public:
    FocusHints(MainWindow &window, const SharedValues &values) : QObject(&window), window_(window), values_(values) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // The user moved on from the outcome of the last run: Close has its hint again.
            if (watched != window_.Control(kCloseButton) &&
                (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                 reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason))
                window_.ForgetOutcome();
            hint(watched, reason == Qt::BacktabFocusReason);
        }
        return false; // the control still takes the focus
    }

private:
    void hint(QObject *control, bool backwards)
    {
        auto is = [&](int id) { return control == window_.Control(id); };
        if (is(kCloseButton) && !window_.StandingOutcome().isEmpty()) {
            // Back to the window after the run ended (or the focus given to
            // Close again as the window is activated): the outcome, not the hint.
            window_.SetStatus(window_.StandingOutcome());
            static_cast<QWidget *>(control)->setAccessibleDescription(window_.StandingOutcome());
        } else if (is(kSelectStartButton)) {
            say(control, values_.selectionStep == 2 ? kStartStatus : kSelectStatus);
        } else if (is(kResetButton)) {
            say(control, "Click to clear all selections and reset to startup 'defaults'");
        } else if (is(kHelpButton)) {
            say(control, "Click to view help for converting files");
        } else if (is(kCloseButton)) {
            say(control, "Click to discard all and exit this program");
        } else if (is(kFolderOption) || is(kSingleFileOption) || is(kCsvOption)) {
            say(control, kChooseModeStatus);
        } else if (is(kAvailableList)) {
            listHint(static_cast<QTreeWidget *>(window_.Control(kAvailableList)), backwards);
        }
    }

    /* The hint in the status bar, and as the control's accessible description:
       a screen reader speaks it with the control when the focus arrives (the
       focus is told after this event). */
    void say(QObject *control, const char *hint)
    {
        window_.SetStatus(hint);
        static_cast<QWidget *>(control)->setAccessibleDescription(hint);
    }

    void listHint(QTreeWidget *list, bool backwards)
    {
        if (list->topLevelItemCount() == 0) {
            // As if the user pressed Tab (Shift+Tab when moving backwards):
            // handled after this focus change.
            QCoreApplication::postEvent(list, backwards
                                                  ? new QKeyEvent(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier)
                                                  : new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
            return;
        }
        if (list->selectedItems().isEmpty()) {
            list->setCurrentItem(list->topLevelItem(0));
            list->topLevelItem(0)->setSelected(true);
        }
        say(list, "Use mouse or spacebar to mark the files to be converted");
    }

    MainWindow &window_;
    const SharedValues &values_;
};

} // namespace

void BindFocusHints(MainWindow &window, const SharedValues &values)
{
    auto *hints = new FocusHints(window, values);
    for (int id : {kSelectStartButton, kResetButton, kHelpButton, kCloseButton, kAvailableList, kFolderOption,
                   kSingleFileOption, kCsvOption})
        window.Control(id)->installEventFilter(hints);
}
