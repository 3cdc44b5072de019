// In-place length changes of frame templates.
#include "testframe/resize.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "testframe/be.h"
#include "testframe/checksum.h"
#include "testframe/frame.h"
#include "testframe/layer_state.h"

namespace zel::tf {

int frame_resize(std::span<std::uint8_t, kFrameBufSize> buf, int layer, std::size_t hdr_len,
                 std::size_t old_len, std::size_t new_len) {
    const bool l2 = zel::tf::is_l2(layer);
    if (!l2 && !zel::tf::is_udp(layer)) return EINVAL;
    const bool v6 = !l2 && old_len <= kFrameBufSize &&
                    frame_is_ipv6(std::span<const std::uint8_t>(buf).first(old_len), hdr_len);
    const std::size_t ip_udp = v6 ? kIp6UdpHdrLen : kIpUdpHdrLen;
    const std::size_t need = l2 ? hdr_len + kL2TrailerLen : hdr_len + ip_udp + kRxTsTrailerLen;
    if (new_len < need || new_len > kFrameBufSize || old_len < need || old_len > kFrameBufSize) return EINVAL;
    if (new_len == old_len) return 0;
    std::span<std::uint8_t> f(buf);
    if (l2) {
        // The trailer moves with the end; everything between the header and it is zero.
        std::array<std::uint8_t, kL2TrailerLen> trailer;
        std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(old_len - kL2TrailerLen), kL2TrailerLen,
                    trailer.begin());
        std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(old_len - kL2TrailerLen), kL2TrailerLen, 0);
        put_bytes(f, new_len - kL2TrailerLen, trailer);
        return 0;
    }
    // The marker moves to the new end, in the order frame_build writes the payload: Error Estimate, then
    // the marker over the last 8 bytes (in a short frame it covers the Error Estimate).
    // Fields that do not fit a short frame are left out, as frame_build leaves them out, and nothing of the
    // longer frame stays behind its new end.
    const std::size_t p = hdr_len + ip_udp;
    std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(old_len - kRxTsTrailerLen), kRxTsTrailerLen, 0);
    if (new_len < old_len)
        std::fill(f.begin() + static_cast<std::ptrdiff_t>(new_len),
                  f.begin() + static_cast<std::ptrdiff_t>(old_len), 0);
    std::span<std::uint8_t> frame = f.first(new_len);
    put_bytes(frame, p + kSndErrEstOff, kErrorEstimate);
    put_bytes(frame, new_len - kRxTsTrailerLen, kNoTimestampMarker);
    if (v6) {
        // IPv6 has no header checksum, but its UDP checksum covers the payload: it is summed afresh.
        std::span<std::uint8_t> ip6 = f.subspan(hdr_len, kIp6HdrLen);
        const auto udp_len = static_cast<std::uint16_t>(new_len - hdr_len - kIp6HdrLen);
        put_be16(ip6, kIp6PayloadLenOff, udp_len);
        std::span<std::uint8_t> udp = frame.subspan(hdr_len + kIp6HdrLen);
        put_be16(udp, kUdpLenOff, udp_len);
        put_be16(udp, kUdpCsumOff, 0);
        put_be16(udp, kUdpCsumOff, udp6_checksum(ip6, udp));
        return 0;
    }
    std::span<std::uint8_t> ip = f.subspan(hdr_len, kIpHdrLen);
    put_be16(ip, kIpTotLenOff, static_cast<std::uint16_t>(new_len - hdr_len));
    put_be16(ip, kIpCsumOff, 0);
    put_be16(ip, kIpCsumOff, inet_checksum(ip));
    put_be16(f, hdr_len + kIpHdrLen + kUdpLenOff, static_cast<std::uint16_t>(new_len - hdr_len - kIpHdrLen));
    return 0;
}

}  // namespace zel::tf
