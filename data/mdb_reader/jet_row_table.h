/*
** The row table of a data page of a v1 data file: how many rows the page
** holds, where each lies and its flags (deleted, moved, moved here). Below
** the rows of a table, their usage maps and memo rows, which all find rows
** on pages.
**
** Usage:
**     size_t start, end;
**     if (jet_row_bounds(&file, page, number, row, &start, &end)) {
**         if (jet_row_flags(&file, page, row) == 0) ... page[start..end) is a live row ...
**     }
*/
#ifndef CFC_JET_ROW_TABLE_H
#define CFC_JET_ROW_TABLE_H

#include "jet_file.h"

/* The number of rows a data page holds, as its header says. */
unsigned jet_page_rows(const JetFile *file, const unsigned char *page);

/*
** The bounds of row `row` of the data page `page` (page number `number`):
** *start and *end as offsets in the page. Returns 0 with the damage noted
** when the page lacks the row or its offsets lie outside the page.
*/
int jet_row_bounds(JetFile *file, const unsigned char *page, uint64_t number, unsigned row, size_t *start,
                   size_t *end);

/* The flags (JET_ROW_MOVED, JET_ROW_MOVED_HERE, both: deleted; 0: a live row
   of its own) of row `row` of `page`, whose bounds jet_row_bounds accepted. */
unsigned jet_row_flags(const JetFile *file, const unsigned char *page, unsigned row);

#endif
