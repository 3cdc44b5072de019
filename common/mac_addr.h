// MAC addresses as text: the one parser and the one formatter of the tree. Header-only, so that the outside
// libraries under extlib/ (which link nothing of the programs) and the programs share the same definition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zel {

// "aa:bb:cc:dd:ee:ff" and its NUL.
constexpr std::size_t kMacTextSize = 18;

// The text forms a caller accepts; each caller keeps the one it always took.
enum class mac_syntax : std::uint8_t {
    // Six groups of exactly two hex digits in either case, all joined by ':' or all by '-', nothing before
    // or after ("02:ab:CD:ef:00:9f", "02-ab-cd-ef-00-9f"): flow files and command lines.
    strict,
    // Six groups joined by ':' and nothing after, each group read as scanf's "%2x" reads it: blanks before
    // it, then at most two characters of an optional sign, a leading "0x" and hex digits ("2:ab:c:0:1:ff",
    // " 02: ab:cd:ef:00:9f"): the kernel's neighbour table and the test tools' options.
    scanf_pairs,
    // As scanf_pairs, but a group as "%x" reads it (any number of digits, the low byte kept; beyond 64 bits
    // it is 0xff) and anything may follow the sixth group: the benchmark sender's option.
    scanf_loose,
};

namespace mac_detail {

constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One group of the strict form at text[at]: two hex digits.
constexpr bool strict_group(std::string_view text, std::size_t at, std::uint8_t& out) {
    const int hi = hex_digit(text[at]);
    const int lo = hi < 0 ? -1 : hex_digit(text[at + 1]);
    if (lo < 0) return false;
    out = static_cast<std::uint8_t>(hi * 16 + lo);
    return true;
}

// One group as scanf's %x reads it within width characters (0: no limit), from text[at] on; at moves past
// what was read. The value is what strtoul gives for the characters read, cut to its low byte.
constexpr bool scanf_group(std::string_view text, std::size_t& at, std::size_t width, std::uint8_t& out) {
    while (at < text.size() && is_space(text[at])) ++at;
    std::size_t left = width ? width : text.size() + 1;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
        --left;
    }
    bool any = false, overflow = false;
    std::uint64_t v = 0;
    if (left && at < text.size() && text[at] == '0') {
        ++at;
        --left;
        any = true;
        if (left && at < text.size() && (text[at] == 'x' || text[at] == 'X')) {
            ++at;
            --left;
        }
    }
    for (; left && at < text.size() && hex_digit(text[at]) >= 0; ++at, --left) {
        if (v >> 60) overflow = true;
        v = v << 4 | static_cast<std::uint64_t>(hex_digit(text[at]));
        any = true;
    }
    if (!any) return false;
    const std::uint64_t u = overflow ? ~std::uint64_t{0} : negative ? 0 - v : v;
    out = static_cast<std::uint8_t>(u & 0xff);
    return true;
}

}  // namespace mac_detail

// True with the address in mac when text has the form; mac stays as it was otherwise.
constexpr bool parse_mac(std::string_view text, std::span<std::uint8_t, 6> mac,
                         mac_syntax form = mac_syntax::strict) {
    std::array<std::uint8_t, 6> got{};
    if (form == mac_syntax::strict) {
        if (text.size() != kMacTextSize - 1) return false;
        const char sep = text[2];
        if (sep != ':' && sep != '-') return false;
        for (std::size_t i = 0; i < 6; ++i) {
            if (!mac_detail::strict_group(text, 3 * i, got[i])) return false;
            if (i < 5 && text[3 * i + 2] != sep) return false;
        }
    } else {
        const std::size_t width = form == mac_syntax::scanf_pairs ? 2 : 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            if (i > 0 && (at >= text.size() || text[at++] != ':')) return false;
            if (!mac_detail::scanf_group(text, at, width, got[i])) return false;
        }
        if (form == mac_syntax::scanf_pairs && at != text.size()) return false;
    }
    for (std::size_t i = 0; i < 6; ++i) mac[i] = got[i];
    return true;
}

// "aa:bb:cc:dd:ee:ff": lower case, ':' between the groups, NUL-terminated.
constexpr std::array<char, kMacTextSize> format_mac(std::span<const std::uint8_t, 6> mac) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, kMacTextSize> text{};
    for (std::size_t i = 0; i < 6; ++i) {
        text[3 * i] = kDigits[mac[i] >> 4];
        text[3 * i + 1] = kDigits[mac[i] & 15];
        text[3 * i + 2] = i < 5 ? ':' : '\0';
    }
    return text;
}

}  // namespace zel
