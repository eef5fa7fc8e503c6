/*
** The four fonts of the program, made once at start-up and set on each
** control that uses one.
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

inline UiFonts MakeUiFonts()
{
    UiFonts fonts;
    fonts.header = QFont("Arial", 9, QFont::Bold);
    fonts.button = QFont("Arial", 8, QFont::Bold);
    fonts.text = QFont("Arial", 8);
    fonts.small = QFont("Arial", 7);
    return fonts;
}
