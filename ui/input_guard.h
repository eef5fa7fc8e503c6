/*
** Input to a window while it runs something that cannot be interrupted (a
** conversion run): every key, click, wheel turn and shortcut aimed at the
** window is dropped, never held back to act once the run is over. Boxes the
** run opens (questions, messages) are windows of their own and take their
** input as usual.
**
** Usage:
**     InputGuard guard(window);
**     ... the run, painting with QCoreApplication::processEvents() ...
**     guard.DropWaitingInput();   // before the buttons are enabled again
*/
#pragma once

#include <QObject>

class QWidget;

class InputGuard : public QObject {
public:
    explicit InputGuard(QWidget &window);
    ~InputGuard() override;

    /* Delivers (and so drops) input that is still on its way to the window. */
    void DropWaitingInput();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &window_; /* the window whose input is dropped */
};
