/*
** A key of the program's windows: Enter or Return on a focused push button
** presses it, as on the platform the program comes from (Qt leaves that to
** the default buttons of dialogs).
**
** Usage: PressFocusedButtonOnEnter(dialog);   // once, after its buttons exist
*/
#pragma once

class QWidget;

/* Makes Enter and Return press whichever push button inside `root` has the focus. */
void PressFocusedButtonOnEnter(QWidget *root);
