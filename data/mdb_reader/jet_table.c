/*
** A table's definition, read and checked. See jet_table.h.
*/
#include "jet_table.h"

#include "jet_text.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

/* Where the definition's fields are, for Jet 3 and for Jet 4. */
typedef struct {
    size_t rows, maxColumns, variableColumns, columns, realIndexes, usageMap;
    size_t indexesStart, indexEntry; /* the real indexes' entries, before the columns' */
    size_t columnEntry;
    /* inside a column's entry */
    size_t type, number, variableIndex, precision, scale, codePage, flags, fixedOffset, length;
} Layout;

static const Layout kJet3 = {12, 21, 23, 25, 31, 35, 43, 8, 18, 0, 1, 3, 11, 12, 11, 13, 14, 16};
static const Layout kJet4 = {16, 41, 43, 45, 51, 55, 63, 12, 25, 0, 5, 7, 11, 12, 0, 15, 21, 23};

/* 1 when `size` bytes at `offset` lie inside the definition; else 0 with the
   damage noted. */
static int inside(JetFile *file, const JetBuffer *definition, uint32_t page, size_t offset, size_t size)
{
    if (offset <= definition->size && definition->size - offset >= size)
        return 1;
    return jet_damaged(file, "the definition of the table on page %u ends before its columns do.", page);
}

/* Gathers the definition pages that start on `page` into `out`: the first
   whole, each next one after its 8-byte header. */
static int gatherDefinition(JetFile *file, uint32_t page, JetBuffer *out)
{
    uint32_t next = page;
    while (next != 0) {
        if (!jet_set_add(file, &file->usedPages, next))
            return file->outOfMemory ? 0 : jet_damaged(file, "page %u is used twice, by a table definition.", next);
        const unsigned char *bytes = jet_page(file, next, JET_TABLE_DEFINITION_BUFFER);
        if (!bytes)
            return 0;
        if (bytes[0] != JET_PAGE_TABLE_DEFINITION)
            return jet_damaged(file, "page %u, of the definition of the table on page %u, is no table definition.",
                               next, page);
        const size_t skip = next == page ? 0 : 8;
        if (!jet_append(file, out, bytes + skip, file->pageSize - skip))
            return 0;
        next = jet_u32(bytes + 4);
    }
    return 1;
}

unsigned jet_fixed_size(unsigned type)
{
    switch (type) {
    case JET_TYPE_BYTE:
        return 1;
    case JET_TYPE_INTEGER:
        return 2;
    case JET_TYPE_LONG:
    case JET_TYPE_FLOAT:
        return 4;
    case JET_TYPE_MONEY:
    case JET_TYPE_DOUBLE:
    case JET_TYPE_DATETIME:
        return 8;
    case JET_TYPE_GUID:
        return 16;
    case JET_TYPE_NUMERIC:
        return 17;
    default:
        return 0;
    }
}

/* 1 when a column's type agrees with its fixed flag and its length; else 0
   with the damage noted. */
static int checkColumnType(JetFile *file, uint32_t page, const JetColumn *column)
{
    const int fixed = (column->flags & JET_COLUMN_FIXED) != 0;
    const char *problem = NULL;
    switch (column->type) {
    case JET_TYPE_BOOLEAN:
        problem = fixed ? NULL : "a Boolean column that is not fixed";
        break;
    case JET_TYPE_TEXT:
    case JET_TYPE_BINARY:
        problem = column->length == 0 || column->length > (file->jet3 ? 255u : 510u) ? "a length no text column has"
                                                                                      : NULL;
        break;
    case JET_TYPE_MEMO:
    case JET_TYPE_OLE:
        problem = fixed ? "a fixed memo or OLE column" : NULL;
        break;
    case JET_TYPE_BIG_BINARY:
        problem = file->jet3 || !fixed ? "a big binary column that is not fixed" : NULL;
        break;
    default:
        if (jet_fixed_size(column->type) == 0)
            problem = "an unknown type";
        else if (column->length != jet_fixed_size(column->type))
            problem = "a length its type does not have";
    }
    if (!problem)
        return 1;
    return jet_damaged(file, "the definition of the table on page %u gives column \"%s\" (type %u, length %u) %s.",
                       page, column->name, column->type, column->length, problem);
}

