// Bounds-checked big-endian readers and writers over byte spans. A field that does not lie wholly inside the
// span is neither read nor written: readers return false, writers return false and leave the span alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel::tf {

inline bool fits(std::size_t size, std::size_t off, std::size_t width) {
    return off <= size && width <= size - off;
}

inline bool get_be16(std::span<const std::uint8_t> b, std::size_t off, std::uint16_t& v) {
    if (!fits(b.size(), off, 2)) return false;
    v = static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
    return true;
}

inline bool get_be32(std::span<const std::uint8_t> b, std::size_t off, std::uint32_t& v) {
    if (!fits(b.size(), off, 4)) return false;
    v = (std::uint32_t{b[off]} << 24) | (std::uint32_t{b[off + 1]} << 16) | (std::uint32_t{b[off + 2]} << 8) |
        std::uint32_t{b[off + 3]};
    return true;
}

inline bool put_be16(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v) {
    if (!fits(b.size(), off, 2)) return false;
    b[off] = static_cast<std::uint8_t>(v >> 8);
    b[off + 1] = static_cast<std::uint8_t>(v);
    return true;
}

inline bool put_be32(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v) {
    if (!fits(b.size(), off, 4)) return false;
    b[off] = static_cast<std::uint8_t>(v >> 24);
    b[off + 1] = static_cast<std::uint8_t>(v >> 16);
    b[off + 2] = static_cast<std::uint8_t>(v >> 8);
    b[off + 3] = static_cast<std::uint8_t>(v);
    return true;
}

inline bool put_bytes(std::span<std::uint8_t> b, std::size_t off, std::span<const std::uint8_t> src) {
    if (!fits(b.size(), off, src.size())) return false;
    for (std::size_t i = 0; i < src.size(); ++i) b[off + i] = src[i];
    return true;
}

}  // namespace zel::tf
