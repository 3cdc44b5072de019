// STAMP replies in place. Like the TWAMP Light rewrite, every field goes through the bounds-checked helpers
// over the frame buffer; the received fields are all read before the reply's base packet is written over
// them, and the TLVs are answered where they stand.
#include "reflector/stamp.h"

#include <algorithm>

#include "testframe/be.h"
#include "testframe/checksum.h"
#include "testframe/traffic_class.h"

namespace zel::refl {
namespace {

namespace st = zel::tf::stamp;

constexpr std::uint8_t kReplyTtl = 255;

std::size_t hash_of(const stamp_key& k) {
    std::uint64_t h = 1469598103934665603ull;
    const std::uint64_t parts[] = {k.addr, k.sport, k.dport, k.ssid};
    for (const std::uint64_t v : parts) {
        h ^= v;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// The session's slot, made when it is new.
std::size_t session_of(stamp_table& t, const stamp_key& k) {
    const std::size_t first = hash_of(k) % stamp_table::kSlots;
    std::size_t victim = first;
    for (std::size_t i = 0; i < stamp_table::kProbe; ++i) {
        const std::size_t s = (first + i) % stamp_table::kSlots;
        stamp_session& ses = t.slots[s];
        if (ses.used && ses.key == k) return s;
        if (!ses.used) {
            victim = s;
            break;
        }
        if (ses.last_use < t.slots[victim].last_use) victim = s;
    }
    t.slots[victim] = stamp_session{};
    t.slots[victim].key = k;
    t.slots[victim].used = true;
    return victim;
}

// The slot of a known session, or kSlots.
std::size_t find_session(const stamp_table& t, const stamp_key& k) {
    const std::size_t first = hash_of(k) % stamp_table::kSlots;
    for (std::size_t i = 0; i < stamp_table::kProbe; ++i) {
        const std::size_t s = (first + i) % stamp_table::kSlots;
        if (t.slots[s].used && t.slots[s].key == k) return s;
    }
    return stamp_table::kSlots;
}

void put_ntp(std::span<std::uint8_t> b, std::size_t off, zel::tf::ntp_ts t) {
    zel::tf::put_be32(b, off, t.sec);
    zel::tf::put_be32(b, off + 4, t.frac);
}

// What the TLV answers need of the request and the session.
struct tlv_inputs {
    const stamp_params& params;
    const stamp_session& session;
    std::uint8_t rx_tos;
    std::uint8_t* reply_tos;  // the reply's type-of-service byte, which a Class of Service TLV sets
};

// Answers one TLV whose value lies wholly inside the packet; false when its length does not suit its type.
bool answer_tlv(std::span<std::uint8_t> v, std::uint8_t type, const tlv_inputs& in) {
    switch (type) {
        case st::kTlvExtraPadding:
            return true;
        case st::kTlvTimestampInfo:
            if (v.size() != st::kTimestampInfoLen) return false;
            // Received with the kernel's software timestamp, sent with the clock read before the send.
            v[0] = in.params.sync_source;
            v[1] = st::kStampSoftware;
            v[2] = in.params.sync_source;
            v[3] = st::kStampSoftware;
            return true;
        case st::kTlvClassOfService: {
            if (v.size() != st::kClassOfServiceLen) return false;
            std::uint16_t w = 0;
            zel::tf::get_be16(v, 0, w);
            const int dscp1 = st::cos_dscp1(w);
            // The reply leaves with the class asked for, keeping the ECN bits it came with.
            *in.reply_tos = zel::tf::tos_byte(dscp1, zel::tf::tos_ecn(in.rx_tos));
            zel::tf::put_be16(
                v, 0, st::cos_word(dscp1, zel::tf::tos_dscp(in.rx_tos), zel::tf::tos_ecn(in.rx_tos), 0));
            zel::tf::put_be16(v, 2, 0);
            return true;
        }
        case st::kTlvDirectMeasurement:
            if (v.size() != st::kDirectMeasurementLen) return false;
            zel::tf::put_be32(v, st::kDmReflectorRxOff, in.session.rx_count);
            zel::tf::put_be32(v, st::kDmReflectorTxOff, in.session.tx_count + 1);  // this reply among them
            return true;
        case st::kTlvFollowUp:
            if (v.size() != st::kFollowUpLen) return false;
            std::fill(v.begin(), v.end(), std::uint8_t{0});
            if (in.session.have_last) zel::tf::put_be32(v, st::kFuSeqOff, in.session.last_seq);
            if (in.session.have_last && in.session.last_tx_ns != 0) {
                put_ntp(v, st::kFuTsSecOff, zel::tf::ntp_from_ns(in.session.last_tx_ns));
                v[st::kFuModeOff] = st::kStampSoftware;
            }
            return true;
        default:
            return false;
    }
}

bool recognised(std::uint8_t type) {
    return type == st::kTlvExtraPadding || type == st::kTlvTimestampInfo || type == st::kTlvClassOfService ||
           type == st::kTlvDirectMeasurement || type == st::kTlvFollowUp;
}

// Walks the TLVs from the end of the base packet to the end of the reply.
void answer_tlvs(std::span<std::uint8_t> reply, std::size_t from, const tlv_inputs& in) {
    std::size_t at = from;
    while (reply.size() - at >= st::kTlvHdrLen) {
        const std::uint8_t type = reply[at + st::kTlvTypeOff];
        std::uint16_t len = 0;
        zel::tf::get_be16(reply, at + st::kTlvLenOff, len);
        std::uint8_t& flags = reply[at + st::kTlvFlagsOff];
        flags = static_cast<std::uint8_t>(flags & ~(st::kFlagU | st::kFlagM | st::kFlagI));
        if (len > reply.size() - at - st::kTlvHdrLen) {
            // Runs past the packet: flagged, and nothing after it is read as a TLV.
            flags |= st::kFlagM;
            if (!recognised(type)) flags |= st::kFlagU;
            return;
        }
        const auto value = reply.subspan(at + st::kTlvHdrLen, len);
        if (!recognised(type))
            flags |= st::kFlagU;
        else if (!answer_tlv(value, type, in))
            flags |= st::kFlagM;
        at += st::kTlvHdrLen + len;
    }
}

}  // namespace

std::size_t stamp_prepare(frame_buf buf, const rx_frame& f, std::int64_t received_ns, const stamp_params& p,
                          stamp_table& t, pending_reply& out, stamp_pending& session) {
    out = pending_reply{};
    // The STAMP reply is written at the IPv4 header's fields: an IPv6 request is not answered in this mode.
    if (f.family != 4) return 0;
    if (f.tag_count < 0 || f.tag_count > 2) return 0;
    if (f.ip_hdr_len < zel::tf::kIpHdrLen || f.ip_hdr_len > kIpHdrMax || f.ip_hdr_len % 4 != 0) return 0;
    const std::size_t v = zel::tf::kVlanTagLen * static_cast<std::size_t>(f.tag_count);
    if (f.len < kMinFrameLen + v + (f.ip_hdr_len - zel::tf::kIpHdrLen) || f.len > buf.size()) return 0;
    const std::size_t ip = kIpOff + v, udp = ip + f.ip_hdr_len, pay = udp + zel::tf::kUdpHdrLen;
    const std::size_t reply_len = std::max(f.len, pay + st::kBaseLen);
    if (reply_len > buf.size()) return 0;

    // The request's fields; the addresses and ports are already swapped, so the sender is the destination.
    const std::span<const std::uint8_t> received = buf.first(f.len);
    std::uint32_t seq = 0;
    zel::tf::ntp_ts sent{};
    std::uint16_t sent_err = 0, ssid = 0, rx_csum = 0;
    stamp_key key;
    zel::tf::get_be32(received, pay + st::kSndSeqOff, seq);
    zel::tf::get_be32(received, pay + st::kSndTsSecOff, sent.sec);
    zel::tf::get_be32(received, pay + st::kSndTsFracOff, sent.frac);
    zel::tf::get_be16(received, pay + st::kSndErrEstOff, sent_err);
    zel::tf::get_be16(received, pay + st::kSndSsidOff, ssid);  // a TWAMP Light request has padding here
    zel::tf::get_be16(received, udp + zel::tf::kUdpCsumOff, rx_csum);
    zel::tf::get_be32(received, ip + zel::tf::kIpDstOff, key.addr);
    zel::tf::get_be16(received, udp + zel::tf::kUdpDstPortOff, key.sport);
    zel::tf::get_be16(received, udp + zel::tf::kUdpSrcPortOff, key.dport);
    key.ssid = ssid;
    const std::uint8_t rx_tos = received[ip + zel::tf::kIpTosOff];
    const std::uint8_t rx_ttl = received[ip + zel::tf::kIpTtlOff];

    ++t.requests;
    const std::size_t slot = session_of(t, key);
    stamp_session& ses = t.slots[slot];
    ses.last_use = t.requests;
    ++ses.rx_count;
    const std::uint32_t reply_seq = p.stateful ? ses.next_seq : seq;

    const std::span<std::uint8_t> reply = buf.first(reply_len);
    // A request shorter than the base packet is answered with it whole: its missing bytes are zero.
    if (f.len < pay + st::kBaseLen)
        std::fill(reply.begin() + static_cast<std::ptrdiff_t>(f.len), reply.end(), std::uint8_t{0});
    zel::tf::put_be32(reply, pay + st::kRefSeqOff, reply_seq);
    put_ntp(reply, pay + st::kRefTsSecOff, {0, 0});
    zel::tf::put_be16(reply, pay + st::kRefErrEstOff, p.error_estimate);
    zel::tf::put_be16(reply, pay + st::kRefSsidOff, ssid);
    put_ntp(reply, pay + st::kRefRxTsSecOff, {0, 0});
    zel::tf::put_be32(reply, pay + st::kRefSndSeqOff, seq);
    put_ntp(reply, pay + st::kRefSndTsSecOff, sent);
    zel::tf::put_be16(reply, pay + st::kRefSndErrEstOff, sent_err);
    zel::tf::put_be16(reply, pay + st::kRefMbz2Off, 0);
    reply[pay + st::kRefSndTtlOff] = rx_ttl;
    for (std::size_t i = 0; i < 3; ++i) reply[pay + st::kRefMbz3Off + i] = 0;

    std::uint8_t reply_tos = rx_tos;
    answer_tlvs(reply, pay + st::kBaseLen, {p, ses, rx_tos, &reply_tos});

    reply[ip + zel::tf::kIpTosOff] = reply_tos;
    reply[ip + zel::tf::kIpTtlOff] = kReplyTtl;
    zel::tf::put_be16(reply, ip + zel::tf::kIpTotLenOff, static_cast<std::uint16_t>(reply_len - ip));
    zel::tf::put_be16(reply, udp + zel::tf::kUdpLenOff, static_cast<std::uint16_t>(reply_len - udp));
    zel::tf::put_be16(reply, ip + zel::tf::kIpCsumOff, 0);
    zel::tf::put_be16(reply, ip + zel::tf::kIpCsumOff,
                      zel::tf::inet_checksum(reply.subspan(ip, f.ip_hdr_len)));
    out.checksum = rx_csum != 0;
    if (out.checksum) {
        zel::tf::put_be16(reply, udp + zel::tf::kUdpCsumOff, 0);
        std::uint32_t sum = zel::tf::ones_sum(reply.subspan(ip + zel::tf::kIpSrcOff, 8));
        sum += zel::tf::kIpProtoUdp;
        sum += static_cast<std::uint32_t>(reply_len - udp);
        out.sum = zel::tf::ones_sum(reply.subspan(udp), sum);
    }
    out.len = reply_len;
    out.payload = pay;
    out.udp = udp;
    out.received_at = zel::tf::ntp_from_ns(received_ns);
    session = {slot, reply_seq};
    return reply_len;
}

void stamp_sent(stamp_table& t, const stamp_pending& session) {
    if (session.slot >= stamp_table::kSlots) return;
    stamp_session& ses = t.slots[session.slot];
    if (!ses.used) return;
    ++ses.tx_count;
    ++ses.next_seq;
    ses.have_last = true;
    ses.last_seq = session.seq;
    ses.last_tx_ns = 0;
}

bool stamp_tx_time(stamp_table& t, std::span<const std::uint8_t> frame, std::int64_t tx_ns) {
    std::size_t ip = zel::tf::kEthHdrLen;
    std::uint16_t type = 0;
    for (int tags = 0;; ++tags) {
        if (!zel::tf::get_be16(frame, ip - 2, type)) return false;
        if ((type != zel::tf::kTpidCustomer && type != zel::tf::kTpidService) || tags == 2) break;
        ip += zel::tf::kVlanTagLen;
    }
    if (type != zel::tf::kEthertypeIpv4 || frame.size() < ip + zel::tf::kIpHdrLen) return false;
    const std::size_t udp = ip + 4u * (frame[ip] & 0x0Fu), pay = udp + zel::tf::kUdpHdrLen;
    stamp_key key;
    std::uint32_t seq = 0;
    if (!zel::tf::get_be32(frame, ip + zel::tf::kIpDstOff, key.addr) ||
        !zel::tf::get_be16(frame, udp + zel::tf::kUdpDstPortOff, key.sport) ||
        !zel::tf::get_be16(frame, udp + zel::tf::kUdpSrcPortOff, key.dport) ||
        !zel::tf::get_be16(frame, pay + st::kRefSsidOff, key.ssid) ||
        !zel::tf::get_be32(frame, pay + st::kRefSeqOff, seq))
        return false;
    const std::size_t s = find_session(t, key);
    if (s == stamp_table::kSlots) return false;
    stamp_session& ses = t.slots[s];
    if (!ses.have_last || ses.last_seq != seq) return false;
    ses.last_tx_ns = tx_ns;
    return true;
}

}  // namespace zel::refl
