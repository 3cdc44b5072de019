// Well-formed UTF-8: the length of the sequence that starts at a byte, for the texts that the programs pass
// on to a reader that needs valid UTF-8 (metric labels, a terminal's columns).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

// Length of the well-formed UTF-8 sequence at p (1 to 4 bytes, within left), or 0 when the bytes there are
// none: a stray continuation byte, an overlong form, a surrogate, a code point beyond U+10FFFF, or a
// sequence cut short.
inline std::size_t utf8_length(const unsigned char* p, std::size_t left) {
    if (left == 0) return 0;
    const unsigned char c = p[0];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) return 1;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3f);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10ffff)))
        return 0;
    return n;
}

}  // namespace zel
