/*
** The rows of a table, found and split. See jet_rows.h.
*/
#include "jet_rows.h"

#include "jet_row_table.h"
#include "jet_usage_map.h"

#include <stdlib.h>
#include <string.h>

// Loads no data page yet. With nextRow and rowsOnPage both 0, the first jet_rows_next must fetch
// one from the map, whatever page an earlier table left in the data buffer.
int jet_rows_begin(JetFile *file, const JetTable *table, JetRows *rows)
{
    memset(rows, 0, sizeof *rows);
    rows->file = file;
    rows->table = table;
    return jet_usage_map_pages(file, table, &rows->pages, &rows->pageCount);
}

// Works on a JetRows that is only zeroed, whose file is NULL, and after a failed jet_rows_begin.
// Clearing file->row keeps later damage from being reported against this table's last row.
void jet_rows_end(JetRows *rows)
{
    free(rows->pages);
    rows->pages = NULL;
    jet_set_free(&rows->pointedTo);
    jet_set_free(&rows->movedHere);
    if (rows->file)
        rows->file->row = 0;
}

/* Reads the variable-column table of a Jet 4 row into `offsets` (count + 1
   entries, the last the end of the values). */
static int variableOffsets4(JetFile *file, const unsigned char *row, size_t size, size_t nullMask, unsigned count,
                            unsigned *offsets)
{
    // One entry more than there are columns: the last marks where the values end, so each value's
    // size is the difference of two neighbours.
    const size_t tableSize = 2 * ((size_t)count + 1);
    // Column count, null mask, variable count and table must all fit, or the subtraction below
    // would wrap around.
    if (size < 2 + nullMask + 2 + tableSize)
        return jet_damaged(file, "it holds %u variable columns, more than fit into its %zu bytes.", count, size);
    const size_t table = size - nullMask - 2 - tableSize; /* where the end of the values stands */
    // The table runs backwards from the variable count. With 30 bytes, a 1-byte mask and 2
    // variable columns, entries 0, 1 and 2 stand at bytes 25, 23 and 21, so the values may reach
    // byte 21 at most.
    for (unsigned i = 0; i <= count; ++i)
        offsets[i] = jet_u16(row + size - nullMask - 4 - 2 * i);
    return offsets[count] <= table ? 1
                                   : jet_damaged(file, "its values end at byte %u, past the start of its "
                                                       "variable-column table at byte %zu.",
                                                 offsets[count], table);
}

/* The same for a Jet 3 row, whose one-byte offsets gain 256 for each entry of
   its jump table at or below their column. */
static int variableOffsets3(JetFile *file, const unsigned char *row, size_t size, size_t nullMask, unsigned count,
                            unsigned *offsets)
{
    // One jump entry for each full 256 bytes that an offset could pass: none for a row of 256
    // bytes, one for 257, two for 600.
    const size_t jumps = (size - 1) / 256;
    if (size < 1 + nullMask + 1 + jumps + count + 1)
        return jet_damaged(file, "it holds %u variable columns, more than fit into its %zu bytes.", count, size);
    const unsigned char *jump = row + size - nullMask - 2; /* entry j at jump[-j] */
    unsigned previous = 0;
    for (size_t j = 0; j < jumps; ++j) {
        // An entry above `count` is at or below no column and so never adds 256. Only a falling
        // entry that would count is damage.
        if (jump[-(ptrdiff_t)j] < previous && jump[-(ptrdiff_t)j] <= count)
            return jet_damaged(file, "its jump table is out of order.");
        previous = jump[-(ptrdiff_t)j];
    }
    const size_t table = size - nullMask - 2 - jumps - count; /* where the end of the values stands */
    for (unsigned i = 0; i <= count; ++i) {
        unsigned high = 0;
        // With jump entries 1 and 3, column 0 gains nothing, columns 1 and 2 gain 256, and entry 3
        // gains 512: a stored byte of 20 for column 2 means offset 276.
        for (size_t j = 0; j < jumps; ++j)
            high += jump[-(ptrdiff_t)j] <= i;
        offsets[i] = row[size - nullMask - 2 - jumps - i] + 256 * high;
    }
    return offsets[count] <= table ? 1
                                   : jet_damaged(file, "its values end at byte %u, past the start of its "
                                                       "variable-column table at byte %zu.",
                                                 offsets[count], table);
}

