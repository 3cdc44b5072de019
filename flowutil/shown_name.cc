// Escaping of control characters in the flow names of the text displays.
#include "flowutil/shown_name.h"

namespace zel::flowutil {

namespace {

void put_hex(std::string& out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
}

}  // namespace

std::string shown_name(const char* name) {
    std::string out;
    if (!name) return out;
    for (const char* p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const auto next = static_cast<unsigned char>(p[1]);
        if (c < 0x20 || c == 0x7F) {
            put_hex(out, c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            put_hex(out, c);
            put_hex(out, next);
            ++p;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace zel::flowutil
