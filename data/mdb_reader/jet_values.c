/*
** The values of a v1 data file's rows. See jet_values.h.
*/
#include "jet_values.h"

#include "jet_row_table.h"
#include "jet_text.h"
#include "second_reader_format.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MEMO_HEADER 12 /* int32 length and kind, int32 LVAL row, 4 bytes unused */
// The top two bits of the first word tell the form and the low 30 the length: 0x80000005 is 5
// bytes inline, 0x40000100 is 256 bytes in one row, and with neither bit set the value is a chain
// of rows.
#define MEMO_INLINE 0x80000000u
#define MEMO_ONE_ROW 0x40000000u
#define MEMO_LENGTH_MASK 0x3fffffffu

/*
** Finds LVAL row `pointer` (page << 8 | row) of a long value of column
** `name`: its bytes in *start and *length. Zero, with the damage noted, when
** it is no row of a memo data page, or a row used before.
*/
static int longValueRow(JetFile *file, uint32_t pointer, const char *name, const unsigned char **start,
                        size_t *length)
{
    // A pointer of 0x00004502 means row 2 of page 0x45.
    const uint32_t number = pointer >> 8;
    const unsigned row = pointer & 0xff;
    if (number == 0 || number >= file->pages)
        return jet_damaged(file, "a memo of column \"%s\" continues on page %u, outside the file's %llu pages.", name,
                           number, (unsigned long long)file->pages);
    const unsigned char *page = jet_page(file, number, JET_LONG_VALUE_BUFFER);
    if (!page)
        return 0;
    // Both the page type and the "LVAL" mark at bytes 4 to 7 must match, so that a pointer into an
    // ordinary data page is not taken for memo bytes.
    if (page[0] != JET_PAGE_DATA || memcmp(page + 4, "LVAL", 4) != 0)
        return jet_damaged(file, "page %u, of a memo of column \"%s\", is no memo data page.", number, name);
    size_t begin, end;
    if (!jet_row_bounds(file, page, number, row, &begin, &end))
        return 0;
    if (jet_row_flags(file, page, row) != 0)
        return jet_damaged(file, "row %u of page %u, of a memo of column \"%s\", is deleted or moved.", row, number,
                           name);
    // Claiming the row is also what ends a looping chain: a pointer back to an earlier row fails
    // here instead of being followed for ever.
    if (!jet_set_add_row(file, &file->usedRows, number, row))
        return file->outOfMemory ? 0
                                 : jet_damaged(file, "row %u of page %u, of a memo of column \"%s\", is used a second "
                                                     "time.",
                                               row, number, name);
    *start = page + begin;
    *length = end - begin;
    // *start points into the long value page buffer, so the caller has to copy the bytes before
    // the next call loads another page there.
    return 1;
}

// Appends the raw bytes of a memo or OLE value to `out`, whichever of the three forms it is stored
// in; decoding is left to the caller. On failure `out` may already hold the pieces read so far.
int jet_long_value(JetFile *file, const unsigned char *field, size_t size, const char *name, JetBuffer *out)
{
    if (size < MEMO_HEADER)
        return jet_damaged(file, "a memo of column \"%s\" has a header of %zu bytes.", name, size);
    const uint32_t head = jet_u32(field);
    const size_t length = head & MEMO_LENGTH_MASK;
    uint32_t pointer = jet_u32(field + 4);
    const unsigned char *bytes;
    size_t got;
    // Tested before MEMO_ONE_ROW, so the inline form wins if both bits are set. The row pointer is
    // not used here.
    if (head & MEMO_INLINE) {
        if (size - MEMO_HEADER != length)
            return jet_damaged(file, "a memo of column \"%s\" declares %zu bytes and holds %zu.", name, length,
                               size - MEMO_HEADER);
        return jet_append(file, out, field + MEMO_HEADER, length);
    }
    if (size != MEMO_HEADER)
        return jet_damaged(file, "a memo of column \"%s\" has a header of %zu bytes.", name, size);
    // Writers keep an empty memo inline: pages that hold nothing are zeroed bytes.
    if (length == 0)
        return jet_damaged(file, "a memo of column \"%s\" declares no bytes in memo pages.", name);
    // The length can claim up to 0x3fffffff bytes, about 1 GiB. Holding it to the file's size
    // first keeps a damaged header from causing a huge reservation.
    if (length > file->size)
        return jet_damaged(file, "a memo of column \"%s\" declares %zu bytes, more than the file holds.", name, length);
    // A value in one row has no next pointer in front, so the whole row is data and its length
    // must match exactly.
    if (head & MEMO_ONE_ROW) {
        if (!longValueRow(file, pointer, name, &bytes, &got))
            return 0;
        if (got != length)
            return jet_damaged(file, "a memo of column \"%s\" declares %zu bytes and its page holds %zu.", name, length,
                               got);
        return jet_append(file, out, bytes, length);
    }
    // A chain of LVAL rows, each starting with the pointer to the next; each
    // row may serve once, so the chain holds no more than the file.
    if (!jet_reserve(file, out, length))
        return 0;
    // Counts the bytes still owed. For 5000 bytes in rows of 2004, 2004 and 1004, the 4-byte
    // pointers are taken off and `left` goes 3000, 1000, 0.
    size_t left = length;
    while (left > 0) {
        if (pointer == 0)
            return jet_damaged(file, "a memo of column \"%s\" declares %zu bytes and its pages hold %zu.", name, length,
                               length - left);
        if (!longValueRow(file, pointer, name, &bytes, &got))
            return 0;
        // The test for 4 or less comes first, so got - 4 cannot wrap. It also makes each row bring
        // at least one byte, so `left` shrinks on each turn.
        if (got <= 4 || got - 4 > left)
            return jet_damaged(file, "a memo of column \"%s\" declares %zu bytes and its pages hold %s.", name, length,
                               got <= 4 ? "an empty piece" : "more");
        pointer = jet_u32(bytes);
        if (!jet_append(file, out, bytes + 4, got - 4))
            return 0;
        left -= got - 4;
    }
    // The last row must carry a zero pointer; anything else means that the chain and the declared
    // length disagree.
    if (pointer != 0)
        return jet_damaged(file, "a memo of column \"%s\" goes on past the %zu bytes it declares.", name, length);
    return 1;
}

