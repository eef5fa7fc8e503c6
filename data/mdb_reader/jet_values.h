/*
** The values of a v1 data file's rows: text (decoded by jet_text.h), memo and OLE values
** gathered from their pages, and every other type in one exact form that the
** conversion compares with the driver's text as a value.
**
** Usage:
**     JetBuffer out = {0};
**     int kind;
**     if (!jet_value(&file, &column, field, fieldSize, isNull, &out, &kind)) ... damage ...
*/
#ifndef CFC_JET_VALUES_H
#define CFC_JET_VALUES_H

#include "jet_table.h"

/*
** Gathers the stored bytes of a memo or OLE value from its 12-byte header
** `field` (`size` bytes in the row) into `out`: inline, in one LVAL row, or in
** a chain of them. Returns 0 with the damage noted when they do not add up to
** the declared length, or a row of them is used a second time.
*/
int jet_long_value(JetFile *file, const unsigned char *field, size_t size, const char *name, JetBuffer *out);

/*
** The value of `column` in a row, from its stored bytes `field` (`size`
** bytes; for Boolean, `isNull` is the null mask's bit cleared), appended to
** `out` in the form its kind says (CFC_VALUE_* of second_reader_format.h) in
** *kind. Nothing is appended for NULL. Returns 0 with the damage noted when
** the bytes are no such value.
*/
int jet_value(JetFile *file, const JetColumn *column, const unsigned char *field, size_t size, int isNull,
              JetBuffer *out, int *kind);

/* The kind (CFC_VALUE_*) of the values of a column of `type`. */
int jet_value_kind(unsigned type);

#endif
