// Error Estimate encoding: the error in units of 2^-32 s, then the smallest power-of-two scale that brings it
// within the 8-bit multiplier. In long double, whose 64-bit mantissa holds every count of units exactly
// enough that rounding up can only add to the claimed error, never take from it.
#include "testframe/error_estimate.h"

#include <cmath>
#include <cstdint>

namespace zel::tf {

std::uint16_t error_estimate_of(const clock_state& c) {
    const std::int64_t ns = c.est_error_ns < kMinErrorNs ? kMinErrorNs : c.est_error_ns;
    const long double units = std::ceil(static_cast<long double>(ns) * 4294967296.0L / 1e9L);
    int scale = 0;
    long double mult = units;
    while (mult > 255.0L && scale < 63) {
        ++scale;
        mult = std::ceil(units / std::ldexp(1.0L, scale));
    }
    if (mult > 255.0L) mult = 255.0L;
    if (mult < 1.0L) mult = 1.0L;
    return static_cast<std::uint16_t>((c.synced ? 0x8000 : 0) | (scale << 8) | static_cast<unsigned>(mult));
}

std::uint64_t error_estimate_ns(std::uint16_t e) {
    const int scale = (e >> 8) & 0x3F;
    const long double ns =
        std::ceil(std::ldexp(static_cast<long double>(e & 0xFF), scale) * 1e9L / 4294967296.0L);
    return ns >= 18446744073709551615.0L ? UINT64_MAX : static_cast<std::uint64_t>(ns);
}

}  // namespace zel::tf
