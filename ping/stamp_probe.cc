// STAMP probes and replies through the bounds-checked big-endian helpers of testframe.
#include "ping/stamp_probe.h"

#include <algorithm>

#include "testframe/be.h"

namespace zel::ping {
namespace {

namespace st = zel::tf::stamp;

// Writes a TLV header at at; returns the position behind its value. The U flag goes out set: a reflector
// that fills the TLV clears it, and one that only copies the bytes back leaves it, so that its copy is not
// taken for an answer.
std::size_t put_tlv(std::span<std::uint8_t> pkt, std::size_t at, std::uint8_t type, std::size_t len) {
    pkt[at + st::kTlvFlagsOff] = st::kFlagU;
    pkt[at + st::kTlvTypeOff] = type;
    zel::tf::put_be16(pkt, at + st::kTlvLenOff, static_cast<std::uint16_t>(len));
    return at + st::kTlvHdrLen + len;
}

// Where the Direct Measurement TLV's value starts (after the Timestamp Information and Class of Service).
constexpr std::size_t kDmValueOff =
    st::kBaseLen + 2 * st::kTlvHdrLen + st::kTimestampInfoLen + st::kClassOfServiceLen + st::kTlvHdrLen;

}  // namespace

void stamp_probe_template(std::span<std::uint8_t> pkt, const stamp_request& r) {
    std::fill(pkt.begin(), pkt.end(), std::uint8_t{0});
    if (!stamp_size_ok(pkt.size())) return;
    zel::tf::put_be16(pkt, st::kSndErrEstOff, r.error_estimate);
    zel::tf::put_be16(pkt, st::kSndSsidOff, r.ssid);
    std::size_t at = put_tlv(pkt, st::kBaseLen, st::kTlvTimestampInfo, st::kTimestampInfoLen);
    const std::size_t cos = at + st::kTlvHdrLen;
    at = put_tlv(pkt, at, st::kTlvClassOfService, st::kClassOfServiceLen);
    zel::tf::put_be16(pkt, cos, st::cos_word(r.dscp, 0, 0, 0));
    at = put_tlv(pkt, at, st::kTlvDirectMeasurement, st::kDirectMeasurementLen);
    at = put_tlv(pkt, at, st::kTlvFollowUp, st::kFollowUpLen);
    if (pkt.size() > at) put_tlv(pkt, at, st::kTlvExtraPadding, pkt.size() - at - st::kTlvHdrLen);
}

void stamp_probe_stamp(std::span<std::uint8_t> pkt, std::uint32_t seq, zel::tf::ntp_ts sent) {
    zel::tf::put_be32(pkt, st::kSndSeqOff, seq);
    zel::tf::put_be32(pkt, st::kSndTsSecOff, sent.sec);
    zel::tf::put_be32(pkt, st::kSndTsFracOff, sent.frac);
    if (pkt.size() >= kStampProbeSize) zel::tf::put_be32(pkt, kDmValueOff + st::kDmSenderTxOff, seq + 1);
}

int parse_stamp_reply(std::span<const std::uint8_t> payload, stamp_reflected& out) {
    out = stamp_reflected{};
    if (payload.size() < st::kBaseLen) return kReplyTooShort;
    parse_reply(payload, out.base);
    zel::tf::get_be32(payload, st::kRefSeqOff, out.reflector_seq);
    zel::tf::get_be16(payload, st::kRefErrEstOff, out.error_estimate);
    zel::tf::get_be16(payload, st::kRefSsidOff, out.ssid);
    std::size_t at = st::kBaseLen;
    while (payload.size() - at >= st::kTlvHdrLen) {
        const std::uint8_t flags = payload[at + st::kTlvFlagsOff], type = payload[at + st::kTlvTypeOff];
        std::uint16_t len = 0;
        zel::tf::get_be16(payload, at + st::kTlvLenOff, len);
        if (len > payload.size() - at - st::kTlvHdrLen) break;
        const auto v = payload.subspan(at + st::kTlvHdrLen, len);
        at += st::kTlvHdrLen + len;
        if ((flags & st::kFlagU) != 0) out.unrecognised = true;
        if ((flags & (st::kFlagU | st::kFlagM)) != 0) continue;
        std::uint16_t w = 0;
        switch (type) {
            case st::kTlvTimestampInfo:
                if (len != st::kTimestampInfoLen) break;
                out.has_ts_info = true;
                out.sync_source = v[0];
                out.method_in = v[1];
                out.method_out = v[3];
                break;
            case st::kTlvClassOfService:
                if (len != st::kClassOfServiceLen) break;
                zel::tf::get_be16(v, 0, w);
                out.has_cos = true;
                out.dscp_at_reflector = st::cos_dscp2(w);
                out.ecn_at_reflector = st::cos_ecn(w);
                break;
            case st::kTlvDirectMeasurement:
                if (len != st::kDirectMeasurementLen) break;
                out.has_counters = true;
                zel::tf::get_be32(v, st::kDmSenderTxOff, out.sender_tx);
                zel::tf::get_be32(v, st::kDmReflectorRxOff, out.reflector_rx);
                zel::tf::get_be32(v, st::kDmReflectorTxOff, out.reflector_tx);
                break;
            case st::kTlvFollowUp:
                if (len != st::kFollowUpLen) break;
                zel::tf::get_be32(v, st::kFuSeqOff, out.follow_up_seq);
                zel::tf::get_be32(v, st::kFuTsSecOff, out.follow_up_ts.sec);
                zel::tf::get_be32(v, st::kFuTsFracOff, out.follow_up_ts.frac);
                out.has_follow_up = out.follow_up_ts.sec != 0 || out.follow_up_ts.frac != 0;
                break;
            default:
                break;
        }
    }
    return kReplyOk;
}

}  // namespace zel::ping