/*
** Splits `row` (`size` bytes) into `fields` for the columns of `table`.
** Returns 0 with the damage noted when the row does not agree with itself or
** with its table's definition.
*/
static int crackRow(JetFile *file, const JetTable *table, const unsigned char *row, size_t size, JetField *fields)
{
    // The row opens with its own column count, one byte in Jet 3 and two in Jet 4. Fixed values
    // follow it, then variable ones, and the bookkeeping is read from the end of the row
    // backwards.
    const size_t header = file->jet3 ? 1 : 2;
    if (size < header)
        return jet_damaged(file, "it is %zu bytes long.", size);
    const unsigned columns = file->jet3 ? row[0] : jet_u16(row);
    // One bit a column, rounded up to whole bytes: 9 columns take 2.
    const size_t nullMask = (columns + 7) / 8;
    if (columns > table->maxColumns || columns == 0)
        return jet_damaged(file, "it holds %u columns, and its table %u.", columns, table->maxColumns);
    if (size < header + nullMask)
        return jet_damaged(file, "its null mask does not fit into its %zu bytes.", size);
    const unsigned char *mask = row + size - nullMask;
    unsigned variables = 0;
    // Holds 256 variable columns and the end entry. A Jet 3 count is a single byte and always
    // fits; only a larger Jet 4 count goes to the heap, and each way out after that must free it.
    unsigned offsetsOnStack[256 + 1];
    unsigned *offsets = offsetsOnStack;
    size_t fixedEnd = size - nullMask;
    // For a table without variable columns no count is looked for, and the fixed part may run up
    // to the null mask.
    if (table->variableColumns > 0) {
        const size_t countSize = file->jet3 ? 1 : 2;
        if (size < header + nullMask + countSize)
            return jet_damaged(file, "its variable-column count does not fit into its %zu bytes.", size);
        variables = file->jet3 ? row[size - nullMask - 1] : jet_u16(row + size - nullMask - 2);
        if (variables > table->variableColumns)
            return jet_damaged(file, "it holds %u variable columns, and its table %u.", variables,
                               table->variableColumns);
        if (variables > 256 && !(offsets = malloc(((size_t)variables + 1) * sizeof *offsets)))
            return jet_out_of_memory(file);
        int ok = file->jet3 ? variableOffsets3(file, row, size, nullMask, variables, offsets)
                            : variableOffsets4(file, row, size, nullMask, variables, offsets);
        // Offsets count from the start of the row, header included. Rising order keeps the sizes
        // computed below from wrapping, and together with the check on the last entry it keeps
        // every value inside the row.
        for (unsigned i = 0; ok && i <= variables; ++i) {
            if (offsets[i] < header || (i > 0 && offsets[i] < offsets[i - 1]))
                ok = jet_damaged(file, "its variable-column table is out of order at entry %u.", i);
        }
        if (!ok) {
            if (offsets != offsetsOnStack)
                free(offsets);
            return 0;
        }
        // The fixed part ends where the first variable value begins.
        fixedEnd = offsets[0];
    }
    int ok = 1;
    for (unsigned c = 0; ok && c < table->columnCount; ++c) {
        const JetColumn *column = &table->columns[c];
        JetField *field = &fields[c];
        // A row may hold fewer columns than its table defines. A column numbered past the row's
        // own count has no bit in the mask and is taken as NULL.
        const int present = column->number < columns;
        // A set bit means the column holds a value. Column 10 is bit 2 of mask byte 1.
        const int set = present && (mask[column->number / 8] >> (column->number % 8) & 1);
        field->bytes = NULL;
        field->size = 0;
        field->isNull = !set;
        if (column->type == JET_TYPE_BOOLEAN) {
            // a Boolean's value is its bit
        } else if (!set) {
            // A NULL variable column takes no bytes in its row.
            if (!(column->flags & JET_COLUMN_FIXED) && column->variableIndex < variables &&
                offsets[column->variableIndex + 1] != offsets[column->variableIndex])
                ok = jet_damaged(file, "column \"%s\" is marked as NULL, and the row holds bytes of it.", column->name);
        } else if (column->flags & JET_COLUMN_FIXED) {
            // Fixed offsets count from behind the header, unlike the variable ones: offset 4 is
            // byte 6 of a Jet 4 row.
            const size_t start = header + column->fixedOffset;
            if (start + column->length > fixedEnd)
                ok = jet_damaged(file, "the value of column \"%s\" lies outside its fixed part.", column->name);
            field->bytes = row + start;
            field->size = column->length;
        } else if (column->variableIndex >= variables) {
            ok = jet_damaged(file, "column \"%s\" is marked as holding a value, and the row has no place for it.",
                             column->name);
        } else {
            field->bytes = row + offsets[column->variableIndex];
            field->size = offsets[column->variableIndex + 1] - offsets[column->variableIndex];
        }
        // A Boolean is left out because isNull means false there, not a missing value.
        if (ok && field->isNull && column->type != JET_TYPE_BOOLEAN && (column->flags & JET_COLUMN_AUTO_NUMBER))
            ok = jet_damaged(file, "its AutoNumber column \"%s\" is NULL.", column->name);
    }
    if (offsets != offsetsOnStack)
        free(offsets);
    return ok;
}

