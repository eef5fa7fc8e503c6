/*
** Letter case of Windows-1252 text, by a fixed rule that does not depend on the
** user's locale: the suffix rule and the sort by title both compare letters
** without regard to case, and must agree with each other under any locale (the
** C library's toupper follows the locale, and under tr_TR "i" is not "I").
**
** And UTF-8 in Windows-1252, as the ODBC driver delivers text.
**
** Usage:
**     if (FoldCase1252(a) == FoldCase1252(b)) ...;   // same letter, any case
**     std::string ext = UpperAscii(name.substr(dot + 1));
**     bool unmapped = false; std::string bytes = Utf8ToWindows1252(utf8, unmapped);
*/
#pragma once

#include <string>
#include <string_view>

/* The lower-case form of a Windows-1252 letter (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ);
   every other byte as it is. */
inline unsigned char FoldCase1252(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A; /* Š */
    case 0x8C: return 0x9C; /* Œ */
    case 0x8E: return 0x9E; /* Ž */
    case 0x9F: return 0xFF; /* Ÿ */
    default: return c;
    }
}

/* The text with a-z in upper case; every other byte as it is. */
inline std::string UpperAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

/* UTF-8 text in Windows-1252; a character without a form there (or a byte
   that is not UTF-8) becomes "?", one outside the basic plane "??" (as the
   driver converts each UTF-16 unit on its own), and sets `unmapped`. */
std::string Utf8ToWindows1252(std::string_view text, bool &unmapped);
