// Writing a parameter text into a fixed-size text field of a flow entry, as both families do it.
#pragma once

#include <cstring>
#include <span>

namespace zel::flowutil {

// Copies src into field, cut to leave room for the terminator. The rest of the field is zeroed, so no byte
// of an older, longer value stays behind it.
inline void copy_text(std::span<char> field, const char* src) {
    std::strncpy(field.data(), src, field.size() - 1);
    field.back() = '\0';
}

}  // namespace zel::flowutil
