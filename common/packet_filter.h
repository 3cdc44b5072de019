// Classic BPF programs that the kernel runs on every frame before it reaches a receiver's packet socket, so
// that the receivers only get the frames they may act on. Each program is a superset of what its receiver
// accepts: the receiver still checks every frame itself, the filter only spares it the rest of the traffic.
// Frames addressed to another host, broadcast, multicast and the host's own outgoing frames never pass.
#pragma once

#include <linux/filter.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zel::pkt {

struct filter_program {
    std::array<sock_filter, 64> ins{};
    std::size_t len = 0;
    std::span<const sock_filter> view() const { return {ins.data(), len}; }
};

// Analyzer, L2 test frames: frames with the Ethertype, behind a removed tag or behind a removed tag and a
// second tag still in the data (0x8100), and every frame shorter than an Ethernet header.
filter_program l2_filter(std::uint16_t ethertype);

// Analyzer, UDP test frames: IPv4 UDP frames, and IPv6 frames whose next header is UDP, longer than the
// headers, untagged or behind a removed tag (and an inner 0x8100 tag), to a destination port above base_port,
// or to base_port from a source port above it; and every frame shorter than an Ethernet header.
filter_program udp_filter(std::uint16_t base_port);

// Reflector: IPv4 frames long enough to answer, carrying UDP to port (behind the header's options) from any
// other port, and IPv6 frames (version 6) long enough to answer whose next header is UDP, with the same ports
// (the tag positions as above).
filter_program reflector_filter(std::uint16_t port);

}  // namespace zel::pkt
