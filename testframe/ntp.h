// NTP timestamps as test frames carry them: taken from the wall clock with microsecond resolution, and turned
// back into nanoseconds since 1970 the one way every reader of this system does it.
#pragma once

#include <cstdint>

namespace zel::tf {

struct ntp_ts {
    std::uint32_t sec;
    std::uint32_t frac;
};

constexpr std::uint32_t kNtpUnixOffset = 2208988800u;  // seconds from 1900-01-01 to 1970-01-01

// Wall-clock reading (Unix seconds, microseconds 0..999999) to NTP. The fraction counts one microsecond more
// than the reading, and saturates at 0xFFFFFFFF.
ntp_ts ntp_from_unix(std::int64_t unix_sec, long usec);

// Nanoseconds since 1970 to NTP at the full resolution of the fraction (rounded to the nearest unit), for the
// kernel's timestamps where the packet format is not bound to the microsecond (STAMP).
ntp_ts ntp_from_ns(std::int64_t unix_ns);

// The current wall-clock time as NTP.
ntp_ts ntp_now();

// NTP timestamp to nanoseconds since 1970, in double precision (moves in steps of 256 ns for present dates).
std::uint64_t ntp_to_ns(std::uint32_t sec, std::uint32_t frac);

// later - earlier in nanoseconds, exact to the nearest nanosecond and across the NTP era's wrap, for two
// timestamps less than 68 years apart. A difference of two timestamps taken by one clock (a reflector's
// receive and send times) keeps their full resolution this way.
std::int64_t ntp_diff_ns(ntp_ts later, ntp_ts earlier);

}  // namespace zel::tf
