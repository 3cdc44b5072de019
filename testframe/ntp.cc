// NTP timestamp conversions shared by the generator, the reflector and the analyzer.
#include "testframe/ntp.h"

#include <sys/time.h>

namespace zel::tf {

ntp_ts ntp_from_unix(std::int64_t unix_sec, long usec) {
    ntp_ts t;
    t.sec = static_cast<std::uint32_t>(static_cast<std::uint64_t>(unix_sec) + kNtpUnixOffset);
    double f = static_cast<double>(usec + 1) * 4294967296.0 * 0.000001;
    if (f >= 4294967295.0)
        t.frac = 0xFFFFFFFFu;
    else if (f <= 0.0)
        t.frac = 0;
    else
        t.frac = static_cast<std::uint32_t>(f);
    return t;
}

ntp_ts ntp_from_ns(std::int64_t unix_ns) {
    std::int64_t sec = unix_ns / 1000000000, ns = unix_ns % 1000000000;
    if (ns < 0) {
        sec -= 1;
        ns += 1000000000;
    }
    std::uint64_t frac = ((static_cast<std::uint64_t>(ns) << 32) + 500000000u) / 1000000000u;
    if (frac > 0xFFFFFFFFu) {  // rounds up into the next second
        frac = 0;
        sec += 1;
    }
    return {static_cast<std::uint32_t>(static_cast<std::uint64_t>(sec) + kNtpUnixOffset),
            static_cast<std::uint32_t>(frac)};
}

ntp_ts ntp_now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return ntp_from_unix(tv.tv_sec, tv.tv_usec);
}

std::uint64_t ntp_to_ns(std::uint32_t sec, std::uint32_t frac) {
    std::uint32_t u = sec + 2085978496u;  // wraps: sec - 2208988800 modulo 2^32
    auto f = static_cast<std::uint32_t>(static_cast<double>(frac) * 0.23283064365386963);
    double product = static_cast<double>(u) * 1e9;
    double sum = product + static_cast<double>(f);
    return static_cast<std::uint64_t>(sum);
}

std::int64_t ntp_diff_ns(ntp_ts later, ntp_ts earlier) {
    const std::uint64_t a = (std::uint64_t{later.sec} << 32) | later.frac;
    const std::uint64_t b = (std::uint64_t{earlier.sec} << 32) | earlier.frac;
    const auto d = static_cast<std::int64_t>(a - b);  // wraps with the era; the sign is the order
    const std::uint64_t mag = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    // Whole seconds and the fraction apart, so that nothing overflows 64 bits; the fraction rounds.
    const std::uint64_t ns =
        (mag >> 32) * 1000000000u + (((mag & 0xFFFFFFFFu) * 1000000000u + 0x80000000u) >> 32);
    return d < 0 ? -static_cast<std::int64_t>(ns) : static_cast<std::int64_t>(ns);
}

}  // namespace zel::tf
