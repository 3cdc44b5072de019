// In-place reflection of one UDP test frame. Every field goes through the bounds-checked big-endian helpers
// over the frame buffer, so a wrong length can at worst spoil a reply, never touch memory beyond the buffer.
#include "reflector/reflect.h"

#include <algorithm>
#include <array>

#include "testframe/be.h"
#include "testframe/checksum.h"

namespace refl {
namespace {

void swap_bytes(frame_buf buf, std::size_t a, std::size_t b, std::size_t n) {
    std::swap_ranges(buf.begin() + static_cast<std::ptrdiff_t>(a),
                     buf.begin() + static_cast<std::ptrdiff_t>(a + n),
                     buf.begin() + static_cast<std::ptrdiff_t>(b));
}

// The interface wrote a receive timestamp unless the trailer holds the marker or nothing at all.
bool holds_rx_timestamp(std::span<const std::uint8_t> trailer) {
    constexpr std::array<std::uint8_t, tf::kRxTsTrailerLen> zeros{};
    return !std::equal(trailer.begin(), trailer.end(), tf::kNoTimestampMarker.begin()) &&
           !std::equal(trailer.begin(), trailer.end(), zeros.begin());
}

// The receive timestamp of the trailer when it is from the second of now or the one before, else
// received_at.
tf::ntp_ts receive_time(std::span<const std::uint8_t> frame, tf::ntp_ts received_at, tf::ntp_ts now) {
    const std::size_t t = frame.size() - tf::kRxTsTrailerLen;
    if (!holds_rx_timestamp(frame.subspan(t))) return received_at;
    tf::ntp_ts rx{};
    tf::get_be32(frame, frame.size() - tf::kRxTsSecFromEnd, rx.sec);
    tf::get_be32(frame, frame.size() - tf::kRxTsFracFromEnd, rx.frac);
    const std::uint32_t behind = now.sec - rx.sec;  // wraps with the NTP era
    return behind <= 1 ? rx : received_at;
}

// UDP checksum over the pseudo header and the whole datagram; 0 is sent as 0xFFFF, since 0 means none.
std::uint16_t udp_checksum(std::span<const std::uint8_t> ip_hdr, std::span<const std::uint8_t> datagram) {
    std::uint32_t sum = tf::ones_sum(ip_hdr.subspan(tf::kIpSrcOff, 8));
    sum += tf::kIpProtoUdp;
    sum += static_cast<std::uint32_t>(datagram.size());
    sum = tf::ones_sum(datagram, sum);
    const std::uint16_t c = tf::fold_checksum(sum);
    return c == 0 ? 0xFFFF : c;
}

}  // namespace

int reflect_accept(frame_buf buf, std::size_t len, std::uint16_t removed_tci, std::uint16_t port,
                   rx_frame& out) {
    if (len > buf.size() || len < kMinFrameLen) return kNotForUs;
    int tags = 0;
    if (removed_tci != 0) {
        if (len > buf.size() - tf::kVlanTagLen) return kNoRoom;
        std::uint16_t first = 0;
        tf::get_be16(buf, tf::kEthTypeOff, first);
        const bool inner_left = first == tf::kTpidCustomer;
        std::copy_backward(buf.begin() + tf::kEthTypeOff, buf.begin() + static_cast<std::ptrdiff_t>(len),
                           buf.begin() + static_cast<std::ptrdiff_t>(len + tf::kVlanTagLen));
        tf::put_be16(buf, tf::kEthTypeOff, inner_left ? tf::kTpidService : tf::kTpidCustomer);
        tf::put_be16(buf, tf::kEthTypeOff + 2, removed_tci);
        len += tf::kVlanTagLen;
        tags = inner_left ? 2 : 1;
    }
    const std::size_t v = tf::kVlanTagLen * static_cast<std::size_t>(tags);
    std::uint16_t dport = 0;
    if (len < kMinFrameLen + v || buf[kIpOff + v + tf::kIpProtoOff] != tf::kIpProtoUdp ||
        !tf::get_be16(buf, kUdpOff + v + tf::kUdpDstPortOff, dport) || dport != port)
        return kNotForUs;

    swap_bytes(buf, tf::kEthDstOff, tf::kEthSrcOff, tf::kMacLen);
    swap_bytes(buf, kIpOff + v + tf::kIpSrcOff, kIpOff + v + tf::kIpDstOff, 4);
    swap_bytes(buf, kUdpOff + v + tf::kUdpSrcPortOff, kUdpOff + v + tf::kUdpDstPortOff, 2);
    out.len = len;
    out.tag_count = tags;
    return kReflect;
}

std::size_t reflect_rewrite(frame_buf buf, const rx_frame& f, tf::ntp_ts now) {
    return reflect_rewrite(buf, f, now, now);
}

std::size_t reflect_rewrite(frame_buf buf, const rx_frame& f, tf::ntp_ts received_at, tf::ntp_ts now) {
    if (f.tag_count < 0 || f.tag_count > 2) return 0;
    const std::size_t v = tf::kVlanTagLen * static_cast<std::size_t>(f.tag_count);
    if (f.len < kMinFrameLen + v || f.len > buf.size()) return 0;
    const std::size_t ip = kIpOff + v, udp = kUdpOff + v, p = kPayloadOff + v;
    const std::span<const std::uint8_t> received = buf.first(f.len);

    // Everything taken from the received frame is read before the first byte of the reply is written.
    std::uint32_t seq = 0;
    tf::ntp_ts sent{};
    std::uint16_t sent_err = 0, rx_csum = 0;
    tf::get_be32(received, p + tf::kSndSeqOff, seq);
    tf::get_be32(received, p + tf::kSndTsSecOff, sent.sec);
    tf::get_be32(received, p + tf::kSndTsFracOff, sent.frac);
    tf::get_be16(received, p + tf::kSndErrEstOff, sent_err);
    tf::get_be16(received, udp + tf::kUdpCsumOff, rx_csum);
    const tf::ntp_ts rx = receive_time(received, received_at, now);

    const std::size_t payload_len = received.size() - p;
    const std::size_t reply_len = payload_len <= kShortPayloadMax ? p + tf::kRefMinPayload : received.size();
    const std::span<std::uint8_t> reply = buf.first(reply_len);

    tf::put_be32(reply, p + tf::kRefSeqOff, seq);
    tf::put_be32(reply, p + tf::kRefTsSecOff, now.sec);
    tf::put_be32(reply, p + tf::kRefTsFracOff, now.frac);
    tf::put_bytes(reply, p + tf::kRefErrEstOff, tf::kErrorEstimate);
    tf::put_be16(reply, p + tf::kRefMbz1Off, 0);
    tf::put_be32(reply, p + tf::kRefRxTsSecOff, rx.sec);
    tf::put_be32(reply, p + tf::kRefRxTsFracOff, rx.frac);
    tf::put_be32(reply, p + tf::kRefSndSeqOff, seq);
    tf::put_be32(reply, p + tf::kRefSndTsSecOff, sent.sec);
    tf::put_be32(reply, p + tf::kRefSndTsFracOff, sent.frac);
    tf::put_be16(reply, p + tf::kRefSndErrEstOff, sent_err);
    tf::put_be16(reply, p + tf::kRefMbz2Off, 0);
    reply[p + tf::kRefSndTtlOff] = tf::kRefSenderTtl;
    tf::put_bytes(reply, reply_len - tf::kRxTsTrailerLen, tf::kNoTimestampMarker);

    // The headers announce what the reply really carries, so that an ordinary UDP stack takes it whole.
    tf::put_be16(reply, ip + tf::kIpTotLenOff, static_cast<std::uint16_t>(reply_len - ip));
    tf::put_be16(reply, udp + tf::kUdpLenOff, static_cast<std::uint16_t>(reply_len - udp));
    tf::put_be16(reply, ip + tf::kIpCsumOff, 0);
    tf::put_be16(reply, ip + tf::kIpCsumOff, tf::inet_checksum(reply.subspan(ip, tf::kIpHdrLen)));
    // A zero checksum stays zero: the system's own frames carry none, as an interface may rewrite their
    // trailer.
    if (rx_csum != 0) {
        tf::put_be16(reply, udp + tf::kUdpCsumOff, 0);
        tf::put_be16(reply, udp + tf::kUdpCsumOff,
                     udp_checksum(reply.subspan(ip, tf::kIpHdrLen), reply.subspan(udp)));
    }
    return reply_len;
}

}  // namespace refl
