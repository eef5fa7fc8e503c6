/*
** The table catalogue. See jet_catalogue.h.
*/
#include "jet_catalogue.h"

#include "jet_rows.h"
#include "jet_table.h"
#include "jet_values.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* Reads the system table on page 2 through the general table and row reader and keeps the name and
   definition page of each user table. jet_read_catalogue locates four columns, walks the rows and
   lets addTable grow the array that jet_find_table searches. Failures are recorded in the JetFile,
   and entries added before one stay in the catalogue, so jet_free_catalogue is due after a failed
   read too. */
#define CATALOGUE_PAGE 2
#define OBJECT_TABLE 1
#define OBJECT_SYSTEM 0x80000002u /* either bit marks a system object */

/* The catalogue column named `name`; -1 with the damage noted when there is none of `type`. */
static int columnNamed(JetFile *file, const JetTable *table, const char *name, unsigned type)
{
    for (unsigned c = 0; c < table->columnCount; ++c) {
        /* The type must match as well, because the callers decode the field's bytes by that type. */
        if (strcmp(table->columns[c].name, name) == 0 && table->columns[c].type == type)
            return (int)c;
    }
    jet_damaged(file, "its table catalogue has no column \"%s\".", name);
    return -1;
}

/* The integer a fixed field holds; 0 for NULL. */
static long long integerOf(const JetField *field, unsigned type)
{
    if (field->isNull)
        return 0;
    /* An Integer is sign-extended (0xffff gives -1), while a Long stays unsigned, so flag bit
       0x80000000 does not turn the value negative. */
    return type == JET_TYPE_INTEGER ? (int16_t)jet_u16(field->bytes) : (long long)jet_u32(field->bytes);
}

/* Adds a user table to the catalogue. */
static int addTable(JetFile *file, JetCatalogue *catalogue, const JetBuffer *name, uint32_t page)
{
    JetTableEntry *tables = realloc(catalogue->tables, (catalogue->count + 1) * sizeof *tables);
    if (!tables)
        return jet_out_of_memory(file);
    /* Stored at once: realloc may have freed the old array, and the malloc below can still fail. */
    catalogue->tables = tables;
    char *copy = malloc(name->size + 1);
    if (!copy)
        return jet_out_of_memory(file);
    memcpy(copy, name->bytes, name->size);
    copy[name->size] = 0;
    tables[catalogue->count].name = copy;
    tables[catalogue->count].page = page;
    /* Counted last, so that an entry without a name is never searched or freed. */
    ++catalogue->count;
    return 1;
}

int jet_read_catalogue(JetFile *file, JetCatalogue *catalogue)
{
    /* Overwrites without freeing, so a catalogue already filled must be freed before it is read
       again. */
    memset(catalogue, 0, sizeof *catalogue);
    JetTable table;
    JetRows rows = {0};
    JetField *fields = NULL;
    JetBuffer name = {0};
    int ok = jet_read_table(file, CATALOGUE_PAGE, &table);
    const int id = ok ? columnNamed(file, &table, "Id", JET_TYPE_LONG) : -1;
    const int named = ok ? columnNamed(file, &table, "Name", JET_TYPE_TEXT) : -1;
    const int type = ok ? columnNamed(file, &table, "Type", JET_TYPE_INTEGER) : -1;
    const int flags = ok ? columnNamed(file, &table, "Flags", JET_TYPE_LONG) : -1;
    ok = ok && id >= 0 && named >= 0 && type >= 0 && flags >= 0;
    if (ok && !(fields = calloc(table.columnCount, sizeof *fields)))
        ok = jet_out_of_memory(file);
    ok = ok && jet_rows_begin(file, &table, &rows);
    while (ok && jet_rows_next(&rows, fields)) {
        const uint32_t objectFlags = (uint32_t)integerOf(&fields[flags], JET_TYPE_LONG);
        /* The low seven bits of the type decide: 0x81 counts as a table like 1, and flags of 2
           alone are enough to skip the row. */
        if ((integerOf(&fields[type], JET_TYPE_INTEGER) & 0x7f) != OBJECT_TABLE || (objectFlags & OBJECT_SYSTEM))
            continue;
        name.size = 0;
        int kind;
        ok = jet_value(file, &table.columns[named], fields[named].bytes, fields[named].size, fields[named].isNull,
                       &name, &kind) &&
             addTable(file, catalogue, &name, (uint32_t)integerOf(&fields[id], JET_TYPE_LONG) & 0x00ffffffu);
    }
    jet_rows_end(&rows);
    /* Compared only after an undamaged walk, as one cut short would give a wrong count. */
    if (ok && !file->damage[0] && rows.rowsRead != table.declaredRows)
        jet_damaged(file, "its table catalogue declares %u rows, and %llu were found.", table.declaredRows,
                    (unsigned long long)rows.rowsRead);
    free(name.bytes);
    free(fields);
    jet_free_table(&table);
    /* Judged by the file's state and not by `ok`, so damage noted during the walk or by the count
       check fails the read as well. */
    return !file->damage[0] && !file->outOfMemory;
}

uint32_t jet_find_table(const JetCatalogue *catalogue, const char *name)
{
    for (size_t i = 0; i < catalogue->count; ++i) {
        if (strcasecmp(catalogue->tables[i].name, name) == 0)
            return catalogue->tables[i].page;
    }
    /* Page 0 is the header page, which jet_page refuses, so 0 cannot be a real table's page. */
    return 0;
}

void jet_free_catalogue(JetCatalogue *catalogue)
{
    for (size_t i = 0; i < catalogue->count; ++i)
        free(catalogue->tables[i].name);
    free(catalogue->tables);
    catalogue->tables = NULL;
    catalogue->count = 0;
}
