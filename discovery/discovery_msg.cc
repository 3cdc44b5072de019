// Byte copies between the discovery datagram and its record, and the little-endian reply kind.
#include "discovery/discovery_msg.h"

#include <algorithm>
#include <cstring>

namespace zel::ixu {

void msg_to_bytes(const discovery_msg& msg, std::span<std::uint8_t, msg_size> out) {
    std::memcpy(out.data(), &msg, msg_size);
}

discovery_msg msg_from_bytes(std::span<const std::uint8_t> in) {
    discovery_msg msg{};
    if (!in.empty()) std::memcpy(&msg, in.data(), std::min(in.size(), msg_size));
    return msg;
}

void put_le32(std::uint8_t (&field)[4], std::uint32_t value) {
    for (int i = 0; i < 4; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_le32(const std::uint8_t (&field)[4]) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | field[i];
    return v;
}

}  // namespace zel::ixu
