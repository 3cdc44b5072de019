// Strict text converters: a number is one or more decimal digits and nothing else (no sign, blank, prefix
// or trailing character) that fits its width; a MAC address is six groups of exactly two hex digits joined
// by one kind of separator, ':' or '-'. Failures return EINVAL or ERANGE and set errno.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/mac_addr.h"
#include "extlib/getoptw/getoptw.h"

namespace zel::getoptw {

namespace {

int fail(int code) {
    errno = code;
    return code;
}

int parse_decimal(const char* text, uint64_t limit, uint64_t& out) {
    if (!text || !*text) return fail(EINVAL);
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return fail(EINVAL);
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > limit) return fail(ERANGE);
    }
    out = v;
    return 0;
}

}  // namespace

}  // namespace zel::getoptw

using namespace zel::getoptw;

extern "C" int str2ulong(uint32_t* out, const char* text) {
    uint64_t v = 0;
    if (!out) return fail(EINVAL);
    if (int rc = parse_decimal(text, UINT32_MAX, v)) return rc;
    *out = static_cast<uint32_t>(v);
    return 0;
}

extern "C" int str2ushort(uint16_t* out, const char* text) {
    uint64_t v = 0;
    if (!out) return fail(EINVAL);
    if (int rc = parse_decimal(text, UINT16_MAX, v)) return rc;
    *out = static_cast<uint16_t>(v);
    return 0;
}

extern "C" int str2mac(uint8_t* mac, const char* text) {
    if (!mac || !text || !zel::parse_mac(text, std::span<uint8_t, 6>(mac, 6))) return fail(EINVAL);
    return 0;
}

extern "C" void print_mac(FILE* stream, const uint8_t* mac) {
    if (!stream || !mac) return;
    std::fputs(zel::format_mac(std::span<const uint8_t, 6>(mac, 6)).data(), stream);
}

extern "C" int opt_lookup_case(const char* text, const char* const* names) {
    if (!text || !names) return -1;
    for (int i = 0; names[i]; ++i)
        if (strcasecmp(text, names[i]) == 0) return i;
    return -1;
}
