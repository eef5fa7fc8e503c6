/*
** cfconvert-mdb-reader: the second reader of a v1 data file. It reads the
** Recordings table independently of the ODBC driver and writes every value to
** standard output for the conversion to check the driver's values against.
**
** mdbtools' library finds the table's rows and splits each row into its
** fields; text and memo values are then read from the stored bytes by this
** program itself (the library's text conversion hides damage: a memo whose
** pages are gone reads as empty, a zeroed page as text that ends early). It
** checks what the library does not:
**   - the file is a whole number of pages;
**   - a memo's declared length equals the bytes of its inline data, of its
**     one LVAL row, or of its chain of LVAL rows, each on a data page inside
**     the file that holds that row, the chain ending where the length says;
**   - stored text decodes without stray U+0000 characters (a run of them, or
**     one at the end: zeroed bytes, never a value someone typed).
** Text is handed over whole, of any length, as UTF-8 of the stored UTF-16
** (a character outside the basic plane whole, a U+0000 kept), so the
** conversion can tell what the driver changed. Other types are formatted by
** the library as the driver formats them. Anything the library says on
** standard error while it reads counts as damage too.
**
** It runs as a child process, so that a crash inside the library on a damaged
** file ends only this reader.
**
** Usage: cfconvert-mdb-reader FILE.mdb > values
** Output and exit status: see second_reader_format.h.
*/
#define _GNU_SOURCE
#include "second_reader_format.h"

#include <mdbtools.h>

#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* Jet 4 page layout, as the library reads it. */
#define PAGE_TYPE_DATA 0x01
#define ROW_COUNT_OFFSET 0x0c     /* int16 number of rows on a data page */
#define ROW_OFFSET_MASK 0x1fff    /* a row's start; the upper bits are flags */
#define ROW_DELETED 0x4000
#define MEMO_HEADER 12            /* int32 length and flags, int32 LVAL row, 4 unused */
#define MEMO_INLINE 0x80000000u
#define MEMO_ONE_ROW 0x40000000u
#define MEMO_LENGTH_MASK 0x3fffffffu
#define BOUND_VALUE (64 * 1024)   /* any formatted number, date or identifier */

/* The reader's state: the file as pages, the output, and the first damage. */
static int g_file = -1;           /* the file, read here page by page */
static uint64_t g_pages;          /* whole pages in the file */
static size_t g_pageSize;
static unsigned char *g_page;     /* the LVAL page read last */
static uint64_t g_pageNumber = UINT64_MAX;
static char g_damage[512];        /* the first damage found, in words; "" for none */
static uint64_t g_row;            /* the row being read, from 1 in the table's order; 0 for none */

static void damaged(const char *format, ...)
{
    if (g_damage[0])
        return;
    const int prefix = g_row ? snprintf(g_damage, sizeof g_damage, "in row %llu (in the table's order), ",
                                        (unsigned long long)g_row)
                             : 0;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(g_damage + prefix, sizeof g_damage - (size_t)prefix, format, arguments);
    va_end(arguments);
}

static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static unsigned le16(const unsigned char *p)
{
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}

static int put(const void *bytes, size_t size)
{
    return size == 0 || fwrite(bytes, 1, size, stdout) == size;
}

/* A growing byte buffer. */
typedef struct {
    unsigned char *bytes;
    size_t size, capacity;
} Buffer;

static int reserve(Buffer *b, size_t more)
{
    if (b->capacity - b->size >= more)
        return 1;
    size_t capacity = b->capacity ? b->capacity : 4096;
    while (capacity - b->size < more)
        capacity *= 2;
    unsigned char *bytes = realloc(b->bytes, capacity);
    if (!bytes)
        return 0;
    b->bytes = bytes;
    b->capacity = capacity;
    return 1;
}

static int append(Buffer *b, const void *bytes, size_t size)
{
    if (!reserve(b, size))
        return 0;
    memcpy(b->bytes + b->size, bytes, size);
    b->size += size;
    return 1;
}

