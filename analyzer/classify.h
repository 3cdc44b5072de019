// Classification of one received frame for a receive thread: whether it is a test frame of the thread's kind,
// which flow slot it belongs to and where its measurement fields are. Pure function of the frame bytes, the
// packet type, the VLAN tag the kernel removed and the thread's settings, so that it can be tested (and
// fuzzed) without a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "analyzer/rx_flow.h"
#include "analyzer/samples.h"
#include "common/packet_socket.h"
#include "testframe/layer_state.h"

namespace zel::rx {

struct classify_settings {
    std::uint32_t kind;       // zel::tf::layer_code() of the thread's layer
    std::uint16_t ethertype;  // expected Ethertype, host order
    std::uint16_t base_port;  // UDP only
    std::uint16_t slots;      // number of flow slots
};

// The tag the kernel moved out of the frame, as the packet socket reported it (TCI 0 included).
using removed_tag = zel::pkt::removed_tag;

enum class verdict {
    drop,    // silently: not ours
    small,   // shorter than an Ethernet header ("Small packet received")
    big_id,  // flow ID beyond the table ("Big id")
    l2,      // L2 test frame: trailer filled
    udp,     // UDP test frame: payload offset, length and kind filled
};

struct classified {
    verdict what;
    std::uint16_t flow_id;
    std::uint16_t wire_len;
    std::size_t tag_off;
    l2_trailer trailer;
    std::size_t payload_off;
    std::uint16_t payload_len;
    payload_kind kind;
    std::uint8_t tos;  // UDP: the IPv4 type-of-service byte
    int family;        // UDP: 4 or 6, the IP version the frame came over
};

// pkttype is the link-layer address record's packet type (PACKET_HOST is 0). A UDP thread (Ethertype 0x0800)
// also takes IPv6 UDP test frames, by the same port rules, into the same flows: a flow is its flow ID, not
// its IP version. An IPv6 frame whose UDP header does not follow the fixed 40-byte header at once (an
// extension header in between) is not a test frame.
classified classify_frame(std::span<const std::uint8_t> frame, int pkttype, removed_tag tag,
                          const classify_settings& s);

}  // namespace zel::rx
