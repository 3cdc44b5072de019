// The 204-byte datagram that discovery clients send and this server answers with: field offsets, the request
// fields the server reads and the reply it writes. Fields are copied byte by byte, never by casting a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel::ixu {

// Every field is a byte array, so the record has no padding and its offsets are the wire offsets.
struct discovery_msg {
    char signature[4];
    std::uint8_t reserved1[18];
    std::uint8_t code;
    std::uint8_t type;  // request: loopback type; reply: loopback state code
    char host_name[32];
    std::uint8_t mac[6];
    std::uint8_t ipv4[4];  // network byte order
    std::uint8_t reserved2[4];
    std::uint8_t reply_kind[4];  // 32-bit little-endian
    char info[130];
};

inline constexpr std::size_t msg_size = 204;
inline constexpr std::size_t off_signature = 0;
inline constexpr std::size_t off_code = 22;
inline constexpr std::size_t off_type = 23;
inline constexpr std::size_t off_host_name = 24;
inline constexpr std::size_t off_mac = 56;
inline constexpr std::size_t off_ipv4 = 62;
inline constexpr std::size_t off_reply_kind = 70;
inline constexpr std::size_t off_info = 74;
inline constexpr std::size_t host_name_len = 32;
inline constexpr std::size_t info_field_len = 130;
// A request needs the code and type bytes; anything shorter carries no request.
inline constexpr std::size_t min_request_len = off_type + 1;

static_assert(sizeof(discovery_msg) == msg_size);
static_assert(offsetof(discovery_msg, signature) == off_signature);
static_assert(offsetof(discovery_msg, code) == off_code);
static_assert(offsetof(discovery_msg, type) == off_type);
static_assert(offsetof(discovery_msg, host_name) == off_host_name);
static_assert(offsetof(discovery_msg, mac) == off_mac);
static_assert(offsetof(discovery_msg, ipv4) == off_ipv4);
static_assert(offsetof(discovery_msg, reply_kind) == off_reply_kind);
static_assert(offsetof(discovery_msg, info) == off_info);

inline constexpr std::uint8_t code_command = 0;
inline constexpr std::uint8_t code_reply = 1;
inline constexpr std::uint8_t code_discovery = 2;
inline constexpr std::uint32_t kind_discovery = 0;
inline constexpr std::uint32_t kind_command = 1;
inline constexpr char reply_signature[4] = {'R', 'V', 'X', '\0'};

// Writes the record into exactly msg_size bytes.
void msg_to_bytes(const discovery_msg& msg, std::span<std::uint8_t, msg_size> out);
// Reads a record from up to msg_size bytes; missing bytes are zero.
discovery_msg msg_from_bytes(std::span<const std::uint8_t> in);

void put_le32(std::uint8_t (&field)[4], std::uint32_t value);
std::uint32_t get_le32(const std::uint8_t (&field)[4]);

}  // namespace zel::ixu