/*
** Finds row `row` of data page `page` (an LVAL row of a memo): its bytes in
** *start (inside g_page) and *length. Zero, with the damage noted for
** `column`, when the page lies outside the file, is no data page, lacks the
** row, or the row is deleted or lies outside the page.
*/
static int lvalRow(uint32_t page, unsigned row, const char *column, const unsigned char **start, size_t *length)
{
    if (page == 0 || page >= g_pages) {
        damaged("a memo of column \"%s\" continues on page %u, outside the file's %llu pages.", column, page,
                (unsigned long long)g_pages);
        return 0;
    }
    if (g_pageNumber != page) {
        if (pread(g_file, g_page, g_pageSize, (off_t)page * (off_t)g_pageSize) != (ssize_t)g_pageSize) {
            damaged("page %u, of a memo of column \"%s\", cannot be read.", page, column);
            return 0;
        }
        g_pageNumber = page;
    }
    const unsigned rows = le16(g_page + ROW_COUNT_OFFSET);
    if (g_page[0] != PAGE_TYPE_DATA || memcmp(g_page + 4, "LVAL", 4) != 0) {
        damaged("page %u, of a memo of column \"%s\", is no memo data page.", page, column);
        return 0;
    }
    const size_t table = ROW_COUNT_OFFSET + 2;
    if (row >= rows || table + 2 * (size_t)rows > g_pageSize) {
        damaged("page %u lacks row %u of a memo of column \"%s\".", page, row, column);
        return 0;
    }
    const unsigned entry = le16(g_page + table + 2 * row);
    const size_t begin = entry & ROW_OFFSET_MASK;
    const size_t end = row == 0 ? g_pageSize : (le16(g_page + table + 2 * (row - 1)) & ROW_OFFSET_MASK);
    if ((entry & ROW_DELETED) || begin < table + 2 * (size_t)rows || begin > end || end > g_pageSize) {
        damaged("row %u of page %u, of a memo of column \"%s\", is deleted or lies outside its page.", row, page,
                column);
        return 0;
    }
    *start = g_page + begin;
    *length = end - begin;
    return 1;
}

/*
** Gathers the stored bytes of a memo value from its header `field` (the row's
** bytes, `size` long) into `out`. Zero, with the damage noted, when they do
** not add up to the length the header declares.
*/
static int memoBytes(const unsigned char *field, size_t size, const char *column, Buffer *out)
{
    if (size < MEMO_HEADER) {
        damaged("a memo of column \"%s\" has a header of %zu bytes.", column, size);
        return 0;
    }
    const uint32_t head = le32(field);
    const size_t length = head & MEMO_LENGTH_MASK;
    uint32_t pointer = le32(field + 4);
    const unsigned char *bytes;
    size_t got;
    if (head & MEMO_INLINE) {
        if (size - MEMO_HEADER != length) {
            damaged("a memo of column \"%s\" declares %zu bytes and holds %zu.", column, length, size - MEMO_HEADER);
            return 0;
        }
        return append(out, field + MEMO_HEADER, length);
    }
    // Writers keep an empty memo inline: pages that hold nothing are zeroed bytes.
    if (length == 0) {
        damaged("a memo of column \"%s\" declares no bytes in memo pages.", column);
        return 0;
    }
    if (head & MEMO_ONE_ROW) {
        if (!lvalRow(pointer >> 8, pointer & 0xff, column, &bytes, &got))
            return 0;
        if (got != length) {
            damaged("a memo of column \"%s\" declares %zu bytes and its page holds %zu.", column, length, got);
            return 0;
        }
        return append(out, bytes, length);
    }
    // A chain of LVAL rows, each starting with the pointer to the next. No
    // memo is longer than its file: that bounds what a looping chain gathers.
    if (length > g_pages * g_pageSize) {
        damaged("a memo of column \"%s\" declares %zu bytes, more than the file holds.", column, length);
        return 0;
    }
    if (!reserve(out, length))
        return 0;
    size_t left = length;
    // Each piece holds bytes, so a chain that loops runs out of declared length.
    while (left > 0) {
        if (pointer == 0) {
            damaged("a memo of column \"%s\" declares %zu bytes and its pages hold %zu.", column, length,
                    length - left);
            return 0;
        }
        if (!lvalRow(pointer >> 8, pointer & 0xff, column, &bytes, &got))
            return 0;
        if (got <= 4 || got - 4 > left) {
            damaged("a memo of column \"%s\" declares %zu bytes and its pages hold %s.", column, length,
                    got <= 4 ? "an empty piece" : "more");
            return 0;
        }
        pointer = le32(bytes);
        if (!append(out, bytes + 4, got - 4))
            return 0;
        left -= got - 4;
    }
    if (pointer != 0) {
        damaged("a memo of column \"%s\" goes on past the %zu bytes it declares.", column, length);
        return 0;
    }
    return 1;
}

