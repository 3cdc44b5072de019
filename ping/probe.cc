// Sender and reflector test packets through the bounds-checked big-endian helpers of testframe.
#include "ping/probe.h"

#include <algorithm>

#include "testframe/be.h"

namespace zel::ping {

void probe_template(std::span<std::uint8_t> pkt, std::uint16_t error_estimate) {
    std::fill(pkt.begin(), pkt.end(), std::uint8_t{0});
    zel::tf::put_be16(pkt, zel::tf::kSndErrEstOff, error_estimate);
}

void probe_stamp(std::span<std::uint8_t> pkt, std::uint32_t seq, zel::tf::ntp_ts sent) {
    zel::tf::put_be32(pkt, zel::tf::kSndSeqOff, seq);
    zel::tf::put_be32(pkt, zel::tf::kSndTsSecOff, sent.sec);
    zel::tf::put_be32(pkt, zel::tf::kSndTsFracOff, sent.frac);
}

int parse_reply(std::span<const std::uint8_t> payload, reflected& out) {
    if (payload.size() < zel::tf::kRefFixedLen) return kReplyTooShort;
    zel::tf::get_be32(payload, zel::tf::kRefSndSeqOff, out.sender_seq);
    zel::tf::get_be32(payload, zel::tf::kRefSndTsSecOff, out.sender_ts.sec);
    zel::tf::get_be32(payload, zel::tf::kRefSndTsFracOff, out.sender_ts.frac);
    zel::tf::get_be32(payload, zel::tf::kRefRxTsSecOff, out.receive_ts.sec);
    zel::tf::get_be32(payload, zel::tf::kRefRxTsFracOff, out.receive_ts.frac);
    zel::tf::get_be32(payload, zel::tf::kRefTsSecOff, out.send_ts.sec);
    zel::tf::get_be32(payload, zel::tf::kRefTsFracOff, out.send_ts.frac);
    out.sender_ttl = payload[zel::tf::kRefSndTtlOff];
    return kReplyOk;
}

}  // namespace zel::ping