/* 1 when the columns' numbers, variable-column entries and fixed places are
   each used once and lie inside a row; else 0 with the damage noted: the
   first column (in number order) that shares one with an earlier column, and
   the first such earlier column. One pass, a mark a variable entry and a byte
   of the fixed part, rather than a comparison of every pair (a definition
   declares up to 65,535 variable entries). The columns are sorted by number. */
static int checkColumnPlaces(JetFile *file, const JetTable *table)
{
    const size_t rowLimit = file->pageSize;
    const unsigned none = table->columnCount; /* no column yet */
    /* the first column of each variable entry, and of each byte of a row's fixed part */
    unsigned *firstOfEntry = malloc(((size_t)table->variableColumns + 1) * sizeof *firstOfEntry);
    unsigned *firstOfByte = malloc(rowLimit * sizeof *firstOfByte);
    if (!firstOfEntry || !firstOfByte) {
        free(firstOfEntry);
        free(firstOfByte);
        return jet_out_of_memory(file);
    }
    for (size_t i = 0; i <= table->variableColumns; ++i)
        firstOfEntry[i] = none;
    for (size_t i = 0; i < rowLimit; ++i)
        firstOfByte[i] = none;
    int ok = 1;
    unsigned sameNumberFrom = 0; /* the first column of the run that has one's number */
    for (unsigned a = 0; ok && a < table->columnCount; ++a) {
        const JetColumn *one = &table->columns[a];
        const int oneFixed = (one->flags & JET_COLUMN_FIXED) != 0;
        const unsigned oneSize = one->type == JET_TYPE_BOOLEAN ? 0 : one->length;
        if (one->number >= table->maxColumns) {
            ok = jet_damaged(file, "the definition of the table on page %u numbers column \"%s\" %u of %u.",
                             table->page, one->name, one->number, table->maxColumns);
            break;
        }
        if (!oneFixed && one->variableIndex >= table->variableColumns) {
            ok = jet_damaged(file, "the definition of the table on page %u gives column \"%s\" variable entry %u of %u.",
                             table->page, one->name, one->variableIndex, table->variableColumns);
            break;
        }
        if (oneFixed && one->fixedOffset + oneSize > rowLimit) {
            ok = jet_damaged(file, "the definition of the table on page %u places column \"%s\" outside a row.",
                             table->page, one->name);
            break;
        }
        // Columns of one number stand side by side only when sorted.
        assert(a == 0 || table->columns[a - 1].number <= one->number);
        if (a == 0 || table->columns[a - 1].number != one->number)
            sameNumberFrom = a;
        /* the first earlier column sharing each: number, variable entry, fixed place */
        const unsigned byNumber = sameNumberFrom < a ? sameNumberFrom : none;
        const unsigned byEntry = oneFixed ? none : firstOfEntry[one->variableIndex];
        unsigned byPlace = none;
        for (unsigned i = 0; oneFixed && i < oneSize; ++i)
            if (firstOfByte[one->fixedOffset + i] < byPlace)
                byPlace = firstOfByte[one->fixedOffset + i];
        unsigned other = byNumber < byEntry ? byNumber : byEntry;
        other = byPlace < other ? byPlace : other;
        if (other != none) {
            const char *shared = other == byNumber ? "number" : other == byEntry ? "variable entry" : "place in the fixed part";
            ok = jet_damaged(file, "the definition of the table on page %u gives columns \"%s\" and \"%s\" one %s.",
                             table->page, table->columns[other].name, one->name, shared);
            break;
        }
        if (!oneFixed)
            firstOfEntry[one->variableIndex] = a;
        for (unsigned i = 0; oneFixed && i < oneSize; ++i)
            firstOfByte[one->fixedOffset + i] = a;
    }
    free(firstOfEntry);
    free(firstOfByte);
    return ok;
}

