/* Strict text converters: a number is one or more decimal digits and nothing else (no sign, blank, prefix
 * or trailing character) that fits its width; a MAC address is six groups of exactly two hex digits joined
 * by one kind of separator, ':' or '-'. Failures return EINVAL or ERANGE and set errno. */
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extlib/getoptw/getoptw.h"

namespace {

int fail(int code) {
    errno = code;
    return code;
}

int parse_decimal(const char *text, uint64_t limit, uint64_t &out) {
    if (!text || !*text) return fail(EINVAL);
    uint64_t v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return fail(EINVAL);
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > limit) return fail(ERANGE);
    }
    out = v;
    return 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" int str2ulong(uint32_t *out, const char *text) {
    uint64_t v = 0;
    if (!out) return fail(EINVAL);
    if (int rc = parse_decimal(text, UINT32_MAX, v)) return rc;
    *out = static_cast<uint32_t>(v);
    return 0;
}

extern "C" int str2ushort(uint16_t *out, const char *text) {
    uint64_t v = 0;
    if (!out) return fail(EINVAL);
    if (int rc = parse_decimal(text, UINT16_MAX, v)) return rc;
    *out = static_cast<uint16_t>(v);
    return 0;
}

extern "C" int str2mac(uint8_t *mac, const char *text) {
    if (!mac || !text || std::strlen(text) != 17) return fail(EINVAL);
    uint8_t tmp[6];
    char sep = text[2];
    if (sep != ':' && sep != '-') return fail(EINVAL);
    for (int i = 0; i < 6; ++i) {
        const char *g = text + 3 * i;
        int hi = hex_value(g[0]);
        int lo = hi < 0 ? -1 : hex_value(g[1]);
        if (lo < 0) return fail(EINVAL);
        tmp[i] = static_cast<uint8_t>(hi * 16 + lo);
        char end = g[2];
        if (i < 5 ? end != sep : end != '\0') return fail(EINVAL);
    }
    for (int i = 0; i < 6; ++i) mac[i] = tmp[i];
    return 0;
}

extern "C" void print_mac(FILE *stream, const uint8_t *mac) {
    if (!stream || !mac) return;
    std::fprintf(stream, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

extern "C" int opt_lookup_case(const char *text, const char *const *names) {
    if (!text || !names) return -1;
    for (int i = 0; names[i]; ++i)
        if (strcasecmp(text, names[i]) == 0) return i;
    return -1;
}
