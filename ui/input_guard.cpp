/*
** Input to a window during a run. See input_guard.h.
*/
#include "input_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

InputGuard::InputGuard(QWidget &window) : window_(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputGuard::~InputGuard()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

void InputGuard::DropWaitingInput()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool InputGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::ShortcutOverride: case QEvent::Shortcut:
    case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: case QEvent::ContextMenu: case QEvent::TouchBegin: case QEvent::TouchUpdate:
    case QEvent::TouchEnd: case QEvent::TabletPress: case QEvent::TabletRelease:
        break;
    default:
        return false;
    }
    // A shortcut is the object of its widget's window.
    QObject *owner = qobject_cast<QShortcut *>(watched) ? watched->parent() : watched;
    const auto *widget = qobject_cast<QWidget *>(owner);
    // Escape during a wait does what its Cancel does, wherever the focus is.
    if (widget && widget->window() == &window_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        auto *cancel = window_.findChild<QPushButton *>("waitCancel");
        if (cancel && cancel->isVisible()) {
            cancel->click();
            return true;
        }
    }
    // The Cancel of a wait, shown on the run's overlay, takes its input.
    if (widget && widget->objectName() == "waitCancel" && widget->isVisible())
        return false;
    return widget && widget->window() == &window_;
}
