/*
** The row table of a data page. See jet_row_table.h.
*/
#include "jet_row_table.h"

#include <assert.h>

/* Where a data page's row table starts: after its row count. */
static size_t rowTableOffset(const JetFile *file)
{
    return file->jet3 ? 10 : 14;
}

unsigned jet_page_rows(const JetFile *file, const unsigned char *page)
{
    return jet_u16(page + rowTableOffset(file) - 2);
}

int jet_row_bounds(JetFile *file, const unsigned char *page, uint64_t number, unsigned row, size_t *start,
                   size_t *end)
{
    const size_t table = rowTableOffset(file);
    const unsigned rows = jet_page_rows(file, page);
    if (row >= rows || table + 2 * (size_t)rows > file->pageSize)
        return jet_damaged(file, "page %llu lacks row %u.", (unsigned long long)number, row);
    *start = jet_u16(page + table + 2 * row) & JET_ROW_OFFSET_MASK;
    *end = row == 0 ? file->pageSize : (jet_u16(page + table + 2 * (row - 1)) & JET_ROW_OFFSET_MASK);
    if (*start < table + 2 * (size_t)rows || *start > *end || *end > file->pageSize)
        return jet_damaged(file, "row %u of page %llu lies outside its page.", row, (unsigned long long)number);
    return 1;
}

unsigned jet_row_flags(const JetFile *file, const unsigned char *page, unsigned row)
{
    // Read only where jet_row_bounds found the row inside the page's table.
    assert(row < jet_page_rows(file, page) && rowTableOffset(file) + 2 * (size_t)(row + 1) <= file->pageSize);
    return jet_u16(page + rowTableOffset(file) + 2 * row) & JET_ROW_FLAGS;
}
