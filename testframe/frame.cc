// Test frame templates and send-time stamps, written field by field in a fixed order so that the fields of
// small frames, which overlap, always come out the same.
#include "testframe/frame.h"

#include <cerrno>

#include "testframe/be.h"
#include "testframe/checksum.h"

namespace tf {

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
    if (!tf::is_l2(d.layer) && !tf::is_udp(d.layer)) return EINVAL;
    if (d.size < static_cast<int>(kFcsLen) || static_cast<std::size_t>(d.size) - kFcsLen > kFrameBufSize)
        return EINVAL;
    const std::size_t l = static_cast<std::size_t>(d.size) - kFcsLen;
    const std::size_t h = eth_header_len(d.svlan_id, d.cvlan_id);
    const std::size_t need = tf::is_l2(d.layer) ? h + kL2TrailerLen : h + kIpUdpHdrLen + kRxTsTrailerLen;
    if (l < need) return EINVAL;

    for (auto& b : buf) b = 0;
    std::span<std::uint8_t> f = std::span<std::uint8_t>(buf).first(l);
    write_eth_header(f, d.dst_mac, d.src_mac, d.svlan_id, d.svlan_prio, d.cvlan_id, d.cvlan_prio,
                     tf::is_l2(d.layer) ? d.ethertype : kEthertypeIpv4);

    if (tf::is_l2(d.layer)) {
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
    const std::size_t p = hdr_len + kIpUdpHdrLen;
    put_be32(frame, p + kSndSeqOff, seq);
    put_be32(frame, p + kSndTsSecOff, sent.sec);
    put_be32(frame, p + kSndTsFracOff, sent.frac);
}

}  // namespace tf
