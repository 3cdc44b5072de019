// Building test frame templates and stamping them at send time, plus the socket metadata mark. The template
// is built once per flow; at send time only the sequence number (and for UDP the send time) is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "testframe/layer_state.h"
#include "testframe/layout.h"
#include "testframe/ntp.h"

namespace zel::tf {

// What a frame template is built from. A VLAN id below 0 means no such tag. IPv4 addresses are in host order,
// IPv6 addresses in network order; family selects which of them a UDP test frame carries.
struct frame_desc {
    int size = 64;  // S, counting the 4-byte frame check sequence
    int layer = zel::tf::layer_code(zel::tf::layer::l2);
    std::uint16_t flow_id = 0;
    std::uint8_t src_mac[kMacLen] = {};
    std::uint8_t dst_mac[kMacLen] = {};
    std::uint16_t ethertype = kDefaultEthertype;  // L2 test frames only
    int svlan_id = -1;
    int svlan_prio = 0;
    int cvlan_id = -1;
    int cvlan_prio = 0;
    std::uint32_t src_ip = 0;
    std::uint32_t dst_ip = 0;
    std::uint16_t base_port = kDefaultUdpPort;
    std::uint8_t tos = 0;  // the IPv4 type-of-service byte of UDP test frames: DSCP and ECN
    int family = 4;        // 4 or 6: the IP version of UDP test frames
    std::uint8_t src_ip6[kIp6AddrLen] = {};
    std::uint8_t dst_ip6[kIp6AddrLen] = {};
};

// Length of the IP and UDP headers of a UDP test frame of the family: 28 for IPv4, 48 for IPv6.
constexpr std::size_t ip_udp_hdr_len(int family) { return family == 6 ? kIp6UdpHdrLen : kIpUdpHdrLen; }

// Whether the IP header behind an Ethernet header of hdr_len bytes is an IPv6 one (its version nibble).
bool frame_is_ipv6(std::span<const std::uint8_t> frame, std::size_t hdr_len);

// The UDP checksum of an IPv6 datagram: ip6 is the 40-byte header, datagram the UDP header and payload (its
// checksum field taken as zero). 0 comes out as 0xFFFF, since over IPv6 a zero checksum means none.
std::uint16_t udp6_checksum(std::span<const std::uint8_t> ip6, std::span<const std::uint8_t> datagram);

// Tag control information: priority in the top 3 bits, drop-eligible bit 0, 12-bit id.
constexpr std::uint16_t vlan_tci(int id, int prio) {
    return static_cast<std::uint16_t>(((static_cast<unsigned>(prio) << 13) & 0xE000u) |
                                      (static_cast<unsigned>(id) & 0x0FFFu));
}

// Ethernet header length for the tags present: 14, 18 or 22.
constexpr std::size_t eth_header_len(int svlan_id, int cvlan_id) {
    return kEthHdrLen + (svlan_id >= 0 ? kVlanTagLen : 0) + (cvlan_id >= 0 ? kVlanTagLen : 0);
}

// Writes the Ethernet header with its tags at the start of the frame; returns the header length (0 if the
// frame is too short for it).
std::size_t write_eth_header(std::span<std::uint8_t> frame, const std::uint8_t* dst, const std::uint8_t* src,
                             int svlan_id, int svlan_prio, int cvlan_id, int cvlan_prio,
                             std::uint16_t ethertype);

// Builds the template into buf (zeroed first). Stores the frame length L = S - 4 in *len and the Ethernet
// header length in *hdr_len (may be null). Returns 0, or EINVAL when the layer is neither L2 nor UDP, S - 4
// exceeds the buffer, or the headers and trailer of the layer do not fit, or the family is neither 4 nor 6.
// An IPv6 UDP test frame carries its UDP checksum, which is mandatory there; frame_stamp_udp keeps it right.
int frame_build(const frame_desc& d, std::span<std::uint8_t, kFrameBufSize> buf, std::size_t* len,
                std::size_t* hdr_len);

// Send-time stamps. frame is exactly the L bytes handed to the socket.
void frame_stamp_l2(std::span<std::uint8_t> frame, std::uint32_t seq);
// For an IPv6 frame the UDP checksum is updated for the stamped fields (the rest of the datagram never
// changes), so it costs a few additions, not a pass over the frame.
void frame_stamp_udp(std::span<std::uint8_t> frame, std::size_t hdr_len, std::uint32_t seq, ntp_ts sent);

// Source port of a flow's UDP test frames: base + flow ID modulo 65536.
constexpr std::uint16_t flow_src_port(std::uint16_t base, std::uint16_t flow_id) {
    return static_cast<std::uint16_t>(base + flow_id);
}

// Socket metadata mark: signature, kind code (5 L2, 3 UDP or reflected, 1 other) and VLAN tag count (0..2).
constexpr std::uint32_t frame_mark(int kind_code, int tag_count) {
    return kMarkSignature | ((static_cast<std::uint32_t>(kind_code) & 0x7u) << 24) |
           ((static_cast<std::uint32_t>(tag_count) & 0x3u) << 29);
}
static_assert(frame_mark(kMarkKindUdp, 0) == 0x03AABBCC && frame_mark(kMarkKindL2, 2) == 0x45AABBCC);

// Kind code for a flow record's layer value.
constexpr int mark_kind_for_layer(int layer) {
    return zel::tf::is_l2(layer) ? kMarkKindL2 : zel::tf::is_udp(layer) ? kMarkKindUdp : kMarkKindOther;
}

// The generator's mark: it counts the VLAN ids that are greater than 0.
constexpr std::uint32_t generator_mark(int layer, int svlan_id, int cvlan_id) {
    return frame_mark(mark_kind_for_layer(layer), (svlan_id > 0 ? 1 : 0) + (cvlan_id > 0 ? 1 : 0));
}

}  // namespace zel::tf