/* Appends the UTF-8 form of `c` to `out`. */
static int appendUtf8(Buffer *out, uint32_t c)
{
    unsigned char bytes[4];
    size_t n;
    if (c < 0x80) {
        bytes[0] = (unsigned char)c;
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = (unsigned char)(0xC0 | c >> 6);
        bytes[1] = (unsigned char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = (unsigned char)(0xE0 | c >> 12);
        bytes[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = (unsigned char)(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = (unsigned char)(0xF0 | c >> 18);
        bytes[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = (unsigned char)(0x80 | (c & 0x3F));
        n = 4;
    }
    return append(out, bytes, n);
}

/*
** Decodes stored text (UTF-16LE, or Jet 4's compressed form: FF FE, then one
** byte a character, a 0x00 byte switching to two bytes a character and back)
** into UTF-8 in `out`. Zero, with the damage noted, for a stray U+0000 or
** two switches in a row: zeroed bytes that no writer of the format leaves.
*/
static int decodeText(const unsigned char *bytes, size_t size, const char *column, Buffer *out)
{
    out->size = 0;
    if (!reserve(out, size * 2 + 4))
        return 0;
    const int compressed = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    size_t i = compressed ? 2 : 0;
    int oneByte = compressed;
    int lastWasSwitch = 0;
    uint32_t pendingHigh = 0; /* a high surrogate waiting for its low half */
    size_t nulRun = 0;
    while (i < size) {
        uint32_t unit;
        if (compressed && bytes[i] == 0x00) {
            if (lastWasSwitch) {
                damaged("a value of column \"%s\" holds zeroed bytes.", column);
                return 0;
            }
            oneByte = !oneByte;
            lastWasSwitch = 1;
            ++i;
            continue;
        }
        lastWasSwitch = 0;
        if (oneByte) {
            unit = bytes[i++];
        } else if (size - i >= 2) {
            unit = le16(bytes + i);
            i += 2;
        } else {
            damaged("a value of column \"%s\" ends inside a character.", column);
            return 0;
        }
        nulRun = unit == 0 ? nulRun + 1 : 0;
        if (nulRun == 2) {
            damaged("a value of column \"%s\" holds zeroed bytes.", column);
            return 0;
        }
        if (pendingHigh && unit >= 0xDC00 && unit <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
            pendingHigh = 0;
            continue;
        }
        if (pendingHigh)
            appendUtf8(out, 0xFFFD);
        pendingHigh = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF)
            pendingHigh = unit;
        else
            appendUtf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    if (pendingHigh)
        appendUtf8(out, 0xFFFD);
    if (nulRun > 0) {
        damaged("a value of column \"%s\" ends in a U+0000 character.", column);
        return 0;
    }
    return 1;
}

/* The file's size checked against its pages; zero when it cannot be had. */
static int measureFile(const char *path, MdbHandle *mdb)
{
    struct stat info;
    g_file = open(path, O_RDONLY | O_CLOEXEC);
    if (g_file < 0 || fstat(g_file, &info) != 0)
        return 0;
    g_pageSize = (size_t)mdb->fmt->pg_size;
    g_pages = (uint64_t)info.st_size / g_pageSize;
    if ((uint64_t)info.st_size % g_pageSize != 0)
        damaged("its size, %llu bytes, is not a whole number of %zu-byte pages.", (unsigned long long)info.st_size,
                g_pageSize);
    g_page = malloc(g_pageSize);
    return g_page != NULL;
}

/* libmdb's option variables would change what it reads or add output
   (MDBICONV: the character set the library hands out text in). */
static void clearLibraryOptions(void)
{
    unsetenv("MDBOPTS");
    unsetenv("MDBPATH");
    unsetenv("MDBICONV");
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: cfconvert-mdb-reader FILE.mdb\n");
        return CFC_READER_NOT_READABLE;
    }
    clearLibraryOptions();
    // What the library says while it reads is kept, and counts as damage.
    const int said = memfd_create("cfconvert-mdb-reader-said", MFD_CLOEXEC);
    if (said < 0 || dup2(said, STDERR_FILENO) < 0)
        return CFC_READER_NOT_READABLE;
    static char outputBuffer[1 << 20];
    setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

    MdbHandle *mdb = mdb_open(argv[1], MDB_NOFLAGS);
    if (!mdb)
        return CFC_READER_NOT_READABLE;
    // The formats the ODBC driver sets when it connects.
    mdb_set_date_fmt(mdb, "%F %H:%M:%S");
    mdb_set_repid_fmt(mdb, MDB_NOBRACES_4_2_2_2_6);
    mdb_set_bind_size(mdb, BOUND_VALUE);
    MdbTableDef *table = mdb_read_table_by_name(mdb, "Recordings", MDB_TABLE);
    if (!table || !mdb_read_columns(table) || !measureFile(argv[1], mdb)) {
        if (table)
            mdb_free_tabledef(table);
        mdb_close(mdb);
        return CFC_READER_NOT_READABLE;
    }
    const uint32_t columns = table->num_cols;
    const int stored = !IS_JET3(mdb); /* text read from its stored UTF-16 */
    char **bound = calloc(columns, sizeof *bound);
    int *boundLengths = calloc(columns, sizeof *boundLengths);
    MdbField *fields = calloc(columns, sizeof *fields);
    Buffer raw = {0}, text = {0};
    int ok = bound && boundLengths && fields && put(&columns, sizeof columns);
    for (uint32_t c = 0; ok && c < columns; ++c) {
        const MdbColumn *column = g_ptr_array_index(table->columns, c);
        if (stored && (column->col_type == MDB_TEXT || column->col_type == MDB_MEMO))
            continue;
        bound[c] = malloc(BOUND_VALUE);
        ok = bound[c] && mdb_bind_column(table, (int)c + 1, bound[c], &boundLengths[c]) >= 0;
    }
    mdb_rewind_table(table);
    uint64_t rows = 0;
    Buffer row = {0}; /* the row's output, written once the row is whole */
    while (ok && mdb_fetch_row(table)) {
        g_row = rows + 1;
        int start = 0;
        size_t size = 0;
        if (stored && (mdb_find_row(mdb, (int)table->cur_row - 1, &start, &size) != 0 ||
                       mdb_crack_row(table, start & ROW_OFFSET_MASK, size, fields) < 0)) {
            damaged("its place on page %u cannot be split into values.", table->cur_phys_pg);
            break;
        }
        row.size = 0;
        for (uint32_t c = 0; ok && !g_damage[0] && c < columns; ++c) {
            const MdbColumn *column = g_ptr_array_index(table->columns, c);
            text.size = 0;
            if (bound[c]) {
                const uint32_t length = boundLengths[c] > 0 ? (uint32_t)boundLengths[c] : 0;
                ok = append(&text, bound[c], length);
            } else if (!fields[c].is_null && fields[c].siz < 0) {
                damaged("the value of column \"%s\" ends before it starts.", column->name);
            } else if (fields[c].is_null || fields[c].siz == 0) {
                // NULL, and empty text, which the driver reads as NULL too
            } else if (column->col_type == MDB_MEMO) {
                raw.size = 0;
                ok = memoBytes(fields[c].value, (size_t)fields[c].siz, column->name, &raw) &&
                     decodeText(raw.bytes, raw.size, column->name, &text);
            } else {
                ok = decodeText(fields[c].value, (size_t)fields[c].siz, column->name, &text);
            }
            const uint32_t length = (uint32_t)text.size;
            ok = (ok && append(&row, &length, sizeof length) && append(&row, text.bytes, length)) || g_damage[0];
        }
        if (g_damage[0])
            break;
        ok = ok && put(row.bytes, row.size);
        ++rows;
    }
    g_row = 0;
    fflush(stderr);
    struct stat saidInfo;
    if (!g_damage[0] && fstat(said, &saidInfo) == 0 && saidInfo.st_size > 0) {
        char words[400] = {0};
        const ssize_t got = pread(said, words, sizeof words - 1, 0);
        for (ssize_t i = 0; i < got; ++i)
            words[i] = words[i] == '\n' ? ' ' : words[i];
        damaged("the reading library said: %s", got > 0 ? words : "(something)");
    }
    const uint32_t end = CFC_READER_END_OF_ROWS;
    const uint64_t declared = table->num_rows;
    const uint32_t damageLength = (uint32_t)strlen(g_damage);
    ok = ok && put(&end, sizeof end) && put(&rows, sizeof rows) && put(&declared, sizeof declared) &&
         put(&damageLength, sizeof damageLength) && put(g_damage, damageLength) && fflush(stdout) == 0;
    for (uint32_t c = 0; bound && c < columns; ++c)
        free(bound[c]);
    free(bound);
    free(boundLengths);
    free(fields);
    free(raw.bytes);
    free(row.bytes);
    free(text.bytes);
    free(g_page);
    mdb_free_tabledef(table);
    mdb_close(mdb);
    return ok ? CFC_READER_DONE : CFC_READER_OUTPUT_FAILED;
}
