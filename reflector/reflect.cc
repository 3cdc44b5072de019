// In-place reflection of one UDP test frame. Every field goes through the bounds-checked big-endian helpers
// over the frame buffer, so a wrong length can at worst spoil a reply, never touch memory beyond the buffer.
#include "reflector/reflect.h"

#include <algorithm>
#include <array>

#include "testframe/be.h"
#include "testframe/checksum.h"

namespace zel::refl {
namespace {

void swap_bytes(frame_buf buf, std::size_t a, std::size_t b, std::size_t n) {
    std::swap_ranges(buf.begin() + static_cast<std::ptrdiff_t>(a),
                     buf.begin() + static_cast<std::ptrdiff_t>(a + n),
                     buf.begin() + static_cast<std::ptrdiff_t>(b));
}

// The interface wrote a receive timestamp unless the trailer holds the marker or nothing at all.
bool holds_rx_timestamp(std::span<const std::uint8_t> trailer) {
    constexpr std::array<std::uint8_t, zel::tf::kRxTsTrailerLen> zeros{};
    return !std::equal(trailer.begin(), trailer.end(), zel::tf::kNoTimestampMarker.begin()) &&
           !std::equal(trailer.begin(), trailer.end(), zeros.begin());
}

// Ones' complement sum over the UDP pseudo header and the whole datagram.
std::uint32_t udp_sum(std::span<const std::uint8_t> ip_hdr, std::span<const std::uint8_t> datagram) {
    std::uint32_t sum = zel::tf::ones_sum(ip_hdr.subspan(zel::tf::kIpSrcOff, 8));
    sum += zel::tf::kIpProtoUdp;
    sum += static_cast<std::uint32_t>(datagram.size());
    return zel::tf::ones_sum(datagram, sum);
}

void put_ntp(std::span<std::uint8_t> reply, std::size_t sec_off, std::size_t frac_off, zel::tf::ntp_ts t) {
    zel::tf::put_be32(reply, sec_off, t.sec);
    zel::tf::put_be32(reply, frac_off, t.frac);
}

// A unicast station address: neither a group address (broadcast, multicast) nor the all-zero one.
bool unicast_mac(std::span<const std::uint8_t> frame) {
    const auto mac = frame.subspan(zel::tf::kEthSrcOff, zel::tf::kMacLen);
    return (mac[0] & 0x01) == 0 && std::any_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b != 0; });
}

// The request checks over a frame whose tags are restored, v tag bytes in front of its Ethertype; the IPv4
// header's length in *ip_hdr_len when it may be answered.
bool answerable(std::span<const std::uint8_t> frame, std::size_t v, std::uint16_t port, const own_addrs& own,
                std::size_t& ip_hdr_len) {
    const std::size_t ip = kIpOff + v;
    std::uint16_t ethertype = 0, frag = 0, sport = 0, dport = 0;
    if (frame.size() < kMinFrameLen + v || !zel::tf::get_be16(frame, zel::tf::kEthTypeOff + v, ethertype) ||
        ethertype != zel::tf::kEthertypeIpv4)
        return false;
    const std::uint8_t ver_ihl = frame[ip + zel::tf::kIpVerIhlOff];
    const std::size_t hl = 4u * (ver_ihl & 0x0Fu);
    // Fragments: more to come (0x2000) or an offset; the don't-fragment bit (0x4000) is no matter.
    if ((ver_ihl >> 4) != 4 || hl < zel::tf::kIpHdrLen ||
        frame.size() < kMinFrameLen + v + hl - zel::tf::kIpHdrLen ||
        !zel::tf::get_be16(frame, ip + zel::tf::kIpFragOff, frag) || (frag & 0x3FFF) != 0 ||
        frame[ip + zel::tf::kIpProtoOff] != zel::tf::kIpProtoUdp)
        return false;
    const std::size_t udp = ip + hl;
    if (!zel::tf::get_be16(frame, udp + zel::tf::kUdpDstPortOff, dport) || dport != port ||
        !zel::tf::get_be16(frame, udp + zel::tf::kUdpSrcPortOff, sport) || sport == port ||
        !unicast_mac(frame))
        return false;
    std::uint32_t src = 0, dst = 0;
    if (!zel::tf::get_be32(frame, ip + zel::tf::kIpSrcOff, src) ||
        !zel::tf::get_be32(frame, ip + zel::tf::kIpDstOff, dst) || !addresses_answerable(own, src, dst))
        return false;
    ip_hdr_len = hl;
    return true;
}

