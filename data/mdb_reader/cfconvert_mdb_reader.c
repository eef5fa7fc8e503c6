/*
** cfconvert-mdb-reader: the second reader of a v1 data file. It reads the
** Recordings table with mdbtools' own library, independently of the ODBC
** driver, in table order, every value whole (the driver cuts text at 16,383
** bytes) and as UTF-8 (the conversion starts it without MDBICONV), and writes
** the values to standard output for the conversion to check the driver's
** values against. It runs as a child process, so that a crash inside the
** library on a damaged file ends only this reader.
**
** Usage: cfconvert-mdb-reader FILE.mdb > values      (the library's own
**        diagnostics go to standard error)
**
** Output, integers in the machine's byte order:
**     uint32 columns
**     per row, per column: uint32 length, then that many bytes (NULL: length 0)
**     uint32 0xFFFFFFFF, uint64 rows read, uint64 rows the table says it has
** Exit status: 0 read, 1 file or table not readable, 2 output not writable.
*/
#include <mdbtools.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Larger than any v1 value (a memo holds at most 65,535 characters, three
   UTF-8 bytes each at the most). */
#define VALUE_BUFFER (1024 * 1024)
#define END_OF_ROWS 0xFFFFFFFFu

static int put(const void *bytes, size_t size)
{
    return fwrite(bytes, 1, size, stdout) == size;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: cfconvert-mdb-reader FILE.mdb\n");
        return 1;
    }
    MdbHandle *mdb = mdb_open(argv[1], MDB_NOFLAGS);
    if (!mdb)
        return 1;
    mdb_set_bind_size(mdb, VALUE_BUFFER);
    MdbTableDef *table = mdb_read_table_by_name(mdb, "Recordings", MDB_TABLE);
    if (!table || !mdb_read_columns(table)) {
        if (table)
            mdb_free_tabledef(table);
        mdb_close(mdb);
        return 1;
    }
    mdb_rewind_table(table);
    const uint32_t columns = table->num_cols;
    char **values = calloc(columns, sizeof *values);
    int *lengths = calloc(columns, sizeof *lengths);
    int ok = values && lengths && put(&columns, sizeof columns);
    for (uint32_t c = 0; ok && c < columns; ++c) {
        values[c] = malloc(VALUE_BUFFER);
        ok = values[c] && mdb_bind_column(table, (int)c + 1, values[c], &lengths[c]) >= 0;
    }
    uint64_t rows = 0;
    while (ok && mdb_fetch_row(table)) {
        for (uint32_t c = 0; ok && c < columns; ++c) {
            const uint32_t length = lengths[c] > 0 ? (uint32_t)lengths[c] : 0;
            ok = put(&length, sizeof length) && put(values[c], length);
        }
        ++rows;
    }
    const uint32_t end = END_OF_ROWS;
    const uint64_t declared = table->num_rows;
    ok = ok && put(&end, sizeof end) && put(&rows, sizeof rows) && put(&declared, sizeof declared) &&
         fflush(stdout) == 0;
    for (uint32_t c = 0; values && c < columns; ++c)
        free(values[c]);
    free(values);
    free(lengths);
    mdb_free_tabledef(table);
    mdb_close(mdb);
    return ok ? 0 : 2;
}
