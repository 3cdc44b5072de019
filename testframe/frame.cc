// Test frame templates and send-time stamps, written field by field in a fixed order so that the fields of
// small frames, which overlap, always come out the same.
#include "testframe/frame.h"

#include <algorithm>
#include <cerrno>

#include "testframe/be.h"
#include "testframe/checksum.h"

namespace zel::tf {

namespace {

// Ones' complement sum of the IPv6 pseudo header of a UDP datagram: both addresses, the UDP length and the
// next header value.
std::uint32_t udp6_pseudo_sum(std::span<const std::uint8_t> ip6, std::size_t udp_len) {
    std::uint32_t sum = ones_sum(ip6.subspan(kIp6SrcOff, 2 * kIp6AddrLen));
    sum += static_cast<std::uint32_t>(udp_len >> 16) + static_cast<std::uint32_t>(udp_len & 0xFFFF);
    return sum + kIpProtoUdp;
}

// The IPv6 and UDP headers and the payload fields of an IPv6 UDP test frame of length f.size(), the UDP
// checksum last, over the finished template.
void build_udp6(const frame_desc& d, std::span<std::uint8_t> f, std::size_t h) {
    const std::size_t l = f.size();
    std::span<std::uint8_t> ip = f.subspan(h, kIp6HdrLen);
    put_be32(ip, kIp6VerTcOff, (std::uint32_t{kIp6Version} << 28) | (std::uint32_t{d.tos} << 20));
    put_be16(ip, kIp6PayloadLenOff, static_cast<std::uint16_t>(l - h - kIp6HdrLen));
    ip[kIp6NextHdrOff] = kIpProtoUdp;
    ip[kIp6HopLimitOff] = kIp6HopLimit;
    put_bytes(ip, kIp6SrcOff, d.src_ip6);
    put_bytes(ip, kIp6DstOff, d.dst_ip6);

    std::span<std::uint8_t> udp = f.subspan(h + kIp6HdrLen);
    put_be16(udp, kUdpSrcPortOff, flow_src_port(d.base_port, d.flow_id));
    put_be16(udp, kUdpDstPortOff, d.base_port);
    put_be16(udp, kUdpLenOff, static_cast<std::uint16_t>(udp.size()));

    const std::size_t p = h + kIp6UdpHdrLen;
    put_bytes(f, p + kSndErrEstOff, kErrorEstimate);
    put_bytes(f, l - kRxTsTrailerLen, kNoTimestampMarker);
    put_be16(udp, kUdpCsumOff, udp6_checksum(ip, udp));
}

}  // namespace

bool frame_is_ipv6(std::span<const std::uint8_t> frame, std::size_t hdr_len) {
    return hdr_len < frame.size() && (frame[hdr_len] >> 4) == kIp6Version;
}

std::uint16_t udp6_checksum(std::span<const std::uint8_t> ip6, std::span<const std::uint8_t> datagram) {
    std::uint32_t sum = udp6_pseudo_sum(ip6, datagram.size());
    // The checksum field itself counts as zero: the sum skips its two bytes.
    sum = ones_sum(datagram.first(std::min(datagram.size(), kUdpCsumOff)), sum);
    if (datagram.size() > kUdpCsumOff + 2) sum = ones_sum(datagram.subspan(kUdpCsumOff + 2), sum);
    const std::uint16_t c = fold_checksum(sum);
    return c == 0 ? 0xFFFF : c;
}

std::size_t write_eth_header(std::span<std::uint8_t> frame, const std::uint8_t* dst, const std::uint8_t* src,
                             int svlan_id, int svlan_prio, int cvlan_id, int cvlan_prio,
                             std::uint16_t ethertype) {
    std::size_t h = eth_header_len(svlan_id, cvlan_id);
    if (frame.size() < h) return 0;
    put_bytes(frame, kEthDstOff, {dst, kMacLen});
    put_bytes(frame, kEthSrcOff, {src, kMacLen});
    std::size_t off = kEthTypeOff;
    if (svlan_id >= 0 && cvlan_id >= 0) {
        // Outer tag carries the customer VLAN, inner tag the service VLAN.
        put_be16(frame, off, kTpidService);
        put_be16(frame, off + 2, vlan_tci(cvlan_id, cvlan_prio));
        put_be16(frame, off + 4, kTpidCustomer);
        put_be16(frame, off + 6, vlan_tci(svlan_id, svlan_prio));
        off += 2 * kVlanTagLen;
    } else if (svlan_id >= 0 || cvlan_id >= 0) {
        bool service = svlan_id >= 0;
        put_be16(frame, off, kTpidCustomer);
        put_be16(frame, off + 2, service ? vlan_tci(svlan_id, svlan_prio) : vlan_tci(cvlan_id, cvlan_prio));
        off += kVlanTagLen;
    }
    put_be16(frame, off, ethertype);
    return h;
}

int frame_build(const frame_desc& d, std::span<std::uint8_t, kFrameBufSize> buf, std::size_t* len,
                std::size_t* hdr_len) {
    if (!zel::tf::is_l2(d.layer) && !zel::tf::is_udp(d.layer)) return EINVAL;
    if (d.size < static_cast<int>(kFcsLen) || static_cast<std::size_t>(d.size) - kFcsLen > kFrameBufSize)
        return EINVAL;
    if (zel::tf::is_udp(d.layer) && d.family != 4 && d.family != 6) return EINVAL;
    const std::size_t l = static_cast<std::size_t>(d.size) - kFcsLen;
    const std::size_t h = eth_header_len(d.svlan_id, d.cvlan_id);
    const std::size_t need =
        zel::tf::is_l2(d.layer) ? h + kL2TrailerLen : h + ip_udp_hdr_len(d.family) + kRxTsTrailerLen;
    if (l < need) return EINVAL;

    for (auto& b : buf) b = 0;
    std::span<std::uint8_t> f = std::span<std::uint8_t>(buf).first(l);
    const bool v6 = zel::tf::is_udp(d.layer) && d.family == 6;
    write_eth_header(f, d.dst_mac, d.src_mac, d.svlan_id, d.svlan_prio, d.cvlan_id, d.cvlan_prio,
                     zel::tf::is_l2(d.layer) ? d.ethertype
                     : v6                    ? kEthertypeIpv6
                                             : kEthertypeIpv4);

    if (v6) {
        build_udp6(d, f, h);
    } else if (zel::tf::is_l2(d.layer)) {
        put_be16(f, l - kL2FlowIdFromEnd, d.flow_id);
        put_bytes(f, l - kL2TxCounterFromEnd, kL2TxPlaceholder);
        put_bytes(f, l - kL2RxCounterFromEnd, kL2RxPlaceholder);
    } else {
        std::span<std::uint8_t> ip = f.subspan(h, kIpHdrLen);
        ip[kIpVerIhlOff] = kIpVerIhl;
        ip[kIpTosOff] = d.tos;
        put_be16(ip, kIpTotLenOff, static_cast<std::uint16_t>(l - h));
        ip[kIpTtlOff] = kIpTtl;
        ip[kIpProtoOff] = kIpProtoUdp;
        put_be32(ip, kIpSrcOff, d.src_ip);
        put_be32(ip, kIpDstOff, d.dst_ip);
        put_be16(ip, kIpCsumOff, inet_checksum(ip));

        std::span<std::uint8_t> udp = f.subspan(h + kIpHdrLen, kUdpHdrLen);
        put_be16(udp, kUdpSrcPortOff, flow_src_port(d.base_port, d.flow_id));
        put_be16(udp, kUdpDstPortOff, d.base_port);
        put_be16(udp, kUdpLenOff, static_cast<std::uint16_t>(l - h - kIpHdrLen));
        put_be16(udp, kUdpCsumOff, 0);

        const std::size_t p = h + kIpUdpHdrLen;
        put_bytes(f, p + kSndErrEstOff, kErrorEstimate);
        put_bytes(f, l - kRxTsTrailerLen, kNoTimestampMarker);
    }
    if (len) *len = l;
    if (hdr_len) *hdr_len = h;
    return 0;
}

void frame_stamp_l2(std::span<std::uint8_t> frame, std::uint32_t seq) {
    if (frame.size() >= kL2SeqFromEnd) put_be32(frame, frame.size() - kL2SeqFromEnd, seq);
}

void frame_stamp_udp(std::span<std::uint8_t> frame, std::size_t hdr_len, std::uint32_t seq, ntp_ts sent) {
    const bool v6 = frame_is_ipv6(frame, hdr_len);
    const std::size_t p = hdr_len + (v6 ? kIp6UdpHdrLen : kIpUdpHdrLen);
    constexpr std::size_t kStamped = kSndTsFracOff + 4;  // Sequence Number and Timestamp
    static_assert(kSndSeqOff == 0 && kSndTsSecOff == 4 && kStamped == 12);
    const std::size_t ip = hdr_len, csum_at = hdr_len + kIp6HdrLen + kUdpCsumOff;
    if (!v6 || !fits(frame.size(), p, kStamped)) {
        put_be32(frame, p + kSndSeqOff, seq);
        put_be32(frame, p + kSndTsSecOff, sent.sec);
        put_be32(frame, p + kSndTsFracOff, sent.frac);
        // A payload too short for both fields has them cut at its end: the checksum is summed afresh.
        if (v6 && fits(frame.size(), ip, kIp6UdpHdrLen))
            put_be16(frame, csum_at,
                     udp6_checksum(frame.subspan(ip, kIp6HdrLen), frame.subspan(ip + kIp6HdrLen)));
        return;
    }
    // RFC 1624: the new checksum is ~(~old checksum + ~old words + new words). The stamped words lie at even
    // offsets of the datagram (the payload follows the 8-byte UDP header), so they add as they stand.
    std::uint16_t old_csum = 0;
    get_be16(frame, csum_at, old_csum);
    const std::uint32_t old_sum = ones_sum(frame.subspan(p, kStamped));
    put_be32(frame, p + kSndSeqOff, seq);
    put_be32(frame, p + kSndTsSecOff, sent.sec);
    put_be32(frame, p + kSndTsFracOff, sent.frac);
    const std::uint32_t new_sum = ones_sum(frame.subspan(p, kStamped));
    std::uint32_t sum = static_cast<std::uint16_t>(~old_csum);
    sum += fold_checksum(old_sum);                               // ~(old words), folded
    sum += static_cast<std::uint16_t>(~fold_checksum(new_sum));  // the new words, folded
    const std::uint16_t c = fold_checksum(sum);
    put_be16(frame, csum_at, c == 0 ? 0xFFFF : c);
}

}  // namespace zel::tf
