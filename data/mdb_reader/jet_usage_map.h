/*
** The usage map of a table in a v1 data file: the data pages that hold its
** rows. The map is a row of a data page (which no other part of the file may
** use): its bits follow a start page (type 0), or it names pages of bits
** (type 1), each bit standing for one page. Every page named must lie inside
** the file, and a page of bits serves one map only.
**
** Usage:
**     uint64_t *pages; size_t count;
**     if (jet_usage_map_pages(&file, &table, &pages, &count)) ... pages[0 .. count) ...
**     free(pages);
*/
#ifndef CFC_JET_USAGE_MAP_H
#define CFC_JET_USAGE_MAP_H

#include "jet_table.h"

/*
** The pages the usage map of `table` names, in the map's order (ascending),
** into *pages (malloc'ed; the caller frees it, also on failure) and *count.
** Returns 0 with the damage noted when the map is damaged.
*/
int jet_usage_map_pages(JetFile *file, const JetTable *table, uint64_t **pages, size_t *count);

#endif