// The IPv6 request checks: version 6, UDP at once behind the fixed header, the ports, a unicast source MAC
// and the addresses.
bool answerable6(std::span<const std::uint8_t> frame, std::size_t v, std::uint16_t port,
                 const own_addrs& own) {
    const std::size_t ip = kIpOff + v, udp = ip + zel::tf::kIp6HdrLen;
    std::uint16_t ethertype = 0, sport = 0, dport = 0;
    if (frame.size() < kMinFrameLen6 + v || !zel::tf::get_be16(frame, zel::tf::kEthTypeOff + v, ethertype) ||
        ethertype != zel::tf::kEthertypeIpv6 || (frame[ip] >> 4) != zel::tf::kIp6Version ||
        frame[ip + zel::tf::kIp6NextHdrOff] != zel::tf::kIpProtoUdp)
        return false;
    if (!zel::tf::get_be16(frame, udp + zel::tf::kUdpDstPortOff, dport) || dport != port ||
        !zel::tf::get_be16(frame, udp + zel::tf::kUdpSrcPortOff, sport) || sport == port ||
        !unicast_mac(frame))
        return false;
    ip6_addr src{}, dst{};
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(ip + zel::tf::kIp6SrcOff), src.size(),
                src.begin());
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(ip + zel::tf::kIp6DstOff), dst.size(),
                dst.begin());
    return addresses_answerable6(own, src, dst);
}

// Ones' complement sum over the IPv6 pseudo header and the whole datagram.
std::uint32_t udp6_sum(std::span<const std::uint8_t> ip6, std::span<const std::uint8_t> datagram) {
    std::uint32_t sum = zel::tf::ones_sum(ip6.subspan(zel::tf::kIp6SrcOff, 2 * zel::tf::kIp6AddrLen));
    sum += zel::tf::kIpProtoUdp;
    sum += static_cast<std::uint32_t>(datagram.size() >> 16) +
           static_cast<std::uint32_t>(datagram.size() & 0xFFFF);
    return zel::tf::ones_sum(datagram, sum);
}

}  // namespace

int reflect_accept(frame_buf buf, std::size_t len, std::uint16_t removed_tci, std::uint16_t port,
                   const own_addrs& own, rx_frame& out) {
    if (len > buf.size() || len < kMinFrameLen) return kNotForUs;
    int tags = 0;
    if (removed_tci != 0) {
        if (len > buf.size() - zel::tf::kVlanTagLen) return kNoRoom;
        std::uint16_t first = 0;
        zel::tf::get_be16(buf, zel::tf::kEthTypeOff, first);
        const bool inner_left = first == zel::tf::kTpidCustomer;
        std::copy_backward(buf.begin() + zel::tf::kEthTypeOff, buf.begin() + static_cast<std::ptrdiff_t>(len),
                           buf.begin() + static_cast<std::ptrdiff_t>(len + zel::tf::kVlanTagLen));
        zel::tf::put_be16(buf, zel::tf::kEthTypeOff,
                          inner_left ? zel::tf::kTpidService : zel::tf::kTpidCustomer);
        zel::tf::put_be16(buf, zel::tf::kEthTypeOff + 2, removed_tci);
        len += zel::tf::kVlanTagLen;
        tags = inner_left ? 2 : 1;
    }
    const std::size_t v = zel::tf::kVlanTagLen * static_cast<std::size_t>(tags);
    std::uint16_t ethertype = 0;
    zel::tf::get_be16(buf.first(len), zel::tf::kEthTypeOff + v, ethertype);
    if (ethertype == zel::tf::kEthertypeIpv6) {
        if (!answerable6(buf.first(len), v, port, own)) return kNotForUs;
        const std::size_t ip = kIpOff + v, udp = ip + zel::tf::kIp6HdrLen;
        swap_bytes(buf, zel::tf::kEthDstOff, zel::tf::kEthSrcOff, zel::tf::kMacLen);
        swap_bytes(buf, ip + zel::tf::kIp6SrcOff, ip + zel::tf::kIp6DstOff, zel::tf::kIp6AddrLen);
        swap_bytes(buf, udp + zel::tf::kUdpSrcPortOff, udp + zel::tf::kUdpDstPortOff, 2);
        out.len = len;
        out.tag_count = tags;
        out.ip_hdr_len = zel::tf::kIp6HdrLen;
        out.family = 6;
        return kReflect;
    }
    std::size_t hl = 0;
    if (!answerable(buf.first(len), v, port, own, hl)) return kNotForUs;

    const std::size_t ip = kIpOff + v, udp = ip + hl;
    swap_bytes(buf, zel::tf::kEthDstOff, zel::tf::kEthSrcOff, zel::tf::kMacLen);
    swap_bytes(buf, ip + zel::tf::kIpSrcOff, ip + zel::tf::kIpDstOff, 4);
    swap_bytes(buf, udp + zel::tf::kUdpSrcPortOff, udp + zel::tf::kUdpDstPortOff, 2);
    out.len = len;
    out.tag_count = tags;
    out.ip_hdr_len = hl;
    out.family = 4;
    return kReflect;
}

