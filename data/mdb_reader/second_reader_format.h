/*
** The second reader's output: what cfconvert-mdb-reader writes to its standard
** output and the conversion reads back. One definition for both sides.
**
** Integers are in the machine's byte order (both sides run on one machine):
**     uint32 columns
**     per row, per column: uint32 length, then that many bytes of UTF-8
**         (a NULL value has length 0; a stored U+0000 is the byte 0)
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

/* Exit status of the reader: the output is complete (damage, if any, is in
   it); the file or its Recordings table could not be opened; the output could
   not be written. */
#define CFC_READER_DONE 0
#define CFC_READER_NOT_READABLE 1
#define CFC_READER_OUTPUT_FAILED 2

#endif
