// Sender and reflector test packets through the bounds-checked big-endian helpers of testframe.
#include "ping/probe.h"

#include <algorithm>

#include "testframe/be.h"

namespace zping {

void probe_template(std::span<std::uint8_t> pkt, std::uint16_t error_estimate) {
    std::fill(pkt.begin(), pkt.end(), std::uint8_t{0});
    tf::put_be16(pkt, tf::kSndErrEstOff, error_estimate);
}

void probe_stamp(std::span<std::uint8_t> pkt, std::uint32_t seq, tf::ntp_ts sent) {
    tf::put_be32(pkt, tf::kSndSeqOff, seq);
    tf::put_be32(pkt, tf::kSndTsSecOff, sent.sec);
    tf::put_be32(pkt, tf::kSndTsFracOff, sent.frac);
}

int parse_reply(std::span<const std::uint8_t> payload, reflected& out) {
    if (payload.size() < tf::kRefFixedLen) return kReplyTooShort;
    tf::get_be32(payload, tf::kRefSndSeqOff, out.sender_seq);
    tf::get_be32(payload, tf::kRefSndTsSecOff, out.sender_ts.sec);
    tf::get_be32(payload, tf::kRefSndTsFracOff, out.sender_ts.frac);
    tf::get_be32(payload, tf::kRefRxTsSecOff, out.receive_ts.sec);
    tf::get_be32(payload, tf::kRefRxTsFracOff, out.receive_ts.frac);
    tf::get_be32(payload, tf::kRefTsSecOff, out.send_ts.sec);
    tf::get_be32(payload, tf::kRefTsFracOff, out.send_ts.frac);
    out.sender_ttl = payload[tf::kRefSndTtlOff];
    return kReplyOk;
}

}  // namespace zping
