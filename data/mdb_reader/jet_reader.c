/*
** Reading a whole table into a sink. See jet_reader.h.
*/
#include "jet_reader.h"

#include "jet_rows.h"
#include "jet_values.h"
#include "value_budget.h"

#include <stdlib.h>

/* Appends each value of the row in `fields` to `row` as length and bytes. 0 on damage. */
static int formatRow(JetFile *file, const JetTable *table, const JetField *fields, JetBuffer *row, JetBuffer *value)
{
    /* Both buffers are emptied but kept, so their memory serves row after row. The fields point
       into a page buffer, so their bytes must be copied here, before the next row is fetched. */
    row->size = 0;
    for (unsigned c = 0; c < table->columnCount; ++c) {
        value->size = 0;
        int kind;
        if (!jet_value(file, &table->columns[c], fields[c].bytes, fields[c].size, fields[c].isNull, value, &kind))
            return 0;
        const uint32_t length = (uint32_t)value->size;
        if (!jet_append(file, row, &length, sizeof length) || !jet_append(file, row, value->bytes, value->size))
            return 0;
    }
    return 1;
}

/* The result follows the sink alone: damage ends the loop but leaves `ok` as it was, so the caller
   learns of it from file->damage. */
int jet_read_whole_table(JetFile *file, uint32_t page, JetSink *sink, uint64_t *rowsRead, uint64_t *declared)
{
    JetTable table;
    /* Zeroed because jet_rows_end runs below even when jet_rows_begin did not. */
    JetRows rows = {0};
    JetField *fields = NULL;
    JetBuffer row = {0}, value = {0};
    *rowsRead = 0;
    *declared = 0;
    int ok;
    if (jet_read_table(file, page, &table)) {
        *declared = table.declaredRows;
        /* calloc may return NULL for a size of zero, which would pass for memory running out, so a
           table without columns still asks for one field. */
        if (!(fields = calloc(table.columnCount ? table.columnCount : 1, sizeof *fields)))
            jet_out_of_memory(file);
        ok = sink->columns(sink, &table);
    } else {
        ok = sink->columns(sink, NULL);
    }
    uint64_t handedOver = 0;
    const uint64_t bound = cfc_plausible_value_bytes(file->held);
    if (fields && jet_rows_begin(file, &table, &rows)) {
        while (ok && jet_rows_next(&rows, fields) && formatRow(file, &table, fields, &row, &value)) {
            /* The sum counts the 4-byte lengths too: values of 3 and 0 bytes add 11. The row that
               crosses the bound is neither handed over nor counted. */
            if ((handedOver += row.size) > bound) {
                jet_damaged(file, "the values of its table on page %u come to more than %llu bytes, 16 times the "
                                  "data the file holds and 16 MiB: more than a sound file of its size holds.",
                            page, (unsigned long long)bound);
                break;
            }
            ok = sink->row(sink, row.bytes, row.size);
            ++*rowsRead;
        }
    }
    jet_rows_end(&rows);
    free(row.bytes);
    free(value.bytes);
    free(fields);
    jet_free_table(&table);
    return ok;
}
