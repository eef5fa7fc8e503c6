/*
** The one rule for how much an Access file may hand over: the program reading
** the ODBC driver's rows and this project's own reader both refuse a table
** whose values come to more, and the helper processes get their bounds from
** the same count of bytes.
**
** A file is measured by the data it holds (its allocated blocks, never more
** than its apparent size): a small file padded to a large sparse one gains
** nothing.
**
** Usage (C or C++):
**     const uint64_t held = cfc_held_bytes((uint64_t)info.st_size, (uint64_t)info.st_blocks);
**     if ((handedOver += 4 + length) > cfc_plausible_value_bytes(held)) refuse();
*/
#ifndef CFC_VALUE_BUDGET_H
#define CFC_VALUE_BUDGET_H

#include <stdint.h>

/* The bytes of data a file of `apparentSize` bytes holds in `blocks512`
   blocks of 512 bytes (st_size and st_blocks of its stat). */
static inline uint64_t cfc_held_bytes(uint64_t apparentSize, uint64_t blocks512)
{
    const uint64_t allocated = blocks512 * 512;
    return allocated < apparentSize ? allocated : apparentSize;
}

/* The bytes of values (each a 4-byte length and its bytes) a sound table of
   a file holding `heldBytes` hands over at the most: a value takes a few times
   its stored bytes, and the file holds each once. More (values that cost
   nothing to store, in columns a short row leaves out) is implausible. */
static inline uint64_t cfc_plausible_value_bytes(uint64_t heldBytes)
{
    return 16 * heldBytes + (UINT64_C(16) << 20);
}

#endif
