/* Escaping, numbers and MAC addresses of the flow file format. */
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

std::string encode_text(const char *text) {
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

bool decode_text(const char *value, char *out, std::size_t size) {
    std::size_t n = 0;
    for (const char *p = value; *p; ++p) {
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

bool parse_number(const char *value, std::int64_t &out) {
    const char *p = value;
    bool neg = *p == '-';
    if (neg) ++p;
    if (!*p) return false;
    std::uint64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > (1ULL << 40)) return false; /* far beyond every field; keeps the arithmetic exact */
    }
    out = neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

bool parse_mac(const char *value, std::uint8_t *mac) {
    if (std::strlen(value) != 17) return false;
    char sep = value[2];
    if (sep != ':' && sep != '-') return false;
    for (int i = 0; i < 6; ++i) {
        const char *g = value + 3 * i;
        int hi = hex_value(g[0]);
        int lo = hi < 0 ? -1 : hex_value(g[1]);
        if (lo < 0) return false;
        if (i < 5 && g[2] != sep) return false;
        mac[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::string format_mac(const std::uint8_t *mac) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return buf;
}

}  // namespace zel::cfg
