// An independent reading of STAMP packets for the tests, written from the protocol's text alone and sharing
// no offset or constant with the programs: the unauthenticated session-reflector packet (44 bytes: sequence
// number, timestamp, error estimate, SSID, receive timestamp, the sender's sequence number, timestamp and
// error estimate, 2 zero bytes, the sender's TTL, 3 zero bytes) and the TLVs behind it (flags U, M and I in
// the top three bits of the first byte, type, 16-bit length of the value), with the values of the TLVs this
// system fills decoded field by field. Also the one Ethernet/IPv4/UDP frame reader the decoder needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zel::test {

inline std::uint32_t rd32(std::span<const std::uint8_t> b, std::size_t o) {
    return (std::uint32_t{b[o]} << 24) | (std::uint32_t{b[o + 1]} << 16) | (std::uint32_t{b[o + 2]} << 8) |
           b[o + 3];
}
inline std::uint16_t rd16(std::span<const std::uint8_t> b, std::size_t o) {
    return static_cast<std::uint16_t>((b[o] << 8) | b[o + 1]);
}
inline std::uint64_t rd64(std::span<const std::uint8_t> b, std::size_t o) {
    return (std::uint64_t{rd32(b, o)} << 32) | rd32(b, o + 4);
}

struct tlv {
    bool u = false, m = false, i = false;
    std::uint8_t reserved_flags = 0;  // the five low bits of the flags byte
    std::uint8_t type = 0;
    std::uint16_t length = 0;
    std::vector<std::uint8_t> value;
};

struct reflector_packet {
    std::uint32_t seq = 0;
    std::uint64_t timestamp = 0;
    std::uint16_t error_estimate = 0;
    std::uint16_t ssid = 0;
    std::uint64_t receive_timestamp = 0;
    std::uint32_t sender_seq = 0;
    std::uint64_t sender_timestamp = 0;
    std::uint16_t sender_error_estimate = 0;
    std::uint16_t mbz_a = 0;
    std::uint8_t sender_ttl = 0;
    std::uint32_t mbz_b = 0;  // three bytes
    std::vector<tlv> tlvs;
    std::size_t trailing = 0;  // bytes after the last whole TLV
};

// Decodes a UDP payload; nothing when it is shorter than the 44-byte base packet.
inline std::optional<reflector_packet> decode_reflector(std::span<const std::uint8_t> p) {
    if (p.size() < 44) return std::nullopt;
    reflector_packet r;
    r.seq = rd32(p, 0);
    r.timestamp = rd64(p, 4);
    r.error_estimate = rd16(p, 12);
    r.ssid = rd16(p, 14);
    r.receive_timestamp = rd64(p, 16);
    r.sender_seq = rd32(p, 24);
    r.sender_timestamp = rd64(p, 28);
    r.sender_error_estimate = rd16(p, 36);
    r.mbz_a = rd16(p, 38);
    r.sender_ttl = p[40];
    r.mbz_b = (std::uint32_t{p[41]} << 16) | (std::uint32_t{p[42]} << 8) | p[43];
    std::size_t at = 44;
    while (p.size() - at >= 4) {
        tlv t;
        t.u = (p[at] & 0x80) != 0;
        t.m = (p[at] & 0x40) != 0;
        t.i = (p[at] & 0x20) != 0;
        t.reserved_flags = p[at] & 0x1F;
        t.type = p[at + 1];
        t.length = rd16(p, at + 2);
        const std::size_t room = p.size() - at - 4;
        const std::size_t n = t.length <= room ? t.length : room;
        t.value.assign(p.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       p.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
        r.tlvs.push_back(t);
        if (t.length > room) return r;
        at += 4 + t.length;
    }
    r.trailing = p.size() - at;
    return r;
}

// The values of the TLVs this system fills.
struct timestamp_info {
    std::uint8_t sync_in, method_in, sync_out, method_out;
};
inline timestamp_info timestamp_info_of(const tlv& t) {
    return {t.value.at(0), t.value.at(1), t.value.at(2), t.value.at(3)};
}
struct class_of_service {
    int dscp1, dscp2, ecn, rp;
    std::uint16_t reserved;
};
inline class_of_service class_of_service_of(const tlv& t) {
    const std::uint8_t a = t.value.at(0), b = t.value.at(1);
    return {a >> 2, ((a & 3) << 4) | (b >> 4), (b >> 2) & 3, b & 3, rd16(t.value, 2)};
}
struct direct_measurement {
    std::uint32_t sender_tx, reflector_rx, reflector_tx;
};
inline direct_measurement direct_measurement_of(const tlv& t) {
    return {rd32(t.value, 0), rd32(t.value, 4), rd32(t.value, 8)};
}
struct follow_up {
    std::uint32_t seq;
    std::uint64_t timestamp;
    std::uint8_t mode;
    std::uint32_t reserved;  // three bytes
};
inline follow_up follow_up_of(const tlv& t) {
    return {rd32(t.value, 0), rd64(t.value, 4), t.value.at(12),
            (std::uint32_t{t.value.at(13)} << 16) | (std::uint32_t{t.value.at(14)} << 8) | t.value.at(15)};
}

// The parts of an untagged or tagged Ethernet frame carrying IPv4 UDP.
struct udp_frame {
    std::uint8_t tos = 0, ttl = 0;
    std::uint16_t ip_total = 0, udp_len = 0, udp_csum = 0;
    std::uint32_t src = 0, dst = 0;
    std::uint16_t sport = 0, dport = 0;
    bool ip_csum_ok = false, udp_csum_ok = false;
    std::span<const std::uint8_t> payload;
};
inline std::optional<udp_frame> decode_udp_frame(std::span<const std::uint8_t> f) {
    std::size_t ip = 14;
    while (f.size() >= ip && (rd16(f, ip - 2) == 0x8100 || rd16(f, ip - 2) == 0x88A8)) ip += 4;
    if (f.size() < ip + 28 || rd16(f, ip - 2) != 0x0800 || (f[ip] >> 4) != 4 || f[ip + 9] != 17)
        return std::nullopt;
    const std::size_t hl = 4u * (f[ip] & 0xF), udp = ip + hl;
    udp_frame u;
    u.tos = f[ip + 1];
    u.ttl = f[ip + 8];
    u.ip_total = rd16(f, ip + 2);
    u.src = rd32(f, ip + 12);
    u.dst = rd32(f, ip + 16);
    u.sport = rd16(f, udp);
    u.dport = rd16(f, udp + 2);
    u.udp_len = rd16(f, udp + 4);
    u.udp_csum = rd16(f, udp + 6);
    auto fold = [](std::uint32_t s) {
        while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
        return s;
    };
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < hl; i += 2) s += rd16(f, ip + i);
    u.ip_csum_ok = fold(s) == 0xFFFF;
    const std::size_t end = udp + u.udp_len;
    if (end > f.size() || u.udp_len < 8) return std::nullopt;
    s = (u.src >> 16) + (u.src & 0xFFFF) + (u.dst >> 16) + (u.dst & 0xFFFF) + 17 + u.udp_len;
    for (std::size_t i = udp; i + 1 < end; i += 2) s += rd16(f, i);
    if ((end - udp) % 2 != 0) s += std::uint32_t{f[end - 1]} << 8;
    u.udp_csum_ok = u.udp_csum == 0 || fold(s) == 0xFFFF;
    u.payload = f.subspan(udp + 8, u.udp_len - 8);
    return u;
}

}  // namespace zel::test