/* Reads the next page of the usage map that holds rows of the table into the
   data buffer; 0 when none is left, or on damage. */
static const unsigned char *nextDataPage(JetRows *rows)
{
    JetFile *file = rows->file;
    while (rows->nextPage < rows->pageCount) {
        // NULL from here means either the end of the map or damage; the caller tells them apart by
        // file->damage and file->outOfMemory.
        const uint64_t number = rows->pages[rows->nextPage++];
        const unsigned char *page = jet_page(file, number, JET_DATA_BUFFER);
        if (!page)
            return NULL;
        // Maps name the table's memo and index pages too.
        if (page[0] != JET_PAGE_DATA || memcmp(page + 4, "LVAL", 4) == 0)
            continue;
        // On a data page, bytes 4 to 7 name the definition page of the table that owns it, so a
        // map that points at another table's rows is caught here.
        if (jet_u32(page + 4) != rows->table->page) {
            jet_damaged(file, "page %llu, named by the usage map of the table on page %u, belongs to the table on "
                              "page %u.",
                        (unsigned long long)number, rows->table->page, jet_u32(page + 4));
            return NULL;
        }
        rows->rowsOnPage = jet_page_rows(file, page);
        rows->nextRow = 0;
        return page;
    }
    return NULL;
}

/* Checks the pointer `pointer` of a row that moved: it names a row of the
   table that moved there, which no other row names. 0 with the damage noted
   when not. */
static int checkMoved(JetRows *rows, uint32_t pointer)
{
    JetFile *file = rows->file;
    // The low byte is the row and the rest the page: 0x1203 is row 3 of page 18.
    const uint32_t number = pointer >> 8;
    const unsigned row = pointer & 0xff;
    // A buffer of its own, because the data buffer still holds the page whose rows are being
    // walked.
    const unsigned char *page = jet_page(file, number, JET_MOVED_BUFFER);
    size_t begin, end;
    if (!page)
        return 0;
    if (page[0] != JET_PAGE_DATA || jet_u32(page + 4) != rows->table->page)
        return jet_damaged(file, "it moved to page %u, which holds no rows of its table.", number);
    // Must come before jet_row_flags, which asserts that the row lies inside the page's row table.
    if (!jet_row_bounds(file, page, number, row, &begin, &end))
        return 0;
    if (jet_row_flags(file, page, row) != JET_ROW_MOVED_HERE)
        return jet_damaged(file, "it moved to row %u of page %u, which is not marked as moved there.", row, number);
    if (!jet_set_add_row(file, &rows->pointedTo, number, row))
        return file->outOfMemory ? 0
                                 : jet_damaged(file, "it moved to row %u of page %u, where another row moved too.", row,
                                               number);
    return 1;
}

