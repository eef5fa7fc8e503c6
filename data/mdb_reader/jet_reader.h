/*
** Reading a whole table of a v1 data file: its definition, then every row,
** each value in the form of its kind, handed to a sink as they come. The
** second reader program writes them out; the fuzz target counts them.
**
** Usage:
**     JetSink sink = {takeColumns, takeRow};
**     uint64_t rows, declared;
**     if (!jet_read_whole_table(&file, page, &sink, &rows, &declared)) ... the sink failed ...
**     ... file.damage: where the file is damaged, "" when it is not ...
*/
#ifndef CFC_JET_READER_H
#define CFC_JET_READER_H

#include "jet_table.h"

typedef struct JetSink {
    /* The table's columns, before its rows; NULL when its definition could not
       be read. Returns 0 when the sink failed. */
    int (*columns)(struct JetSink *sink, const JetTable *table);
    /* A row: for each column, a uint32 length in the machine's byte order and
       that many bytes of its value. Returns 0 when the sink failed. */
    int (*row)(struct JetSink *sink, const unsigned char *bytes, size_t size);
} JetSink;

/*
** Reads the table whose definition starts on `page`, handing its columns and
** rows to `sink`. *rowsRead receives the rows handed over, *declared the rows
** the table declares (a count some writers leave stale: the rows read are what
** counts, and the caller says the difference). Returns
** 0 only when the sink failed; damage and running out of memory are noted in
** the file.
*/
int jet_read_whole_table(JetFile *file, uint32_t page, JetSink *sink, uint64_t *rowsRead, uint64_t *declared);

#endif
