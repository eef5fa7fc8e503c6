/*
** The driver reader's wire format: what the program and cfconvert-odbc-reader
** (the ODBC driver in a process of its own) say to each other over two pipes.
** One definition for both sides.
**
** Integers are in the machine's byte order (both sides run on one machine);
** a text is a uint32 length and that many bytes.
**
** Program to reader (its standard input):
**     text data source name, text user, text password   (once, first)
**     text SQL                                          (each query; the end of
**                                                        input ends the reader)
** Reader to program (its standard output), records that begin with a uint32 tag:
**     CFC_ODBC_CONNECTED  uint64 said, uint32 count, per file: uint64 device,
**                         uint64 inode         the connect succeeded; the
**                                              regular files the reader then
**                                              holds open (the one the driver
**                                              opened among them)
**     CFC_ODBC_REFUSED    uint64 said, text    the connect or the query failed,
**                                              in the driver manager's words
**     CFC_ODBC_COLUMNS    uint64 said, uint32 count, per column: text name,
**                         uint32 numeric (1: a number type)
**     CFC_ODBC_ROW        per column: uint32 length (or CFC_ODBC_NULL, or
**                         CFC_ODBC_UNDELIVERED), then that many bytes
**     CFC_ODBC_END        uint64 said, uint32 complete (1: the rows ended
**                         where the driver's cursor ended, every value delivered)
** "said" is how many bytes the driver had written on the reader's standard
** error by then: the program tells what was said while connecting, while the
** query ran and while its rows were read.
**
** What the driver writes on standard error is kept in a file of the
** program's (the reader's descriptor 2 as it starts): its first
** CFC_ODBC_SAID_HEAD bytes as they came, then its last CFC_ODBC_SAID_TAIL
** bytes in a ring (byte n past the head at CFC_ODBC_SAID_HEAD + (n %
** CFC_ODBC_SAID_TAIL)), then a uint64 of all the bytes it wrote; kept also
** when the reader is ended by a fatal signal (an abort for want of memory).
**
** Usage (C or C++):  #include "odbc_reader_format.h"
*/
#ifndef CFC_ODBC_READER_FORMAT_H
#define CFC_ODBC_READER_FORMAT_H

#include <stdint.h>

#define CFC_ODBC_CONNECTED UINT32_C(1)
#define CFC_ODBC_REFUSED UINT32_C(2)
#define CFC_ODBC_COLUMNS UINT32_C(3)
#define CFC_ODBC_ROW UINT32_C(4)
#define CFC_ODBC_END UINT32_C(5)

/* A value's length that stands for NULL, and for a value the driver could not deliver. */
#define CFC_ODBC_NULL UINT32_C(0xFFFFFFFF)
#define CFC_ODBC_UNDELIVERED UINT32_C(0xFFFFFFFE)

/* The most bytes of a value the driver hands over in one piece: a value of
   this length or more may have been cut by it. */
#define CFC_ODBC_VALUE_PIECE 16383u

/* The parts of what the driver said that are kept, and the size of the file
   that keeps them (the first bytes, the last bytes, the count of all). */
#define CFC_ODBC_SAID_HEAD (UINT64_C(1) << 20)
#define CFC_ODBC_SAID_TAIL (UINT64_C(64) << 10)
#define CFC_ODBC_SAID_FILE (CFC_ODBC_SAID_HEAD + CFC_ODBC_SAID_TAIL + 8)

/* The most open files the connect record names. */
#define CFC_ODBC_OPEN_FILES_LIMIT 1024u

/* The longest text the program sends (a path-length query or password is far shorter). */
#define CFC_ODBC_TEXT_LIMIT UINT32_C(65536)

/* Exit status of the reader: its input ended; it could not write or read its
   pipes, or the program that started it is gone; its own memory ran out. */
#define CFC_ODBC_DONE 0
#define CFC_ODBC_PIPE_FAILED 2
#define CFC_ODBC_OUT_OF_MEMORY 3

#endif
