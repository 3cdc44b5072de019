// The Error Estimate field of the timestamps (two bytes: S, Z, a 6-bit Scale and an 8-bit Multiplier; the
// error is Multiplier x 2^(Scale - 32) seconds, and S says that the clock is synchronised to an external
// source) made from what the kernel says of its clock, and read back for display.
#pragma once

#include <cstdint>

namespace zel::tf {

// The kernel clock's state: synchronised or not, and its estimated error.
struct clock_state {
    bool synced = false;
    std::int64_t est_error_ns = 0;
};

// The smallest error a timestamp is given: the system's timestamps carry microseconds.
constexpr std::int64_t kMinErrorNs = 1000;

// The field for a clock in state c: S set when synchronised, Z zero (NTP format), and the smallest Scale
// whose Multiplier (1 to 255, rounded up) covers the estimated error, so that the field never claims less
// error than the kernel estimates.
std::uint16_t error_estimate_of(const clock_state& c);

// What a received field says: the S bit, and the error in nanoseconds (rounded up; saturates for the
// largest scales).
constexpr bool error_estimate_synced(std::uint16_t e) { return (e & 0x8000) != 0; }
std::uint64_t error_estimate_ns(std::uint16_t e);

}  // namespace zel::tf
