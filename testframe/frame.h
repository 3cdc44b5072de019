// Building test frame templates and stamping them at send time, plus the socket metadata mark. The template
// is built once per flow; at send time only the sequence number (and for UDP the send time) is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "testframe/layer_state.h"
#include "testframe/layout.h"
#include "testframe/ntp.h"

namespace tf {

// What a frame template is built from. A VLAN id below 0 means no such tag. IPv4 addresses are in host order.
struct frame_desc {
    int size = 64;  // S, counting the 4-byte frame check sequence
    int layer = tf::layer_code(tf::layer::l2);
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
};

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
// exceeds the buffer, or the headers and trailer of the layer do not fit.
int frame_build(const frame_desc& d, std::span<std::uint8_t, kFrameBufSize> buf, std::size_t* len,
                std::size_t* hdr_len);

// Send-time stamps. frame is exactly the L bytes handed to the socket.
void frame_stamp_l2(std::span<std::uint8_t> frame, std::uint32_t seq);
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
    return tf::is_l2(layer) ? kMarkKindL2 : tf::is_udp(layer) ? kMarkKindUdp : kMarkKindOther;
}

// The generator's mark: it counts the VLAN ids that are greater than 0.
constexpr std::uint32_t generator_mark(int layer, int svlan_id, int cvlan_id) {
    return frame_mark(mark_kind_for_layer(layer), (svlan_id > 0 ? 1 : 0) + (cvlan_id > 0 ? 1 : 0));
}

}  // namespace tf