// Depends on the column type alone, so a null value has a kind too. Binary columns and type
// numbers not listed here fall to CFC_VALUE_BINARY.
int jet_value_kind(unsigned type)
{
    switch (type) {
    case JET_TYPE_TEXT:
    case JET_TYPE_MEMO:
        return CFC_VALUE_TEXT;
    case JET_TYPE_BOOLEAN:
    case JET_TYPE_BYTE:
    case JET_TYPE_INTEGER:
    case JET_TYPE_LONG:
        return CFC_VALUE_INTEGER;
    case JET_TYPE_FLOAT:
        return CFC_VALUE_SINGLE;
    case JET_TYPE_DOUBLE:
        return CFC_VALUE_REAL;
    case JET_TYPE_MONEY:
        return CFC_VALUE_MONEY;
    case JET_TYPE_DATETIME:
        return CFC_VALUE_DATE;
    case JET_TYPE_GUID:
        return CFC_VALUE_GUID;
    case JET_TYPE_NUMERIC:
        return CFC_VALUE_DECIMAL;
    case JET_TYPE_OLE:
        return CFC_VALUE_OLE;
    default:
        return CFC_VALUE_BINARY;
    }
}

/* Appends a formatted value. */
static int appendFormatted(JetFile *file, JetBuffer *out, const char *text)
{
    return jet_append(file, out, text, strlen(text));
}

/* Appends `magnitude` as decimal digits with `scale` digits after the point. */
static int appendDecimal(JetFile *file, JetBuffer *out, int negative, unsigned __int128 magnitude, unsigned scale)
{
    // Digits are gathered from the lowest up and written out in reverse. A 128-bit number has at
    // most 39 digits, so the array has room for it.
    char digits[64];
    size_t n = 0;
    do {
        digits[n++] = (char)('0' + (int)(magnitude % 10));
        magnitude /= 10;
    } while (magnitude > 0 && n < sizeof digits);
    // Pads with zeros until there is one digit more than `scale`, so that a digit stands before
    // the point: 5 with scale 4 becomes 00005 and is written as 0.0005.
    while (n <= scale && n < sizeof digits)
        digits[n++] = '0';
    char text[72];
    size_t t = 0;
    if (negative)
        text[t++] = '-';
    while (n > 0) {
        // The point goes in when exactly `scale` digits remain. With scale 0 that never happens
        // inside the loop, so whole numbers get no point. Zeros at the end stay: 12500 with scale
        // 4 gives 1.2500.
        if (n == scale)
            text[t++] = '.';
        text[t++] = digits[--n];
    }
    text[t] = 0;
    return appendFormatted(file, out, text);
}