std::size_t reflect_rewrite(frame_buf buf, const rx_frame& f, zel::tf::ntp_ts now) {
    return reflect_rewrite(buf, f, now, now);
}

std::size_t reflect_rewrite(frame_buf buf, const rx_frame& f, zel::tf::ntp_ts received_at,
                            zel::tf::ntp_ts now) {
    pending_reply r;
    if (reflect_prepare(buf, f, received_at, r) == 0) return 0;
    reflect_stamp(buf, r, now);
    return r.len;
}

std::size_t reflect_prepare(frame_buf buf, const rx_frame& f, zel::tf::ntp_ts received_at,
                            pending_reply& out) {
    out = pending_reply{};
    if (f.tag_count < 0 || f.tag_count > 2) return 0;
    if (f.family != 4 && f.family != 6) return 0;
    if (f.family == 6 && f.ip_hdr_len != zel::tf::kIp6HdrLen) return 0;
    if (f.ip_hdr_len < zel::tf::kIpHdrLen || f.ip_hdr_len > kIpHdrMax || f.ip_hdr_len % 4 != 0) return 0;
    const std::size_t v = zel::tf::kVlanTagLen * static_cast<std::size_t>(f.tag_count);
    const std::size_t options = f.ip_hdr_len - zel::tf::kIpHdrLen;
    if (f.len < kMinFrameLen + v + options || f.len > buf.size()) return 0;
    const std::size_t ip = kIpOff + v, udp = ip + f.ip_hdr_len, p = udp + zel::tf::kUdpHdrLen;
    const std::span<const std::uint8_t> received = buf.first(f.len);

    // Everything taken from the received frame is read before the first byte of the reply is written.
    std::uint32_t seq = 0;
    zel::tf::ntp_ts sent{};
    std::uint16_t sent_err = 0, rx_csum = 0;
    zel::tf::get_be32(received, p + zel::tf::kSndSeqOff, seq);
    zel::tf::get_be32(received, p + zel::tf::kSndTsSecOff, sent.sec);
    zel::tf::get_be32(received, p + zel::tf::kSndTsFracOff, sent.frac);
    zel::tf::get_be16(received, p + zel::tf::kSndErrEstOff, sent_err);
    zel::tf::get_be16(received, udp + zel::tf::kUdpCsumOff, rx_csum);
    // The interface wrote a receive timestamp unless the trailer holds the marker or nothing at all.
    const std::size_t t = received.size() - zel::tf::kRxTsTrailerLen;
    if (holds_rx_timestamp(received.subspan(t))) {
        out.trailer_time = true;
        zel::tf::get_be32(received, received.size() - zel::tf::kRxTsSecFromEnd, out.trailer_rx.sec);
        zel::tf::get_be32(received, received.size() - zel::tf::kRxTsFracFromEnd, out.trailer_rx.frac);
    }

    const std::size_t payload_len = received.size() - p;
    const std::size_t reply_len =
        payload_len <= kShortPayloadMax ? p + zel::tf::kRefMinPayload : received.size();
    const std::span<std::uint8_t> reply = buf.first(reply_len);

    zel::tf::put_be32(reply, p + zel::tf::kRefSeqOff, seq);
    put_ntp(reply, p + zel::tf::kRefTsSecOff, p + zel::tf::kRefTsFracOff, {0, 0});
    zel::tf::put_bytes(reply, p + zel::tf::kRefErrEstOff, zel::tf::kErrorEstimate);
    zel::tf::put_be16(reply, p + zel::tf::kRefMbz1Off, 0);
    put_ntp(reply, p + zel::tf::kRefRxTsSecOff, p + zel::tf::kRefRxTsFracOff, {0, 0});
    zel::tf::put_be32(reply, p + zel::tf::kRefSndSeqOff, seq);
    put_ntp(reply, p + zel::tf::kRefSndTsSecOff, p + zel::tf::kRefSndTsFracOff, sent);
    zel::tf::put_be16(reply, p + zel::tf::kRefSndErrEstOff, sent_err);
    zel::tf::put_be16(reply, p + zel::tf::kRefMbz2Off, 0);
    reply[p + zel::tf::kRefSndTtlOff] = zel::tf::kRefSenderTtl;
    zel::tf::put_bytes(reply, reply_len - zel::tf::kRxTsTrailerLen, zel::tf::kNoTimestampMarker);

    if (f.family == 6) {
        // The headers announce what the reply carries; the checksum is IPv6's duty, a zero one none at all.
        zel::tf::put_be16(reply, ip + zel::tf::kIp6PayloadLenOff,
                          static_cast<std::uint16_t>(reply_len - udp));
        reply[ip + zel::tf::kIp6HopLimitOff] = zel::tf::kIp6HopLimit;
        zel::tf::put_be16(reply, udp + zel::tf::kUdpLenOff, static_cast<std::uint16_t>(reply_len - udp));
        zel::tf::put_be16(reply, udp + zel::tf::kUdpCsumOff, 0);
        out.checksum = true;
        out.sum = udp6_sum(reply.subspan(ip, zel::tf::kIp6HdrLen), reply.subspan(udp));
        out.len = reply_len;
        out.payload = p;
        out.udp = udp;
        out.received_at = received_at;
        return reply_len;
    }
    // The headers announce what the reply really carries, so that an ordinary UDP stack takes it whole.
    zel::tf::put_be16(reply, ip + zel::tf::kIpTotLenOff, static_cast<std::uint16_t>(reply_len - ip));
    zel::tf::put_be16(reply, udp + zel::tf::kUdpLenOff, static_cast<std::uint16_t>(reply_len - udp));
    zel::tf::put_be16(reply, ip + zel::tf::kIpCsumOff, 0);
    zel::tf::put_be16(reply, ip + zel::tf::kIpCsumOff,
                      zel::tf::inet_checksum(reply.subspan(ip, f.ip_hdr_len)));
    // A zero checksum stays zero: the system's own frames carry none, as an interface may rewrite their
    // trailer. The sum leaves out both times, still zero here; reflect_stamp adds them.
    out.checksum = rx_csum != 0;
    if (out.checksum) {
        zel::tf::put_be16(reply, udp + zel::tf::kUdpCsumOff, 0);
        out.sum = udp_sum(reply.subspan(ip, f.ip_hdr_len), reply.subspan(udp));
    }
    out.len = reply_len;
    out.payload = p;
    out.udp = udp;
    out.received_at = received_at;
    return reply_len;
}

