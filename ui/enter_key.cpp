/*
** Enter on a focused push button. See enter_key.h.
*/
#include "enter_key.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

/* Presses a focused push button on Enter or Return. */
class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QPushButton *>(watched);
        if (!button || !button->isEnabled() || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        button->animateClick();
        return true;
    }
};

} // namespace

void PressFocusedButtonOnEnter(QWidget *root)
{
    auto *presses = new EnterPresses(root);
    for (QPushButton *button : root->findChildren<QPushButton *>())
        button->installEventFilter(presses);
}
