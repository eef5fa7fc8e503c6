/*
** Status-bar hints for the control that receives the keyboard focus (by mouse,
** Tab, a shortcut or the program): the four buttons, the three mode options
** and the available list. An empty available list passes the focus on, in
** the direction the user was moving. Moving the pointer changes nothing.
**
** And Enter or Return on a focused push button presses it, as on the platform
** the program comes from (Qt leaves that to default buttons of dialogs).
**
** Usage:
**     BindFocusHints(window, values);   // once, after the window is built
**     PressFocusedButtonOnEnter(dialog);
*/
#pragma once

#include "shared_values.h"

class MainWindow;
class QWidget;

void BindFocusHints(MainWindow &window, const SharedValues &values);

/* Makes Enter and Return press whichever push button inside `root` has the focus. */
void PressFocusedButtonOnEnter(QWidget *root);
