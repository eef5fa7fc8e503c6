/*
** The four fonts of the program, made once at start-up (after the application
** object) and set on each control that uses one.
**
** The fixed layout is measured in Arial. Where the system has no font made to
** Arial's metrics (Liberation Sans, Arimo) and falls back to another, each
** font is scaled so that its text is as wide as Arial's would be, and every
** caption still fits its control.
**
** Usage: const UiFonts fonts = MakeUiFonts();  label->setFont(fonts.text);
*/
#pragma once

#include <QFont>

struct UiFonts {
    QFont header; /* Arial 9 bold: header line and overlay text */
    QFont button; /* Arial 8 bold: buttons and "CONVERSION COMPLETE!" */
    QFont text;   /* Arial 8: the windows' own font, and the instruction text */
    QFont small;  /* Arial 7: the path dialog's path fields */
};

UiFonts MakeUiFonts();

/* `font` (Arial at some size) at the size that gives Arial's width in the font
   the system uses for it; unchanged when that font has Arial's metrics. */
QFont WithArialWidth(QFont font);
