/*
** A v1 data file as pages. See jet_file.h.
*/
#define _GNU_SOURCE
#include "jet_file.h"

#include "value_budget.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The header page: the engine's name at byte 4, the format at 0x14, and a
   region from 0x18 on scrambled with RC4 under a key every writer uses. */
#define HEADER_ENGINE 4
#define HEADER_FORMAT 0x14
#define HEADER_SCRAMBLED 0x18
// This and the database key lie in the scrambled region, so they mean something only after rc4 has
// run over it.
#define HEADER_CODE_PAGE 0x3c
#define HEADER_DATABASE_KEY 0x3e
// Any other format value is read with the Jet 4 layout and its 4096-byte pages.
#define FORMAT_JET3 0x00

/* Undoes (or does) RC4 under `key` on `size` bytes at `bytes`. */
static void rc4(const unsigned char *key, size_t keySize, unsigned char *bytes, size_t size)
{
    // The state is built afresh on each call, so a region has to be decoded in one call from its
    // first byte. XOR makes the same call encode and decode.
    unsigned char state[256];
    for (int i = 0; i < 256; ++i)
        state[i] = (unsigned char)i;
    for (unsigned i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + key[i % keySize]) & 0xff;
        const unsigned char swap = state[i];
        state[i] = state[j];
        state[j] = swap;
    }
    for (size_t n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        j = (j + state[i]) & 0xff;
        const unsigned char swap = state[i];
        state[i] = state[j];
        state[j] = swap;
        bytes[n] ^= state[(state[i] + state[j]) & 0xff];
    }
}

