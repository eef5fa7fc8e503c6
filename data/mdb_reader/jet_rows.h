/*
** The rows of a table in a v1 data file, in the table's order: the data pages
** its usage map names, ascending, and the rows of each page in their order. A
** row that moved to another page is read where it went, in that page's order
** (as the ODBC driver reads it), and must be pointed to by exactly one row. Each row is split into its columns' stored
** bytes and checked: its column counts, its variable-column table, its null
** mask, the place of every value inside it, and that no row is read twice.
**
** Usage:
**     JetRows rows;
**     JetField *fields = calloc(table.columnCount, sizeof *fields);
**     if (jet_rows_begin(&file, &table, &rows)) {
**         while (jet_rows_next(&rows, fields)) ... fields[c] ...
**     }
**     jet_rows_end(&rows);
**     ... file.damage empty: every row was read ...
*/
#ifndef CFC_JET_ROWS_H
#define CFC_JET_ROWS_H

#include "jet_table.h"

/* A column's stored bytes in a row. */
typedef struct {
    int isNull;                 /* NULL (for Boolean: false) */
    const unsigned char *bytes; /* inside a page buffer, valid until the next row */
    size_t size;
} JetField;

typedef struct {
    JetFile *file;
    const JetTable *table;
    uint64_t *pages;    /* the pages its usage map names, ascending */
    size_t pageCount;
    size_t nextPage;    /* the next of `pages` to read */
    unsigned rowsOnPage; /* rows of the page being read */
    unsigned nextRow;   /* the next row of that page */
    uint64_t rowsRead;  /* rows handed out so far */
    JetSet pointedTo;   /* rows that moved rows point to (page << 8 | row) */
    JetSet movedHere;   /* rows read that moved here from another page */
} JetRows;

/*
** Reads the usage map of `table` and gets ready to hand out its rows. Returns
** 0 with the damage noted when the map is damaged.
*/
int jet_rows_begin(JetFile *file, const JetTable *table, JetRows *rows);

/*
** Splits the next row into `fields` (one for each of the table's columns).
** Returns 1 for a row; 0 when the rows have ended, or on damage (noted in the
** file). file->row is the row's number while it is read.
*/
int jet_rows_next(JetRows *rows, JetField *fields);

void jet_rows_end(JetRows *rows);

#endif
