/*
** Windows-1252 from UTF-8, as the ODBC driver converts text. See windows1252.h.
*/
#include "windows1252.h"

namespace {

/* Windows-1252 bytes 0x80 to 0x9F and the characters they stand for (0: none). */
const char32_t kHighBlock[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

/* The Windows-1252 byte of a character; 0 when it has none. */
unsigned char windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHighBlock[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

} // namespace

std::string Utf8ToWindows1252(std::string_view text, bool &unmapped)
{
    // ASCII, most of any text, is the same in both: taken as it is, at once.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80)
        ++ascii;
    std::string out(text.substr(0, ascii));
    if (ascii == text.size())
        return out;
    out.reserve(text.size());
    for (std::size_t i = ascii; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += '?';
            unmapped = true;
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        const unsigned char byte = windows1252Byte(c);
        if (c > 0xFFFF) { // two UTF-16 units, which the driver turns into a "?" each
            out += "??";
            unmapped = true;
        } else if (byte == 0 && c != 0) {
            out += '?';
            unmapped = true;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}
