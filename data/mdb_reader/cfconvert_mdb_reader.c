/*
** cfconvert-mdb-reader: the second reader of a v1 data file. It reads a table
** of the file by itself, independently of the ODBC driver and of the library
** behind it, and writes every value to standard output for the conversion to
** check the driver's values against.
**
** It reads the format itself (jet_file.h and what it leads to): the header,
** the table catalogue, the table's definition, the pages its usage map names,
** the rows and every value. What the file says about itself must agree, or the
** file is damaged and the output says where: the definition with itself, every
** row with the definition, every page, row and memo row used by one owner
** only, memo chains ending where their length says, text well formed.
**
** With --tables it reads the catalogue and every user table whole, with the
** same checks, and hands over the tables' names as the rows of one column.
**
** Usage: cfconvert-mdb-reader FILE.mdb [TABLE] > values     (TABLE: Recordings)
**        cfconvert-mdb-reader --tables FILE.mdb > names
** Output and exit status: see second_reader_format.h.
*/
#include "jet_catalogue.h"
#include "jet_reader.h"
#include "jet_values.h"
#include "second_reader_format.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Why the output could not be written (errno of the first failure); 0 while it could. */
static int g_outputErrno;

static int put(const void *bytes, size_t size)
{
    if (size == 0 || fwrite(bytes, 1, size, stdout) == size)
        return 1;
    if (!g_outputErrno)
        g_outputErrno = errno ? errno : EIO;
    return 0;
}

static int putText(const char *text)
{
    const uint32_t length = (uint32_t)strlen(text);
    return put(&length, sizeof length) && put(text, length);
}

/* Writes the columns of the output: their count, kinds and names (none for
   a table whose definition could not be read). */
static int putColumns(JetSink *sink, const JetTable *table)
{
    (void)sink;
    const uint32_t count = table ? table->columnCount : 0;
    int ok = put(&count, sizeof count);
    for (unsigned c = 0; ok && c < count; ++c) {
        const uint32_t kind = (uint32_t)jet_value_kind(table->columns[c].type);
        ok = put(&kind, sizeof kind) && putText(table->columns[c].name);
    }
    return ok;
}

static int putRow(JetSink *sink, const unsigned char *bytes, size_t size)
{
    (void)sink;
    return put(bytes, size);
}

/* A sink that takes nothing: tables read only for their checks. */
static int ignoreColumns(JetSink *sink, const JetTable *table)
{
    (void)sink, (void)table;
    return 1;
}

static int ignoreRow(JetSink *sink, const unsigned char *bytes, size_t size)
{
    (void)sink, (void)bytes, (void)size;
    return 1;
}

/* Writes the closing record: rows read and declared, and the damage found. */
static int putEnd(const JetFile *file, uint64_t rows, uint64_t declared)
{
    const uint32_t end = CFC_READER_END_OF_ROWS;
    return put(&end, sizeof end) && put(&rows, sizeof rows) && put(&declared, sizeof declared) &&
           putText(file->damage);
}

/* Reads every user table and writes their names as the rows of one column. */
static int listTables(JetFile *file, const JetCatalogue *catalogue)
{
    const uint32_t one = 1, text = CFC_VALUE_TEXT;
    int ok = put(&one, sizeof one) && put(&text, sizeof text) && putText("Name");
    uint64_t listed = 0;
    for (size_t t = 0; ok && !file->damage[0] && !file->outOfMemory && t < catalogue->count; ++t) {
        uint64_t rows, declared;
        JetSink checkOnly = {ignoreColumns, ignoreRow};
        ok = jet_read_whole_table(file, catalogue->tables[t].page, &checkOnly, &rows, &declared);
        if (!file->damage[0] && !file->outOfMemory) {
            ok = ok && putText(catalogue->tables[t].name);
            ++listed;
        }
    }
    return ok && putEnd(file, listed, catalogue->count);
}

int main(int argc, char **argv)
{
    const int tables = argc == 3 && strcmp(argv[1], "--tables") == 0;
    if (!tables && (argc < 2 || argc > 3)) {
        fprintf(stderr, "usage: cfconvert-mdb-reader FILE.mdb [TABLE]\n"
                        "       cfconvert-mdb-reader --tables FILE.mdb\n");
        return CFC_READER_NOT_READABLE;
    }
    const char *path = argv[tables ? 2 : 1];
    const char *wanted = !tables && argc == 3 ? argv[2] : "Recordings";
    static char outputBuffer[1 << 20];
    setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    signal(SIGXFSZ, SIG_IGN); // a file-size limit is a failed write, said as such

    JetFile file;
    JetCatalogue catalogue = {0};
    if (!jet_open_path(&file, path) && !file.damage[0] && !file.outOfMemory) {
        fprintf(stderr, "%s: %s\n", path, strerror(errno));
        jet_close(&file);
        return CFC_READER_NOT_READABLE;
    }
    int ok = 1;
    if (!file.damage[0] && !file.outOfMemory && jet_read_catalogue(&file, &catalogue)) {
        if (tables) {
            ok = listTables(&file, &catalogue);
        } else {
            const uint32_t page = jet_find_table(&catalogue, wanted);
            if (page == 0) {
                fprintf(stderr, "%s: it has no table %s.\n", path, wanted);
                jet_free_catalogue(&catalogue);
                jet_close(&file);
                return CFC_READER_NOT_READABLE;
            }
            uint64_t rows, declared;
            JetSink output = {putColumns, putRow};
            ok = jet_read_whole_table(&file, page, &output, &rows, &declared) && putEnd(&file, rows, declared);
        }
    } else {
        // Damage before any table: no columns, no rows.
        const uint32_t none = 0;
        ok = put(&none, sizeof none) && putEnd(&file, 0, 0);
    }
    const int outOfMemory = file.outOfMemory;
    jet_free_catalogue(&catalogue);
    jet_close(&file);
    if (outOfMemory)
        return CFC_READER_OUT_OF_MEMORY;
    if (ok && fflush(stdout) == 0)
        return CFC_READER_DONE;
    // A file-size limit, say: the output is a file in memory.
    fprintf(stderr, "its output (a file in memory) could not be written: %s.\n",
            strerror(g_outputErrno ? g_outputErrno : errno));
    return CFC_READER_OUTPUT_FAILED;
}
