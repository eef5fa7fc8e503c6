/*
** The text of a v1 data file: Jet 4's UTF-16, plain or compressed, and Jet 3's
** bytes in a code page, decoded into UTF-8 and checked. Below the table
** definitions (column names) and the values of rows, which both decode text.
**
** Usage:
**     JetBuffer out = {0};
**     if (!jet_decode_text(&file, bytes, size, codePage, "Title", &out)) ... damage ...
*/
#ifndef CFC_JET_TEXT_H
#define CFC_JET_TEXT_H

#include "jet_file.h"

/*
** Decodes stored text of `size` bytes into UTF-8 appended to `out`: Jet 4's
** UTF-16LE, or its compressed form (FF FE, then one byte a character, a 0x00
** byte switching to two bytes a character and back); Jet 3's bytes in
** `codePage`. Trailing U+0000s end the text: the first of them stays at its
** end, as one inside it stays (the driver's value stops at either). Returns 0
** with the damage noted for column `name` when the text is malformed (a switch
** byte at the end or two in a row, half a character, a run of U+0000 with text
** after it: zeroed bytes, never a value someone typed).
*/
int jet_decode_text(JetFile *file, const unsigned char *bytes, size_t size, unsigned codePage, const char *name,
                    JetBuffer *out);

#endif
