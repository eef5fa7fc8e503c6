/*
** A v1 data file (Microsoft Access, Jet 3 or Jet 4) as pages: what the header
** page says about the format, pages read whole and checked before use, and the
** first damage found, in words. The other parts of the reader (jet_table.h,
** jet_rows.h, jet_values.h) read through it and note damage in it.
**
** Usage:
**     JetFile file;
**     if (!jet_open_path(&file, "catalog.mdb")) ... file.damage, or errno ...
**     unsigned char *page = jet_page(&file, 2, JET_TABLE_DEFINITION_BUFFER);
**     if (!page) ... file.damage says why ...
**     jet_close(&file);
*/
#ifndef CFC_JET_FILE_H
#define CFC_JET_FILE_H

#include <stddef.h>
#include <stdint.h>

/* Page types, the first byte of a page. */
#define JET_PAGE_DATA 0x01
#define JET_PAGE_TABLE_DEFINITION 0x02
#define JET_PAGE_USAGE_MAP 0x05

/* Row offsets on a data page: the start in the low 13 bits, and two flags. */
#define JET_ROW_OFFSET_MASK 0x1fffu
#define JET_ROW_MOVED 0x4000u   /* alone: the row holds a pointer to where it moved */
#define JET_ROW_MOVED_HERE 0x8000u /* alone: the row moved here from another page */
#define JET_ROW_FLAGS 0xc000u   /* both: the row is deleted */

/* The page buffers a reader keeps at once, one for each use. */
enum {
    JET_TABLE_DEFINITION_BUFFER, /* a page of a table definition */
    JET_USAGE_BUFFER,            /* a page of a usage map */
    JET_DATA_BUFFER,             /* the data page whose rows are read */
    JET_MOVED_BUFFER,            /* the page a moved row went to */
    JET_LONG_VALUE_BUFFER,       /* a page of memo or OLE data */
    JET_BUFFERS
};

/* A set of 64-bit keys: what a file's parts have used already. */
typedef struct {
    uint64_t *slots; /* open addressing; 0 stands for an empty slot */
    size_t used, capacity;
} JetSet;

/* A growing byte buffer. */
typedef struct {
    unsigned char *bytes;
    size_t size, capacity;
} JetBuffer;

typedef struct JetFile {
    int fd;                      /* the file, or -1 when it is read from `bytes` */
    const unsigned char *bytes;  /* the file in memory (tests and fuzzing); NULL when read from fd */
    uint64_t size;               /* the file's size in bytes */
    uint64_t held;               /* the bytes of data it holds (cfc_held_bytes) */
    int jet3;                    /* 1: Jet 3 (Access 97); 0: Jet 4 and later */
    size_t pageSize;             /* 2,048 (Jet 3) or 4,096 */
    uint64_t pages;              /* whole pages in the file */
    unsigned codePage;           /* the code page of Jet 3 text (1252 when the file says none) */
    uint32_t databaseKey;        /* an encrypted file's key to its pages; 0: not encrypted */
    unsigned char *buffer[JET_BUFFERS];
    uint64_t bufferPage[JET_BUFFERS]; /* the page each buffer holds; UINT64_MAX for none */
    JetSet usedRows;             /* rows (page << 8 | row) taken by a table row or a long value */
    JetSet usedPages;            /* pages taken by a table definition or a usage map */
    JetBuffer longValue;         /* the stored bytes of the memo being decoded */
    void *converter;             /* iconv_t from Jet 3 text's code page to UTF-8, once opened; NULL before */
    unsigned converterPage;      /* the code page it converts from */
    char damage[600];            /* the first damage found, in words; "" while none */
    uint64_t row;                /* the table row being read, from 1 in the table's order; 0 for none */
    int outOfMemory;             /* a buffer could not be had: the reading stopped */
} JetFile;

/*
** Opens the file at `path` and reads its header page. Returns 1 when it is a
** Jet 3 or Jet 4 file (a size that is no whole number of pages is noted as
** damage, which ends any reading after the header); 0 when it
** cannot be opened (errno set, damage empty) or is no such file (damage says
** why).
*/
int jet_open_path(JetFile *file, const char *path);

/* As jet_open_path, for a file held in memory that outlives `file`. */
int jet_open_bytes(JetFile *file, const unsigned char *bytes, size_t size);

/* Releases what `file` holds. Safe on a file that failed to open. */
void jet_close(JetFile *file);

/*
** The page `number`, read whole into buffer `slot` (JET_*_BUFFER). NULL, with
** the damage noted, when the page lies outside the file or cannot be read.
*/
unsigned char *jet_page(JetFile *file, uint64_t number, int slot);

/*
** Notes damage in words (printf format), unless some is noted already; a row
** being read is named first. Returns 0, for `return jet_damaged(...)`.
*/
int jet_damaged(JetFile *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Notes that memory ran out (as damage, so that reading stops). Returns 0. */
int jet_out_of_memory(JetFile *file);

/*
** Adds `key` to `set`. Returns 1 when it was new; 0 when it was there already,
** or memory ran out (`file->outOfMemory` set).
*/
int jet_set_add(JetFile *file, JetSet *set, uint64_t key);

/*
** Adds row `row` of page `number` to `set`, keyed as row pointers name a row
** (page << 8 | row). Returns 1 when it was new; 0 when it was there already,
** memory ran out, or the row is above 255, which no pointer can name (noted
** as damage).
*/
int jet_set_add_row(JetFile *file, JetSet *set, uint64_t number, unsigned row);

/* 1 when `key` is in `set`. */
int jet_set_has(const JetSet *set, uint64_t key);

/* Releases what `set` holds. */
void jet_set_free(JetSet *set);

/* Little-endian integers at `p`. */
static inline unsigned jet_u16(const unsigned char *p)
{
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}
static inline uint32_t jet_u32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Appends `size` bytes; 0 when memory ran out (`file->outOfMemory` set). */
int jet_append(JetFile *file, JetBuffer *buffer, const void *bytes, size_t size);

/* Makes room for `more` bytes; 0 when memory ran out (`file->outOfMemory` set). */
int jet_reserve(JetFile *file, JetBuffer *buffer, size_t more);

#endif
