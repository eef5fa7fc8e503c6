/*
** The program's fonts, at Arial's width. See ui_fonts.h.
*/
#include "ui_fonts.h"

#include <QFontMetricsF>

#include <cmath>

namespace {

/* Words of the captions, and their width in Arial in ems (the font size in
   pixels), regular and bold, as Arial and the fonts made to its metrics have it. */
const char *const kSample = "All available v1 files in a selected path; Convert Data from CSV file";
constexpr double kArialEms = 29.458;
constexpr double kArialBoldEms = 31.510;

} // namespace

QFont WithArialWidth(QFont font)
{
    QFont probe(font);
    probe.setPixelSize(1000);
    const double ems = QFontMetricsF(probe).horizontalAdvance(QString::fromLatin1(kSample)) / 1000.0;
    const double arial = font.bold() ? kArialBoldEms : kArialEms;
    // Within 1 %: the font is made to Arial's metrics, and keeps its size.
    if (ems > 0 && std::abs(ems - arial) > arial / 100)
        font.setPointSizeF(font.pointSizeF() * arial / ems);
    return font;
}

UiFonts MakeUiFonts()
{
    UiFonts fonts;
    fonts.header = WithArialWidth(QFont("Arial", 9, QFont::Bold));
    fonts.button = WithArialWidth(QFont("Arial", 8, QFont::Bold));
    fonts.text = WithArialWidth(QFont("Arial", 8));
    fonts.small = WithArialWidth(QFont("Arial", 7));
    return fonts;
}
