// RFC 1071 checksum over byte spans.
#include "testframe/checksum.h"

namespace zel::tf {

std::uint32_t ones_sum(std::span<const std::uint8_t> data, std::uint32_t sum) {
    std::uint64_t s = sum;
    std::size_t i = 0;
    for (; i + 1 < data.size(); i += 2) s += (std::uint32_t{data[i]} << 8) | data[i + 1];
    if (i < data.size()) s += std::uint32_t{data[i]} << 8;
    while (s >> 32) s = (s & 0xFFFFFFFFu) + (s >> 32);
    return static_cast<std::uint32_t>(s);
}

std::uint16_t fold_checksum(std::uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFFu);
}

std::uint16_t inet_checksum(std::span<const std::uint8_t> data) { return fold_checksum(ones_sum(data)); }

}  // namespace zel::tf
