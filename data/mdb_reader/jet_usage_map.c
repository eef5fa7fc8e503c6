/*
** A table's usage map: the pages that hold its rows. See jet_usage_map.h.
*/
#include "jet_usage_map.h"

#include "jet_row_table.h"

#include <stdlib.h>
#include <string.h>

// The first byte of the map's row, map[0], holds one of these two values and decides how the rest
// of the row is read.
#define USAGE_MAP_INLINE 0x00 /* the map's bits follow a start page */
#define USAGE_MAP_PAGES 0x01  /* the map names pages of bits */

/* Adds the pages whose bits are set in `bits` (`size` bytes, the first bit
   standing for page `first`) to the list of `table`'s pages in *pages. */
static int addMappedPages(JetFile *file, const JetTable *table, const unsigned char *bits, size_t size, uint64_t first,
                          uint64_t **pages, size_t *count, size_t *capacity)
{
    // A zero byte is passed over without testing its bits. Otherwise each set bit gives one page:
    // with `first` 100, bit 2 of bits[1] stands for page 100 + 8 + 2 = 110.
    for (size_t i = 0; i < size; ++i) {
        for (int bit = 0; bits[i] && bit < 8; ++bit) {
            if (!(bits[i] & (1u << bit)))
                continue;
            // Summed in 64 bits, so a start page near the top of the 32-bit range cannot wrap
            // round to a small number that passes the range check.
            const uint64_t page = first + i * 8 + (uint64_t)bit;
            if (page == 0 || page >= file->pages)
                return jet_damaged(file, "the usage map of the table on page %u names page %llu, outside the file's "
                                         "%llu pages.",
                                   table->page, (unsigned long long)page, (unsigned long long)file->pages);
            // *capacity lives in the caller across calls, so one list grows over several pages of
            // bits: 64 entries, then 128, 256. If realloc fails, *pages still points to the old
            // block, which the caller frees.
            if (*count == *capacity) {
                *capacity = *capacity ? *capacity * 2 : 64;
                uint64_t *grown = realloc(*pages, *capacity * sizeof *grown);
                if (!grown)
                    return jet_out_of_memory(file);
                *pages = grown;
            }
            (*pages)[(*count)++] = page;
        }
    }
    return 1;
}

int jet_usage_map_pages(JetFile *file, const JetTable *table, uint64_t **pages, size_t *count)
{
    *pages = NULL;
    *count = 0;
    // usageMap packs page and row: 0x00012305 is row 5 of page 0x123.
    const uint32_t mapPage = table->usageMap >> 8;
    const unsigned mapRow = table->usageMap & 0xff;
    // The row is claimed in the file-wide set before it is read. A zero result means either that
    // it was there already or that memory ran out, and outOfMemory tells the two apart.
    if (!jet_set_add_row(file, &file->usedRows, mapPage, mapRow))
        return file->outOfMemory ? 0
                                 : jet_damaged(file, "the usage map of the table on page %u, row %u of page %u, is "
                                                     "used twice.",
                                               table->page, mapRow, mapPage);
    const unsigned char *page = jet_page(file, mapPage, JET_USAGE_BUFFER);
    size_t start, end;
    if (!page || !jet_row_bounds(file, page, mapPage, mapRow, &start, &end))
        return 0;
    // Five bytes are the least either form needs: the type byte and one 32-bit number. It also
    // keeps size - 5 below from wrapping.
    if (page[0] != JET_PAGE_DATA || end - start < 5)
        return jet_damaged(file, "the usage map of the table on page %u, row %u of page %u, is no usage map.",
                           table->page, mapRow, mapPage);
    // The map's row is kept: a map of pages reads those pages into the same buffer.
    const size_t size = end - start;
    unsigned char *map = malloc(size);
    if (!map)
        return jet_out_of_memory(file);
    memcpy(map, page + start, size);
    size_t capacity = 0;
    int ok = 1;
    if (map[0] == USAGE_MAP_INLINE) {
        ok = addMappedPages(file, table, map + 5, size - 5, jet_u32(map + 1), pages, count, &capacity);
    } else if (map[0] == USAGE_MAP_PAGES) {
        // The bits of a page start after its first 4 bytes. With 4096-byte pages that makes 4092 *
        // 8 = 32736 pages for each page of bits, so entry 2 starts at page 65472.
        const uint64_t perPage = (uint64_t)(file->pageSize - 4) * 8;
        for (size_t k = 0; ok && 1 + 4 * k + 4 <= size; ++k) {
            const uint32_t bitsPage = jet_u32(map + 1 + 4 * k);
            // A zero entry names no page of bits, but k still advances, so the entries after it
            // keep their place in the page numbering.
            if (bitsPage == 0)
                continue;
            // usedPages belongs to the file, so a page of bits named twice is caught within this
            // map and between the maps of different tables.
            if (!jet_set_add(file, &file->usedPages, bitsPage)) {
                ok = file->outOfMemory ? 0 : jet_damaged(file, "page %u of usage map bits is used twice.", bitsPage);
                break;
            }
            const unsigned char *bits = jet_page(file, bitsPage, JET_USAGE_BUFFER);
            if (!bits)
                ok = 0;
            else if (bits[0] != JET_PAGE_USAGE_MAP)
                ok = jet_damaged(file, "page %u, of the usage map of the table on page %u, holds no usage map.",
                                 bitsPage, table->page);
            else
                ok = addMappedPages(file, table, bits + 4, file->pageSize - 4, k * perPage, pages, count, &capacity);
        }
    } else {
        ok = jet_damaged(file, "the usage map of the table on page %u is of unknown type %u.", table->page, map[0]);
    }
    // Failures in either branch arrive here through `ok` instead of returning, so that the copy is
    // freed on each path.
    free(map);
    return ok;
}
