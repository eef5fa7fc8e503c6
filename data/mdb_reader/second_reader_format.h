/*
** The second reader's output: what cfconvert-mdb-reader writes to its standard
** output and the conversion reads back. One definition for both sides.
**
** Integers are in the machine's byte order (both sides run on one machine):
**     uint32 columns
**     per column: uint32 kind (CFC_VALUE_*), uint32 length, then that many
**         bytes of UTF-8: the column's name
**     per row, per column: uint32 length, then that many bytes: the value in
**         the form its kind says (a NULL value has length 0)
**     uint32 CFC_READER_END_OF_ROWS
**     uint64 rows read, uint64 rows the table declares
**     uint32 length, then that many bytes: the damage the reader found in the
**         file, in words (length 0: none)
**
** Usage (C or C++):  #include "second_reader_format.h"
*/
#ifndef CFC_SECOND_READER_FORMAT_H
#define CFC_SECOND_READER_FORMAT_H

#include <stdint.h>

/* Stands where a row's first value length would: the rows have ended. */
#define CFC_READER_END_OF_ROWS UINT32_C(0xFFFFFFFF)

/* The kinds of values, each in one exact form. */
#define CFC_VALUE_TEXT 1    /* UTF-8 of the stored text, whole (a stored U+0000 is the byte 0) */
#define CFC_VALUE_INTEGER 2 /* decimal digits, "-" before a negative one; a Boolean is 1 or 0 */
#define CFC_VALUE_REAL 3    /* a Double: the binary value in 17 significant digits ("%.17g") */
#define CFC_VALUE_MONEY 4   /* decimal, exactly four digits after the point */
#define CFC_VALUE_DATE 5    /* days since 1899-12-30, the time of day as their fraction ("%.17g") */
#define CFC_VALUE_GUID 6    /* XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, in upper case */
#define CFC_VALUE_DECIMAL 7 /* decimal, exactly the column's scale of digits after the point */
#define CFC_VALUE_BINARY 8  /* a binary column's stored bytes */
#define CFC_VALUE_SINGLE 9  /* a Single: the binary value in 17 significant digits ("%.17g") */
#define CFC_VALUE_OLE 10    /* an OLE value's length in bytes, in decimal digits (its bytes stay behind) */

/* Exit status of the reader: the output is complete (damage, if any, is in
   it); the file cannot be opened or has no such table (the reason on standard
   error); the output could not be written; memory ran out. */
#define CFC_READER_DONE 0
#define CFC_READER_NOT_READABLE 1
#define CFC_READER_OUTPUT_FAILED 2
#define CFC_READER_OUT_OF_MEMORY 3

#endif
