/*
** Fuzz target: the second reader's parser of the Access format on arbitrary
** bytes, in process: the header, the table catalogue, every user table's
** definition, usage map and rows, memo chains and text. Invariants: every
** failure is said (damage in words, or memory that ran out); a table read
** hands over exactly the rows it says it read (its declared count may be
** stale, as some writers leave it); and what is handed over grows with the
** file, never with reuse of its parts.
*/
#include "jet_catalogue.h"
#include "jet_reader.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A sink that counts what it is handed. */
typedef struct {
    JetSink sink;
    size_t bytes; /* value bytes handed over, lengths included */
    uint64_t rows; /* rows handed over */
} Counter;

static int countColumns(JetSink *sink, const JetTable *table)
{
    (void)sink, (void)table;
    return 1;
}

static int countRow(JetSink *sink, const unsigned char *bytes, size_t size)
{
    (void)bytes;
    ((Counter *)sink)->bytes += size;
    ((Counter *)sink)->rows += 1;
    return 1;
}

static void broken(const char *what, const JetFile *file)
{
    fprintf(stderr, "broken invariant: %s (damage: \"%s\")\n", what, file->damage);
    abort();
}

int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    JetFile file;
    JetCatalogue catalogue = {0};
    Counter counter = {{countColumns, countRow}, 0, 0};
    const int opened = jet_open_bytes(&file, data, size);
    if (!opened && !file.damage[0] && !file.outOfMemory)
        broken("the file was refused without a reason", &file);
    if (opened && !file.damage[0] && !jet_read_catalogue(&file, &catalogue) && !file.damage[0] && !file.outOfMemory)
        broken("the catalogue was refused without a reason", &file);
    for (size_t t = 0; !file.damage[0] && !file.outOfMemory && t < catalogue.count; ++t) {
        uint64_t rows = 0, declared = 0;
        const uint64_t before = counter.rows;
        if (!jet_read_whole_table(&file, catalogue.tables[t].page, &counter.sink, &rows, &declared))
            broken("a sink that never fails failed", &file);
        if (counter.rows - before != rows)
            broken("a table handed over another number of rows than it says it read", &file);
    }
    // Each stored byte becomes at most 4 bytes of UTF-8 or a few digits, and
    // each value (a Boolean from one bit) costs its length field.
    if (counter.bytes > 64 * (size_t)size + 4096)
        broken("the values handed over outgrow the file", &file);
    jet_free_catalogue(&catalogue);
    jet_close(&file);
    return 0;
}