// Appends one field to `out`, as text for most types and as raw bytes for binary ones, and sets
// *kind even when the value is null or damaged. A null appends nothing and still returns 1, so the
// caller has to keep isNull to tell it from an empty value.
int jet_value(JetFile *file, const JetColumn *column, const unsigned char *field, size_t size, int isNull,
              JetBuffer *out, int *kind)
{
    *kind = jet_value_kind(column->type);
    // Has to come before the null test: a Boolean has no field bytes, and its null mask bit is the
    // value itself.
    if (column->type == JET_TYPE_BOOLEAN)
        return appendFormatted(file, out, isNull ? "0" : "1");
    if (isNull)
        return 1;
    // Other writers keep a fixed-size type in the variable part of a row too
    // (a column without the fixed flag): the driver reads it there, as its type says.
    const size_t fixedSize = jet_fixed_size(column->type);
    // The cases for fixed-size types read `field` without checking its length, so they rely on
    // this test. A field of no bytes is treated like a null: nothing is appended and it counts as
    // success.
    if (fixedSize > 0 && size != fixedSize)
        return size == 0 ? 1
                         : jet_damaged(file, "a value of column \"%s\" holds %zu bytes, and its type %zu.", column->name,
                                       size, fixedSize);
    char text[64];
    switch (column->type) {
    case JET_TYPE_BYTE:
        snprintf(text, sizeof text, "%u", field[0]);
        break;
    case JET_TYPE_INTEGER:
        // The cast brings back the sign: stored 0xFFFF is written as -1, not 65535.
        snprintf(text, sizeof text, "%d", (int16_t)jet_u16(field));
        break;
    case JET_TYPE_LONG:
        snprintf(text, sizeof text, "%" PRId32, (int32_t)jet_u32(field));
        break;
    case JET_TYPE_FLOAT: {
        const uint32_t bits = jet_u32(field);
        float value;
        memcpy(&value, &bits, sizeof value);
        // Seventeen digits are enough to read a double back unchanged. A single shows its exact
        // stored value more closely than usual: 0.1 comes out as 0.10000000149011612.
        snprintf(text, sizeof text, "%.17g", (double)value);
        break;
    }
    case JET_TYPE_DOUBLE:
    // A date is written as its stored floating-point number, not as a calendar date; *kind is what
    // tells the two apart.
    case JET_TYPE_DATETIME: {
        const uint64_t bits = (uint64_t)jet_u32(field) | (uint64_t)jet_u32(field + 4) << 32;
        double value;
        memcpy(&value, &bits, sizeof value);
        snprintf(text, sizeof text, "%.17g", value);
        break;
    }
    case JET_TYPE_MONEY: {
        const int64_t value = (int64_t)((uint64_t)jet_u32(field) | (uint64_t)jet_u32(field + 4) << 32);
        // Negating the lowest 64-bit value directly would overflow. Adding 1 first gives 2^63 - 1
        // after negation, and the last 1 is added in 128 bits, making 2^63.
        const unsigned __int128 magnitude = value < 0 ? (unsigned __int128)(-(value + 1)) + 1 : (unsigned __int128)value;
        // Money is a whole number of ten-thousandths: -12345 is written as -1.2345.
        return appendDecimal(file, out, value < 0, magnitude, 4);
    }
    case JET_TYPE_GUID:
        // The first three groups are stored as numbers and go through jet_u32 and jet_u16, while
        // the last eight bytes are printed in the order they are stored.
        snprintf(text, sizeof text, "%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", jet_u32(field),
                 jet_u16(field + 4), jet_u16(field + 6), field[8], field[9], field[10], field[11], field[12],
                 field[13], field[14], field[15]);
        break;
    case JET_TYPE_NUMERIC: {
        // A sign byte, then four 32-bit words, the most significant first.
        unsigned __int128 magnitude = 0;
        // Each turn moves the earlier words up by 32 bits, so the words 0, 0, 1, 0 give 2^32 =
        // 4294967296.
        for (int word = 0; word < 4; ++word)
            magnitude = magnitude << 32 | jet_u32(field + 1 + 4 * word);
        // Checked before appendDecimal, whose zero padding grows with the scale and has to fit its
        // fixed arrays.
        if (column->scale > 28)
            return jet_damaged(file, "column \"%s\" declares %u digits after the point.", column->name, column->scale);
        return appendDecimal(file, out, (field[0] & 0x80) != 0, magnitude, column->scale);
    }
    case JET_TYPE_TEXT:
        return jet_decode_text(file, field, size, column->codePage, column->name, out);
    case JET_TYPE_MEMO: {
        // longValue is a scratch buffer kept in `file` and shared by memo and OLE values. It must
        // be emptied first because jet_long_value appends. The pieces are joined before decoding,
        // since a character may be split between two rows.
        file->longValue.size = 0;
        return jet_long_value(file, field, size, column->name, &file->longValue) &&
               jet_decode_text(file, file->longValue.bytes, file->longValue.size, column->codePage, column->name, out);
    }
    // Only the number of bytes is written, not the object. The value is still read in full, so
    // damage in its pages is found and its rows are marked as used.
    case JET_TYPE_OLE:
        file->longValue.size = 0;
        if (!jet_long_value(file, field, size, column->name, &file->longValue))
            return 0;
        snprintf(text, sizeof text, "%zu", file->longValue.size);
        break;
    default: /* binary */
        // Appended with its size rather than through appendFormatted, whose strlen would stop at
        // the first zero byte.
        return jet_append(file, out, field, size);
    }
    return appendFormatted(file, out, text);
}
