// The Internet checksum (RFC 1071) of IPv4 and UDP headers.
#pragma once

#include <cstdint>
#include <span>

namespace zel::tf {

// One's-complement sum of 16-bit big-endian words (an odd last byte is padded with zero), not inverted.
std::uint32_t ones_sum(std::span<const std::uint8_t> data, std::uint32_t sum = 0);

// Folds a running sum to 16 bits and inverts it: the value to store in a checksum field.
std::uint16_t fold_checksum(std::uint32_t sum);

// Checksum of the bytes, computed as if the checksum field inside them were zero when it is.
std::uint16_t inet_checksum(std::span<const std::uint8_t> data);

}  // namespace zel::tf
