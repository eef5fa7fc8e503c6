/*
** A table's definition in a v1 data file: its columns (type, place in a row,
** length, name), its declared row count and where its usage map is, read from
** its definition pages and checked for agreement with itself.
**
** Usage:
**     JetTable table;
**     if (!jet_read_table(&file, page, &table)) ... file.damage ...
**     for (unsigned c = 0; c < table.columnCount; ++c) ... table.columns[c] ...
**     jet_free_table(&table);
*/
#ifndef CFC_JET_TABLE_H
#define CFC_JET_TABLE_H

#include "jet_file.h"

/* Column types. */
#define JET_TYPE_BOOLEAN 0x01
#define JET_TYPE_BYTE 0x02
#define JET_TYPE_INTEGER 0x03
#define JET_TYPE_LONG 0x04
#define JET_TYPE_MONEY 0x05
#define JET_TYPE_FLOAT 0x06
#define JET_TYPE_DOUBLE 0x07
#define JET_TYPE_DATETIME 0x08
#define JET_TYPE_BINARY 0x09
#define JET_TYPE_TEXT 0x0a
#define JET_TYPE_OLE 0x0b
#define JET_TYPE_MEMO 0x0c
#define JET_TYPE_GUID 0x0f
#define JET_TYPE_NUMERIC 0x10
#define JET_TYPE_BIG_BINARY 0x11

/* Column flags. */
#define JET_COLUMN_FIXED 0x01
#define JET_COLUMN_AUTO_NUMBER 0x04

typedef struct {
    unsigned type;          /* JET_TYPE_* */
    unsigned number;        /* its bit in a row's null mask (deleted columns keep theirs) */
    unsigned variableIndex; /* a variable column's entry in a row's variable-column table */
    unsigned fixedOffset;   /* a fixed column's offset in a row's fixed part */
    unsigned length;        /* declared length in bytes (0 for memo and OLE) */
    unsigned flags;         /* JET_COLUMN_* */
    unsigned precision;     /* digits of a numeric column */
    unsigned scale;         /* digits after the point of a numeric column */
    unsigned codePage;      /* Jet 3 text: its code page; 0 for the file's */
    char *name;             /* UTF-8 */
} JetColumn;

typedef struct {
    uint32_t page;            /* the first page of its definition */
    uint32_t declaredRows;    /* the row count the definition declares */
    unsigned maxColumns;      /* columns a row may hold, deleted ones included */
    unsigned variableColumns; /* entries a row's variable-column table may hold */
    unsigned columnCount;
    JetColumn *columns;       /* by their number, as rows hold them */
    uint32_t usageMap;        /* the row holding its usage map: page << 8 | row */
} JetTable;

/*
** Reads the definition of the table whose definition starts on `page` into
** `table`. Returns 1 when it agrees with itself; 0 with the damage noted (or
** file->outOfMemory) when it does not. jet_free_table(table) either way.
*/
int jet_read_table(JetFile *file, uint32_t page, JetTable *table);

void jet_free_table(JetTable *table);

/* The bytes a fixed column of `type` takes in a row; 0 for types that are
   not of one fixed size (Boolean lives in the null mask). */
unsigned jet_fixed_size(unsigned type);

#endif
