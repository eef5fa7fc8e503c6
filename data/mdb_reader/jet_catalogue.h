/*
** The table catalogue of a v1 data file (the system table on page 2): the
** user tables, each with the page its definition starts on.
**
** Usage:
**     JetCatalogue tables;
**     if (!jet_read_catalogue(&file, &tables)) ... file.damage ...
**     uint32_t page = jet_find_table(&tables, "Recordings");
**     jet_free_catalogue(&tables);
*/
#ifndef CFC_JET_CATALOGUE_H
#define CFC_JET_CATALOGUE_H

#include "jet_file.h"

typedef struct {
    char *name;    /* UTF-8 */
    uint32_t page; /* the first page of its definition */
} JetTableEntry;

typedef struct {
    JetTableEntry *tables; /* user tables, in the catalogue's order */
    size_t count;
} JetCatalogue;

/*
** Reads the catalogue, checking it as any table. Returns 0 with the damage
** noted (or file->outOfMemory) when it cannot be read whole.
*/
int jet_read_catalogue(JetFile *file, JetCatalogue *catalogue);

/* The definition page of the user table `name` (letter case of A-Z ignored,
   as Access names are); 0 when there is none. */
uint32_t jet_find_table(const JetCatalogue *catalogue, const char *name);

void jet_free_catalogue(JetCatalogue *catalogue);

#endif
