/*
** The text of a v1 data file, decoded and checked. See jet_text.h.
*/
#include "jet_text.h"

#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Appends the UTF-8 form of `c` to `out`: in room reserved before when there
   is (as decodeUnicode reserves it), else in room made now. */
static int appendUtf8(JetFile *file, JetBuffer *out, uint32_t c)
{
    if (out->capacity - out->size < 4 && !jet_reserve(file, out, 4))
        return 0;
    unsigned char *at = out->bytes + out->size;
    if (c < 0x80) {
        at[0] = (unsigned char)c;
        out->size += 1;
    } else if (c < 0x800) {
        at[0] = (unsigned char)(0xC0 | c >> 6);
        at[1] = (unsigned char)(0x80 | (c & 0x3F));
        out->size += 2;
    } else if (c < 0x10000) {
        at[0] = (unsigned char)(0xE0 | c >> 12);
        at[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        at[2] = (unsigned char)(0x80 | (c & 0x3F));
        out->size += 3;
    } else {
        at[0] = (unsigned char)(0xF0 | c >> 18);
        at[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
        at[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        at[3] = (unsigned char)(0x80 | (c & 0x3F));
        out->size += 4;
    }
    return 1;
}

/* Decodes Jet 4 text: UTF-16LE, or the compressed form. */
static int decodeUnicode(JetFile *file, const unsigned char *bytes, size_t size, const char *name, JetBuffer *out)
{
    if (!jet_reserve(file, out, size * 2 + 4))
        return 0;
    const int compressed = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    size_t i = compressed ? 2 : 0;
    int oneByte = compressed;
    int lastWasSwitch = 0;
    uint32_t pendingHigh = 0; /* a high surrogate waiting for its low half */
    size_t nulRun = 0;        /* U+0000s in a row so far */
    size_t textEnd = 0;       /* the size of `out` before them */
    while (i < size) {
        uint32_t unit;
        if (oneByte && nulRun < 2 && !pendingHigh && bytes[i] != 0x00 && bytes[i] < 0x80) {
            // A run of ASCII in the one-byte form is its own UTF-8: copied whole.
            const size_t start = i;
            while (i < size && bytes[i] != 0x00 && bytes[i] < 0x80)
                ++i;
            memcpy(out->bytes + out->size, bytes + start, i - start);
            out->size += i - start;
            nulRun = 0;
            lastWasSwitch = 0;
            continue;
        }
        if (compressed && bytes[i] == 0x00) {
            if (lastWasSwitch)
                return jet_damaged(file, "a value of column \"%s\" holds zeroed bytes.", name);
            oneByte = !oneByte;
            lastWasSwitch = 1;
            ++i;
            continue;
        }
        lastWasSwitch = 0;
        if (oneByte) {
            unit = bytes[i++];
        } else if (size - i >= 2) {
            unit = jet_u16(bytes + i);
            i += 2;
        } else {
            return jet_damaged(file, "a value of column \"%s\" ends inside a character.", name);
        }
        if (unit != 0 && nulRun >= 2)
            return jet_damaged(file, "a value of column \"%s\" holds zeroed bytes.", name);
        nulRun = unit == 0 ? nulRun + 1 : 0;
        int ok = 1;
        if (pendingHigh && unit >= 0xDC00 && unit <= 0xDFFF) {
            ok = appendUtf8(file, out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
            pendingHigh = 0;
        } else {
            if (pendingHigh)
                ok = appendUtf8(file, out, 0xFFFD);
            pendingHigh = unit >= 0xD800 && unit <= 0xDBFF ? unit : 0;
            if (!pendingHigh)
                ok = ok && appendUtf8(file, out, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
        if (!ok)
            return 0;
        if (nulRun == 1)
            textEnd = out->size - 1; /* a U+0000 takes one byte */
    }
    if (lastWasSwitch)
        return jet_damaged(file, "a value of column \"%s\" ends in a switch between one and two bytes a character.",
                           name);
    if (pendingHigh && !appendUtf8(file, out, 0xFFFD))
        return 0;
    // Trailing U+0000s (a fixed buffer, as some programs store text, or one
    // in the place of a last character) end the value, for the driver too: the
    // first stays, to say so, as one inside a value does.
    if (nulRun > 0)
        out->size = textEnd + 1;
    return 1;
}

/* The converter of `codePage` by the name the driver gives it ("CP" and the
   number where it names none): iconv's SHIFT-JIS for 932, not its CP932. */
static const char *converterName(unsigned codePage)
{
    static char numbered[16];
    switch (codePage) {
    case 932:
        return "SHIFT-JIS";
    case 1200:
        return "UTF-16LE";
    case 20866:
        return "KOI8-R";
    case 65000:
        return "UTF-7";
    case 65001:
        return "UTF-8";
    default:
        snprintf(numbered, sizeof numbered, "CP%u", codePage);
        return numbered;
    }
}

/* Decodes Jet 3 text, one or two bytes a character in `codePage`. */
static int decodeCodePage(JetFile *file, const unsigned char *bytes, size_t size, unsigned codePage, const char *name,
                          JetBuffer *out)
{
    // Trailing NULs (a fixed buffer, as some programs store text, or one in
    // the place of a last character) end the value, for the driver too: one
    // stays at its end, to say so, as one inside a value does.
    const size_t stored = size;
    while (size > 0 && bytes[size - 1] == 0)
        --size;
    for (size_t i = 1; i < size; ++i) {
        if (bytes[i] == 0 && bytes[i - 1] == 0)
            return jet_damaged(file, "a value of column \"%s\" holds zeroed bytes.", name);
    }
    if (!file->converter || file->converterPage != codePage) {
        if (file->converter)
            iconv_close((iconv_t)file->converter);
        const iconv_t opened = iconv_open("UTF-8", converterName(codePage));
        file->converter = opened == (iconv_t)-1 ? NULL : (void *)opened;
        file->converterPage = codePage;
        if (!file->converter)
            return jet_damaged(file, "its text is in code page %u, which this system cannot convert.", codePage);
    }
    const iconv_t convert = (iconv_t)file->converter;
    iconv(convert, NULL, NULL, NULL, NULL);
    int ok = jet_reserve(file, out, size * 4 + 4);
    char *in = (char *)bytes;
    size_t inLeft = size;
    while (ok && inLeft > 0) {
        char *to = (char *)out->bytes + out->size;
        size_t toLeft = out->capacity - out->size;
        const size_t done = iconv(convert, &in, &inLeft, &to, &toLeft);
        out->size = out->capacity - toLeft;
        if (done != (size_t)-1)
            continue;
        if (errno == E2BIG) {
            ok = jet_reserve(file, out, inLeft * 4 + 4);
        } else {
            // A byte without a character in the code page stands as U+FFFD.
            ok = appendUtf8(file, out, 0xFFFD) && jet_reserve(file, out, inLeft * 4 + 4);
            ++in;
            --inLeft;
        }
    }
    return ok && (size == stored || jet_append(file, out, "", 1));
}

int jet_decode_text(JetFile *file, const unsigned char *bytes, size_t size, unsigned codePage, const char *name,
                    JetBuffer *out)
{
    return file->jet3 ? decodeCodePage(file, bytes, size, codePage ? codePage : file->codePage, name, out)
                      : decodeUnicode(file, bytes, size, name, out);
}