/* Checks, once the rows have ended, that every row read as moved there was
   pointed to, and every row pointed to was read. */
static int checkMovedRowsRead(JetRows *rows)
{
    // This has to wait for the end, since a moved row can be read before its pointer: one on page
    // 5 comes ahead of a pointer on page 9.
    const JetSet *here = &rows->movedHere;
    for (size_t i = 0; i < here->capacity; ++i) {
        // Slots hold the key plus one, as 0 marks an empty slot; jet_set_has takes the plain key.
        if (here->slots[i] && !jet_set_has(&rows->pointedTo, here->slots[i] - 1))
            return jet_damaged(rows->file,
                               "row %u of page %llu is marked as moved there, and no row points at it: the file marks it "
                               "deleted (a moved row whose pointer row was deleted), and the driver delivers it as a "
                               "live row.",
                               (unsigned)((here->slots[i] - 1) & 0xff), (unsigned long long)((here->slots[i] - 1) >> 8));
    }
    // The loop has shown every row read to be pointed to, so the counts differ only when some
    // target was never read: 5 pointed to and 4 read leave one.
    if (rows->pointedTo.used != here->used)
        return jet_damaged(rows->file, "%zu rows of the table on page %u moved to pages its usage map does not name.",
                           rows->pointedTo.used - here->used, rows->table->page);
    return 1;
}

int jet_rows_next(JetRows *rows, JetField *fields)
{
    JetFile *file = rows->file;
    // Damage found before the next row is known must not be blamed on the previous one.
    file->row = 0;
    for (;;) {
        // Damage noted anywhere, also by the caller while decoding the last row's values, ends the
        // rows for good.
        if (file->damage[0] || file->outOfMemory)
            return 0;
        // The page stays in the data buffer between calls, so nothing else may load that buffer
        // while rows are being read.
        const unsigned char *page = file->bufferPage[JET_DATA_BUFFER] != UINT64_MAX && rows->nextRow < rows->rowsOnPage
                                        ? file->buffer[JET_DATA_BUFFER]
                                        : NULL;
        if (!page && !(page = nextDataPage(rows))) {
            if (!file->damage[0] && !file->outOfMemory)
                checkMovedRowsRead(rows);
            return 0;
        }
        // A page without rows ends up here and sends the loop on to the next one.
        if (rows->nextRow >= rows->rowsOnPage)
            continue;
        const uint64_t number = file->bufferPage[JET_DATA_BUFFER];
        const unsigned row = rows->nextRow++;
        size_t begin, end;
        if (!jet_row_bounds(file, page, number, row, &begin, &end))
            return 0;
        const unsigned flags = jet_row_flags(file, page, row);
        if (flags == JET_ROW_FLAGS)
            continue; // deleted
        // The set belongs to the file, so it also catches a row already taken by another table or
        // a long value. A row above 255 has its damage noted by jet_set_add_row, and that first
        // note stands.
        if (!jet_set_add_row(file, &file->usedRows, number, row))
            return file->outOfMemory ? 0 : jet_damaged(file, "row %u of page %llu is used twice.", row,
                                                       (unsigned long long)number);
        // Provisional, so that messages can name the row. rowsRead itself grows only once the row
        // has been split, and a pointer row uses up no number.
        file->row = rows->rowsRead + 1;
        if (flags == JET_ROW_MOVED) {
            // Read where it went, when that page's turn comes.
            if (end - begin < 4)
                return jet_damaged(file, "row %u of page %llu moved, and its pointer is %zu bytes long.", row,
                                   (unsigned long long)number, end - begin);
            if (!checkMoved(rows, jet_u32(page + begin)))
                return 0;
            file->row = 0;
            continue;
        }
        // usedRows has already refused a repeated row, so a 0 here means that memory ran out.
        if (flags == JET_ROW_MOVED_HERE && !jet_set_add_row(file, &rows->movedHere, number, row))
            return 0;
        if (!crackRow(file, rows->table, page + begin, end - begin, fields))
            return 0;
        ++rows->rowsRead;
        return 1;
    }
}
