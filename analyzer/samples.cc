// Delay samples from SENDER and REFLECTED payloads (TWAMP Light test packets).
#include "analyzer/samples.h"

#include <algorithm>

#include "testframe/be.h"
#include "testframe/layout.h"
#include "testframe/ntp.h"

namespace zel::rx {

namespace {

std::uint64_t ntp_at(std::span<const std::uint8_t> p, std::size_t off) {
    std::uint32_t sec = 0, frac = 0;
    zel::tf::get_be32(p, off, sec);
    zel::tf::get_be32(p, off + 4, frac);
    return zel::tf::ntp_to_ns(sec, frac);
}

bool no_timestamp(std::span<const std::uint8_t> trailer) {
    if (std::equal(trailer.begin(), trailer.end(), zel::tf::kNoTimestampMarker.begin())) return true;
    return std::all_of(trailer.begin(), trailer.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::int64_t receive_time(std::span<const std::uint8_t> p, std::size_t trailer_min, const local_clock& now) {
    if (!now.ok) return -1;
    const std::int64_t local = now.sec * 1000000000 + now.usec * 1000 + now.nsec;
    if (p.size() < trailer_min || p.size() < zel::tf::kRxTsTrailerLen) return local;
    const std::size_t end = p.size();
    if (no_timestamp(p.subspan(end - zel::tf::kRxTsTrailerLen))) return local;
    std::uint32_t sec = 0, frac = 0;
    zel::tf::get_be32(p, end - zel::tf::kRxTsSecFromEnd, sec);
    zel::tf::get_be32(p, end - zel::tf::kRxTsFracFromEnd, frac);
    // Only a stamp of the local second or the one before is believed; anything else is a stale or foreign
    // value. NTP seconds wrap (in 2036): the local second is compared as NTP seconds do, modulo 2^32.
    const std::uint32_t local_ntp = static_cast<std::uint32_t>(now.sec + zel::tf::kNtpUnixOffset);
    const std::uint32_t d = local_ntp - sec;
    if (d == 0 || d == 1) return static_cast<std::int64_t>(zel::tf::ntp_to_ns(sec, frac));
    return local;
}

int parse_sender_payload(std::span<const std::uint8_t> p, const local_clock& now, delay_sample& out) {
    if (p.size() < kSenderMinPayload) return -1;
    std::uint32_t seq = 0;
    zel::tf::get_be32(p, zel::tf::kSndSeqOff, seq);
    const std::uint64_t t1 = ntp_at(p, zel::tf::kSndTsSecOff);
    const auto t4 = static_cast<std::uint64_t>(receive_time(p, kSenderTrailerMin, now));
    out = {};
    out.seq = seq;
    out.near_end = static_cast<std::int64_t>(t4 - t1);
    out.reflected = 0;
    out.bytes = static_cast<std::uint16_t>(p.size());
    return 0;
}

int parse_reflected_payload(std::span<const std::uint8_t> p, const local_clock& now, delay_sample& out) {
    if (p.size() < kReflectedMinPayload) return -1;
    std::uint32_t seq = 0;
    zel::tf::get_be32(p, zel::tf::kRefSeqOff, seq);
    const std::uint64_t t3 = ntp_at(p, zel::tf::kRefTsSecOff);
    const std::uint64_t t2 = ntp_at(p, zel::tf::kRefRxTsSecOff);
    const std::uint64_t t1 = ntp_at(p, zel::tf::kRefSndTsSecOff);
    const auto t4 = static_cast<std::uint64_t>(receive_time(p, kReflectedTrailerMin, now));
    out = {};
    out.seq = seq;
    out.two_way = static_cast<std::int64_t>((t4 + t2 - t1) - t3);
    out.far_end = static_cast<std::int64_t>(t2 - t1);
    out.near_end = static_cast<std::int64_t>(t4 - t3);
    out.reflected = 1;
    out.bytes = static_cast<std::uint16_t>(p.size());
    return 0;
}

int parse_payload(payload_kind k, std::span<const std::uint8_t> p, const local_clock& now,
                  delay_sample& out) {
    return k == payload_kind::sender ? parse_sender_payload(p, now, out)
                                     : parse_reflected_payload(p, now, out);
}

}  // namespace zel::rx
