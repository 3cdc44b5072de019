// Frame classifier of the analyzer's receive threads.
#include "analyzer/classify.h"

#include <linux/if_packet.h>

#include "testframe/be.h"
#include "testframe/layout.h"

namespace zel::rx {

namespace {
constexpr std::size_t kUdpPayloadOff =
    zel::tf::kEthHdrLen + zel::tf::kIpUdpHdrLen;                                // 42 behind the tag offset
constexpr std::size_t kIpProtoAt = zel::tf::kEthHdrLen + zel::tf::kIpProtoOff;  // 23
constexpr std::size_t kIpTosAt = zel::tf::kEthHdrLen + zel::tf::kIpTosOff;      // 15
constexpr std::size_t kUdpSrcAt = zel::tf::kEthHdrLen + zel::tf::kIpHdrLen + zel::tf::kUdpSrcPortOff;  // 34
constexpr std::size_t kUdpDstAt = zel::tf::kEthHdrLen + zel::tf::kIpHdrLen + zel::tf::kUdpDstPortOff;  // 36
static_assert(kUdpPayloadOff == 42 && kIpProtoAt == 23 && kUdpSrcAt == 34 && kUdpDstAt == 36);

// The same behind an IPv6 header. Only a datagram whose UDP header follows the fixed header at once (next
// header 17) is a test frame: the system's senders put no extension header in front of it.
constexpr std::size_t kUdp6PayloadOff = zel::tf::kEthHdrLen + zel::tf::kIp6UdpHdrLen;                    // 62
constexpr std::size_t kIp6NextAt = zel::tf::kEthHdrLen + zel::tf::kIp6NextHdrOff;                        // 20
constexpr std::size_t kUdp6SrcAt = zel::tf::kEthHdrLen + zel::tf::kIp6HdrLen + zel::tf::kUdpSrcPortOff;  // 54
constexpr std::size_t kUdp6DstAt = zel::tf::kEthHdrLen + zel::tf::kIp6HdrLen + zel::tf::kUdpDstPortOff;  // 56
static_assert(kUdp6PayloadOff == 62 && kIp6NextAt == 20 && kUdp6SrcAt == 54 && kUdp6DstAt == 56);
}  // namespace

classified classify_frame(std::span<const std::uint8_t> b, int pkttype, removed_tag tag,
                          const classify_settings& s) {
    classified c{};
    c.what = verdict::drop;
    if (pkttype != PACKET_HOST) return c;
    const std::size_t len = b.size();
    if (len < zel::tf::kEthHdrLen) {
        c.what = verdict::small;
        return c;
    }
    std::uint16_t ethertype = 0;
    c.wire_len = static_cast<std::uint16_t>(len);
    if (tag.present) {
        c.wire_len = static_cast<std::uint16_t>(len + zel::tf::kVlanTagLen);
        std::uint16_t first = 0;
        zel::tf::get_be16(b, zel::tf::kEthTypeOff, first);
        if (first == zel::tf::kTpidCustomer) {
            c.tag_off = zel::tf::kVlanTagLen;
            // A frame of 14 to 17 bytes has no Ethertype behind the inner tag: it cannot be ours.
            if (!zel::tf::get_be16(b, zel::tf::kEthTypeOff + c.tag_off, ethertype)) return c;
        } else {
            ethertype = first;
        }
    } else {
        zel::tf::get_be16(b, zel::tf::kEthTypeOff, ethertype);
    }
    // UDP test frames come over either IP version; the thread's Ethertype is the IPv4 one.
    const bool v6 = zel::tf::is_udp(s.kind) && s.ethertype == zel::tf::kEthertypeIpv4 &&
                    ethertype == zel::tf::kEthertypeIpv6;
    if (ethertype != s.ethertype && !v6) return c;

    if (zel::tf::is_l2(s.kind)) {
        zel::tf::get_be16(b, len - zel::tf::kL2FlowIdFromEnd, c.flow_id);
        if (c.flow_id >= s.slots) {
            c.what = verdict::big_id;
            return c;
        }
        c.trailer.wire_len = c.wire_len;
        zel::tf::get_be32(b, len - zel::tf::kL2SeqFromEnd, c.trailer.seq);
        zel::tf::get_be32(b, len - zel::tf::kL2TxCounterFromEnd, c.trailer.tx_counter);
        zel::tf::get_be32(b, len - zel::tf::kL2RxCounterFromEnd, c.trailer.rx_counter);
        c.what = verdict::l2;
        return c;
    }
    if (!zel::tf::is_udp(s.kind)) return c;
    const std::size_t payload_at = v6 ? kUdp6PayloadOff : kUdpPayloadOff;
    if (v6) {
        if (len <= c.tag_off + payload_at ||
            (b[c.tag_off + zel::tf::kEthHdrLen] >> 4) != zel::tf::kIp6Version ||
            b[c.tag_off + kIp6NextAt] != zel::tf::kIpProtoUdp)
            return c;
    } else if (len <= c.tag_off + payload_at || b[c.tag_off + kIpProtoAt] != zel::tf::kIpProtoUdp) {
        return c;
    }
    std::uint16_t sport = 0, dport = 0;
    zel::tf::get_be16(b, c.tag_off + (v6 ? kUdp6SrcAt : kUdpSrcAt), sport);
    zel::tf::get_be16(b, c.tag_off + (v6 ? kUdp6DstAt : kUdpDstAt), dport);
    // A reflector swaps the ports, so the side of the base port tells a reflected frame from a direct one.
    if (dport > s.base_port) {
        c.flow_id = static_cast<std::uint16_t>(dport - s.base_port);
        c.kind = payload_kind::reflected;
    } else if (dport == s.base_port && sport > s.base_port) {
        c.flow_id = static_cast<std::uint16_t>(sport - s.base_port);
        c.kind = payload_kind::sender;
    } else {
        return c;
    }
    if (c.flow_id >= s.slots) {
        c.what = verdict::big_id;
        return c;
    }
    c.family = v6 ? 6 : 4;
    c.payload_off = c.tag_off + payload_at;
    c.payload_len = static_cast<std::uint16_t>(len - c.payload_off);
    // The class of service: IPv4's type-of-service byte, or IPv6's traffic class, which straddles the
    // version and the flow label.
    const std::size_t ip = c.tag_off + zel::tf::kEthHdrLen;
    c.tos = v6 ? static_cast<std::uint8_t>((b[ip] & 0x0f) << 4 | b[ip + 1] >> 4) : b[c.tag_off + kIpTosAt];
    c.what = verdict::udp;
    return c;
}

}  // namespace zel::rx
