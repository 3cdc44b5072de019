// Escaping and numbers of the flow file format.
#include "extlib/zelcfg/codec.h"

#include <cstdio>
#include <cstring>

namespace zel::cfg {

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string encode_text(const char* text) {
    std::string out;
    std::size_t len = std::strlen(text);
    for (std::size_t i = 0; i < len; ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        bool edge_blank = b == ' ' && (i == 0 || i + 1 == len);
        if (b < 0x20 || b == 0x7f || b == '%' || b == ';' || b == '#' || edge_blank) {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", b);
            out += esc;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

bool decode_text(const char* value, char* out, std::size_t size) {
    std::size_t n = 0;
    for (const char* p = value; *p; ++p) {
        char c = *p;
        if (c == '%') {
            int hi = hex_value(p[1]);
            int lo = hi < 0 ? -1 : hex_value(p[2]);
            if (lo < 0) return false;
            c = static_cast<char>(hi * 16 + lo);
            if (c == '\0') return false;
            p += 2;
        }
        if (n + 1 >= size) return false;
        out[n++] = c;
    }
    std::memset(out + n, 0, size - n);
    return true;
}

bool parse_number(const char* value, std::int64_t& out) {
    const char* p = value;
    bool neg = *p == '-';
    if (neg) ++p;
    if (!*p) return false;
    std::uint64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > (1ULL << 40)) return false;  // far beyond every field; keeps the arithmetic exact
    }
    out = neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

}  // namespace zel::cfg