static_assert(kUdpOff % 2 == 0 && kPayloadOff % 2 == 0 && zel::tf::kVlanTagLen % 2 == 0 &&
              zel::tf::kRefTsSecOff % 2 == 0 && zel::tf::kRefRxTsSecOff % 2 == 0 &&
              zel::tf::kRefTsFracOff == zel::tf::kRefTsSecOff + 4 &&
              zel::tf::kRefRxTsFracOff == zel::tf::kRefRxTsSecOff + 4);

void reflect_stamp(frame_buf buf, const pending_reply& r, zel::tf::ntp_ts now) {
    if (r.len == 0 || r.len > buf.size()) return;
    const std::span<std::uint8_t> reply = buf.first(r.len);
    const std::size_t p = r.payload;
    const std::uint32_t behind = now.sec - r.trailer_rx.sec;  // wraps with the NTP era
    const zel::tf::ntp_ts rx = r.trailer_time && behind <= 1 ? r.trailer_rx : r.received_at;
    put_ntp(reply, p + zel::tf::kRefTsSecOff, p + zel::tf::kRefTsFracOff, now);
    put_ntp(reply, p + zel::tf::kRefRxTsSecOff, p + zel::tf::kRefRxTsFracOff, rx);
    if (!r.checksum) return;
    // Both times sit at even offsets of the datagram, so their words add to the sum as they stand.
    std::uint32_t sum = zel::tf::ones_sum(reply.subspan(p + zel::tf::kRefTsSecOff, 8), r.sum);
    sum = zel::tf::ones_sum(reply.subspan(p + zel::tf::kRefRxTsSecOff, 8), sum);
    const std::uint16_t c = zel::tf::fold_checksum(sum);
    // 0 is sent as 0xFFFF, since 0 means none.
    zel::tf::put_be16(reply, r.udp + zel::tf::kUdpCsumOff, c == 0 ? 0xFFFF : c);
}

}  // namespace zel::refl
