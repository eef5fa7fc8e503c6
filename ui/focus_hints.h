/*
** Status-bar hints for the control that receives the keyboard focus (by mouse,
** Tab, a shortcut or the program): the four buttons, the three mode options
** and the available list; each also the control's accessible description,
** which a screen reader speaks with the control as the focus arrives. An
** empty available list passes the focus on, in
** the direction the user was moving. Moving the pointer changes nothing.
**
** Usage:
**     BindFocusHints(window, values);   // once, after the window is built
*/
#pragma once

#include "shared_values.h"

class MainWindow;

void BindFocusHints(MainWindow &window, const SharedValues &values);
