// NTP timestamp conversions shared by the generator, the reflector and the analyzer.
#include "testframe/ntp.h"

#include <sys/time.h>

namespace tf {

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

}  // namespace tf