/* Reads `size` bytes at `offset` into `to`; 1 when all were there. */
static int readAt(JetFile *file, uint64_t offset, unsigned char *to, size_t size)
{
    // Subtracting after the first test avoids an overflow of offset + size. In a file of 4096
    // bytes, 200 bytes at 4000 are refused, as only 96 remain.
    if (offset > file->size || file->size - offset < size)
        return 0;
    if (file->bytes) {
        memcpy(to, file->bytes + offset, size);
        return 1;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(file->fd, to + done, size - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the file ended before the size taken at opening; a short read just goes round
        // again.
        if (got <= 0)
            return 0;
        done += (size_t)got;
    }
    return 1;
}

/* Reads the header page: format, page size, code page. 1 for a Jet 3 or Jet 4
   file the reader can read; else 0 with the reason as damage. */
static int readHeader(JetFile *file)
{
    unsigned char head[0x18 + 128];
    if (!readAt(file, 0, head, sizeof head))
        return jet_damaged(file, "it is %llu bytes long, shorter than a header page.",
                           (unsigned long long)file->size);
    if (head[0] != 0 || (memcmp(head + HEADER_ENGINE, "Standard Jet DB", 15) != 0 &&
                         memcmp(head + HEADER_ENGINE, "Standard ACE DB", 15) != 0))
        return jet_damaged(file, "its first page is no header page of an Access file.");
    file->jet3 = head[HEADER_FORMAT] == FORMAT_JET3;
    file->pageSize = file->jet3 ? 2048 : 4096;
    static const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    rc4(key, sizeof key, head + HEADER_SCRAMBLED, file->jet3 ? 126 : 128);
    file->databaseKey = jet_u32(head + HEADER_DATABASE_KEY);
    file->codePage = jet_u16(head + HEADER_CODE_PAGE);
    if (file->codePage == 0)
        file->codePage = 1252;
    file->pages = file->size / file->pageSize;
    // Damage is noted, but the buffers are still made and 1 is returned, so callers check
    // file->damage besides the result.
    if (file->size % file->pageSize != 0)
        jet_damaged(file, "its size, %llu bytes, is not a whole number of %zu-byte pages.",
                    (unsigned long long)file->size, file->pageSize);
    for (int slot = 0; slot < JET_BUFFERS; ++slot) {
        file->buffer[slot] = malloc(file->pageSize);
        // Marks the slot as empty. The 0 left by clear would pass for page 0 already loaded.
        file->bufferPage[slot] = UINT64_MAX;
        if (!file->buffer[slot])
            return jet_out_of_memory(file);
    }
    return 1;
}

// The descriptor is -1 because 0 is a valid one, which jet_close would close.
static void clear(JetFile *file)
{
    memset(file, 0, sizeof *file);
    file->fd = -1;
}

// When open or fstat fails, 0 comes back with neither damage nor outOfMemory set, and errno holds
// the reason. jet_close is due even then, as the descriptor may be open.
int jet_open_path(JetFile *file, const char *path)
{
    clear(file);
    struct stat info;
    file->fd = open(path, O_RDONLY | O_CLOEXEC);
    if (file->fd < 0)
        return 0;
    if (fstat(file->fd, &info) != 0)
        return 0;
    file->size = (uint64_t)info.st_size;
    file->held = cfc_held_bytes(file->size, (uint64_t)info.st_blocks);
    return readHeader(file);
}

// The bytes are borrowed, not copied: they must outlive the JetFile, and jet_close does not free
// them.
int jet_open_bytes(JetFile *file, const unsigned char *bytes, size_t size)
{
    clear(file);
    file->bytes = bytes;
    file->size = size;
    file->held = size;
    return readHeader(file);
}

// Works on a file whose opening failed halfway, since clear zeroed what was not reached. What is
// released is reset, so a second call frees nothing twice.
void jet_close(JetFile *file)
{
    if (file->fd >= 0)
        close(file->fd);
    for (int slot = 0; slot < JET_BUFFERS; ++slot)
        free(file->buffer[slot]);
    jet_set_free(&file->usedRows);
    jet_set_free(&file->usedPages);
    free(file->longValue.bytes);
    if (file->converter)
        iconv_close((iconv_t)file->converter);
    file->converter = NULL;
    file->fd = -1;
    memset(&file->longValue, 0, sizeof file->longValue);
    memset(file->buffer, 0, sizeof file->buffer);
}

// The returned buffer belongs to the slot and is overwritten when another page is loaded there, so
// two pages needed together take two slots. NULL means the damage has been noted.
unsigned char *jet_page(JetFile *file, uint64_t number, int slot)
{
    if (file->bufferPage[slot] == number)
        return file->buffer[slot];
    if (number == 0) {
        jet_damaged(file, "page 0, the header page, is named where a page of tables, rows or memos belongs.");
        return NULL;
    }
    if (number >= file->pages) {
        jet_damaged(file, "page %llu is named, outside the file's %llu pages.", (unsigned long long)number,
                    (unsigned long long)file->pages);
        return NULL;
    }
    // The slot is forgotten before the read, so a failure cannot leave half-overwritten bytes
    // under the old page number.
    file->bufferPage[slot] = UINT64_MAX;
    // readAt leaves errno alone when the file merely ends, so 0 tells that case from a system
    // error.
    errno = 0;
    if (!readAt(file, number * file->pageSize, file->buffer[slot], file->pageSize)) {
        jet_damaged(file, "page %llu cannot be read: %s.", (unsigned long long)number,
                    errno ? strerror(errno) : "it ends early");
        return NULL;
    }
    // An encrypted file ("Encrypt database") holds each page after the header
    // in RC4 under its number XOR the database key, little-endian.
    if (file->databaseKey != 0) {
        // Key 0x12345678 and page 5 give 0x1234567d, used as the bytes 7d 56 34 12.
        const uint32_t key = file->databaseKey ^ (uint32_t)number;
        const unsigned char keyBytes[4] = {(unsigned char)key, (unsigned char)(key >> 8), (unsigned char)(key >> 16),
                                           (unsigned char)(key >> 24)};
        rc4(keyBytes, sizeof keyBytes, file->buffer[slot], file->pageSize);
    }
    file->bufferPage[slot] = number;
    return file->buffer[slot];
}

// Keeps the first damage only, since later findings may just follow from it. It returns 0 so that
// a caller can note damage and fail in one statement.
int jet_damaged(JetFile *file, const char *format, ...)
{
    if (file->damage[0])
        return 0;
    const int prefix = file->row ? snprintf(file->damage, sizeof file->damage, "in row %llu (in the table's order), ",
                                            (unsigned long long)file->row)
                                 : 0;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(file->damage + prefix, sizeof file->damage - (size_t)prefix, format, arguments);
    va_end(arguments);
    return 0;
}

// Kept apart from damage, because a lack of memory says nothing about the file.
int jet_out_of_memory(JetFile *file)
{
    file->outOfMemory = 1;
    return 0;
}

/* A 64-bit mix, so that keys of neighbouring rows spread over the slots. */
static size_t slotOf(uint64_t key, size_t capacity)
{
    key ^= key >> 33;
    key *= UINT64_C(0xff51afd7ed558ccd);
    key ^= key >> 33;
    // The mask needs a capacity that is a power of two, which starting at 1024 and doubling
    // ensures.
    return (size_t)key & (capacity - 1);
}

// Returns 1 for a new key and 0 for one already present or when memory runs out; file->outOfMemory
// tells the two apart. The key must be below UINT64_MAX, as adding 1 would turn that into the
// empty mark.
int jet_set_add(JetFile *file, JetSet *set, uint64_t key)
{
    ++key; // 0 marks an empty slot
    // At most half the slots are filled, so every probe reaches an empty one and ends. With 1024
    // slots, the 513th key doubles the table.
    if ((set->used + 1) * 2 > set->capacity) {
        const size_t capacity = set->capacity ? set->capacity * 2 : 1024;
        uint64_t *slots = calloc(capacity, sizeof *slots);
        if (!slots)
            return jet_out_of_memory(file);
        for (size_t i = 0; i < set->capacity; ++i) {
            if (!set->slots[i])
                continue;
            // Stored keys already carry the added 1, so they move over as they are.
            size_t at = slotOf(set->slots[i], capacity);
            while (slots[at])
                at = (at + 1) & (capacity - 1);
            slots[at] = set->slots[i];
        }
        free(set->slots);
        set->slots = slots;
        set->capacity = capacity;
    }
    size_t at = slotOf(key, set->capacity);
    while (set->slots[at]) {
        if (set->slots[at] == key)
            return 0;
        at = (at + 1) & (set->capacity - 1);
    }
    set->slots[at] = key;
    ++set->used;
    return 1;
}

// Page 5, row 3 becomes 5 * 256 + 3 = 1283. A row of 256 would run into the page's bits and give
// 1280, the key of row 0.
int jet_set_add_row(JetFile *file, JetSet *set, uint64_t number, unsigned row)
{
    if (row > 255)
        return jet_damaged(file, "page %llu holds a row numbered %u; a row pointer names rows 0 to 255 only.",
                           (unsigned long long)number, row);
    return jet_set_add(file, set, number << 8 | row);
}

int jet_set_has(const JetSet *set, uint64_t key)
{
    ++key;
    // An unused set has no slot array to probe.
    if (set->capacity == 0)
        return 0;
    for (size_t at = slotOf(key, set->capacity); set->slots[at]; at = (at + 1) & (set->capacity - 1)) {
        if (set->slots[at] == key)
            return 1;
    }
    return 0;
}

void jet_set_free(JetSet *set)
{
    free(set->slots);
    memset(set, 0, sizeof *set);
}

// Makes room for `more` bytes past the size by doubling: size 200, capacity 256 and 400 more lead
// to 1024. The bytes may move, so pointers into the buffer do not survive the call.
int jet_reserve(JetFile *file, JetBuffer *buffer, size_t more)
{
    if (buffer->capacity - buffer->size >= more)
        return 1;
    size_t capacity = buffer->capacity ? buffer->capacity : 256;
    while (capacity - buffer->size < more) {
        if (capacity > SIZE_MAX / 2)
            return jet_out_of_memory(file);
        capacity *= 2;
    }
    // Held separately, so that on failure the buffer still owns its old bytes.
    unsigned char *bytes = realloc(buffer->bytes, capacity);
    if (!bytes)
        return jet_out_of_memory(file);
    buffer->bytes = bytes;
    buffer->capacity = capacity;
    return 1;
}

// `bytes` must not point into the buffer itself, which may move before the copy.
int jet_append(JetFile *file, JetBuffer *buffer, const void *bytes, size_t size)
{
    if (size == 0)
        return 1;
    if (!jet_reserve(file, buffer, size))
        return 0;
    memcpy(buffer->bytes + buffer->size, bytes, size);
    buffer->size += size;
    return 1;
}
