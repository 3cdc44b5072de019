// Text forms of field values in a flow file. Texts are escaped so that any byte sequence the entry holds
// reads back unchanged through inih, which strips blanks at both ends, drops inline comments after " ;"
// and cannot carry control characters: those bytes, '%', ';' and '#', and a blank at either end, are
// written as "%XX".
#pragma once

#include <cstdint>
#include <string>

namespace zel::cfg {

std::string encode_text(const char* text);
// Decodes into out (size bytes with its NUL); false for a bad escape, a NUL, or text that does not fit.
bool decode_text(const char* value, char* out, std::size_t size);
// Strict decimal with an optional '-'; false for anything else or beyond 64 bits.
bool parse_number(const char* value, std::int64_t& out);

}  // namespace zel::cfg