/* Reads the column entries and names at `*at` of `definition` into `table`. */
static int readColumns(JetFile *file, const Layout *layout, const JetBuffer *definition, size_t at, JetTable *table)
{
    const unsigned char *d = definition->bytes;
    table->columns = calloc(table->columnCount ? table->columnCount : 1, sizeof *table->columns);
    if (!table->columns)
        return jet_out_of_memory(file);
    size_t names = at + (size_t)table->columnCount * layout->columnEntry;
    JetBuffer name = {0};
    int ok = 1;
    for (unsigned c = 0; ok && c < table->columnCount; ++c) {
        const size_t entry = at + (size_t)c * layout->columnEntry;
        JetColumn *column = &table->columns[c];
        ok = inside(file, definition, table->page, entry, layout->columnEntry);
        if (!ok)
            break;
        column->type = d[entry + layout->type];
        column->number = jet_u16(d + entry + layout->number);
        column->variableIndex = jet_u16(d + entry + layout->variableIndex);
        column->precision = d[entry + layout->precision];
        column->scale = d[entry + layout->scale];
        column->codePage = file->jet3 ? jet_u16(d + entry + layout->codePage) : 0;
        column->flags = d[entry + layout->flags];
        column->fixedOffset = jet_u16(d + entry + layout->fixedOffset);
        column->length = jet_u16(d + entry + layout->length);
        // Names follow the entries: a length (one byte in Jet 3, two in Jet 4), then the name.
        const size_t lengthSize = file->jet3 ? 1 : 2;
        ok = inside(file, definition, table->page, names, lengthSize);
        const size_t length = ok ? (file->jet3 ? d[names] : jet_u16(d + names)) : 0;
        ok = ok && inside(file, definition, table->page, names + lengthSize, length);
        name.size = 0;
        ok = ok && jet_decode_text(file, d + names + lengthSize, length, 0, "(a column name)", &name) &&
             jet_append(file, &name, "", 1);
        if (ok && !(column->name = strdup((const char *)name.bytes)))
            ok = jet_out_of_memory(file);
        names += lengthSize + length;
    }
    free(name.bytes);
    return ok;
}

/* Orders columns by their number, as rows hold them and readers list them. */
static int byNumber(const void *a, const void *b)
{
    const unsigned x = ((const JetColumn *)a)->number, y = ((const JetColumn *)b)->number;
    return x < y ? -1 : x > y;
}

int jet_read_table(JetFile *file, uint32_t page, JetTable *table)
{
    memset(table, 0, sizeof *table);
    table->page = page;
    const Layout *layout = file->jet3 ? &kJet3 : &kJet4;
    JetBuffer definition = {0};
    int ok = gatherDefinition(file, page, &definition) &&
             inside(file, &definition, page, 0, layout->indexesStart);
    if (ok) {
        const unsigned char *d = definition.bytes;
        table->declaredRows = jet_u32(d + layout->rows);
        table->maxColumns = jet_u16(d + layout->maxColumns);
        table->variableColumns = jet_u16(d + layout->variableColumns);
        table->columnCount = jet_u16(d + layout->columns);
        table->usageMap = jet_u32(d + layout->usageMap);
        const uint32_t realIndexes = jet_u32(d + layout->realIndexes);
        // Access keeps 255 columns in a table at the most (deleted ones among them).
        if (table->maxColumns > 255)
            ok = jet_damaged(file, "the definition of the table on page %u declares %u columns; a table holds 255 at most.",
                             page, table->maxColumns);
        else if (table->columnCount > table->maxColumns || realIndexes > file->pageSize)
            ok = jet_damaged(file, "the definition of the table on page %u declares %u columns of %u, and %u indexes.",
                             page, table->columnCount, table->maxColumns, realIndexes);
        else
            ok = readColumns(file, layout, &definition, layout->indexesStart + (size_t)realIndexes * layout->indexEntry,
                             table);
    }
    for (unsigned c = 0; ok && c < table->columnCount; ++c) {
        JetColumn *column = &table->columns[c];
        // Some writers declare a Numeric's length by its precision (10, say);
        // its values take the type's 17 bytes all the same, and are read so.
        if (column->type == JET_TYPE_NUMERIC)
            column->length = (uint16_t)jet_fixed_size(JET_TYPE_NUMERIC);
        ok = checkColumnType(file, page, column);
    }
    if (ok) {
        qsort(table->columns, table->columnCount, sizeof *table->columns, byNumber);
        ok = checkColumnPlaces(file, table);
    }
    free(definition.bytes);
    return ok;
}

void jet_free_table(JetTable *table)
{
    for (unsigned c = 0; table->columns && c < table->columnCount; ++c)
        free(table->columns[c].name);
    free(table->columns);
    table->columns = NULL;
    table->columnCount = 0;
}
