// Unit tests of the Error Estimate field: the S bit from the clock's state, the smallest scale whose
// multiplier covers the estimate (never less error than estimated), and the reading back; and the exact
// nanosecond NTP conversion the STAMP timestamps use.
#include "testframe/error_estimate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testframe/ntp.h"

namespace {

// The error a field claims, in seconds, straight from the definition: Multiplier x 2^-32 x 2^Scale.
double claimed_seconds(std::uint16_t e) {
    return static_cast<double>(e & 0xFF) * std::ldexp(1.0, ((e >> 8) & 0x3F) - 32);
}

struct estimate_case {
    bool synced;
    std::int64_t error_ns;
    std::uint16_t field;
};

TEST(ErrorEstimate, FieldsForKnownStates) {
    const estimate_case cases[] = {
        // 1 us = 4294.97 units: scale 5 (units of 32), multiplier 135 (4320 units, 1.006 us).
        {true, 1000, 0x8587},
        {false, 1000, 0x0587},
        {true, 0, 0x8587},  // below the timestamps' resolution: the resolution
        // 16 s, the unsynchronised kernel's estimate: 16 x 2^32 = 2^36 units = 128 x 2^29.
        {false, 16000000000, 0x1D80},
        // 500 us: 2147483.6 units, scale 14 (16384): 131.07 -> 132.
        {true, 500000, 0x8E84},
    };
    for (const estimate_case& c : cases) {
        const std::uint16_t e = zel::tf::error_estimate_of({c.synced, c.error_ns});
        EXPECT_EQ(e, c.field) << "error " << c.error_ns << " ns, synced " << c.synced;
        EXPECT_EQ(zel::tf::error_estimate_synced(e), c.synced);
        EXPECT_EQ(e & 0x4000, 0) << "Z stays 0: NTP format";
        EXPECT_NE(e & 0xFF, 0) << "the multiplier is never 0";
    }
}

TEST(ErrorEstimate, NeverClaimsLessThanEstimatedAndIsTight) {
    for (std::int64_t ns = 1000; ns < 100000000000; ns = ns * 3 + 17) {
        const std::uint16_t e = zel::tf::error_estimate_of({true, ns});
        const double claimed = claimed_seconds(e), est = static_cast<double>(ns) * 1e-9;
        EXPECT_GE(claimed, est) << ns;
        // The scale is the smallest that fits, so the multiplier is above 127 or the scale is 0, and the
        // claim is within one step of the scale above the estimate.
        EXPECT_TRUE((e & 0xFF) > 127 || ((e >> 8) & 0x3F) == 0) << ns;
        EXPECT_LE(claimed - est, std::ldexp(1.0, ((e >> 8) & 0x3F) - 32) * 1.0001) << ns;
        EXPECT_GE(zel::tf::error_estimate_ns(e), static_cast<std::uint64_t>(ns)) << ns;
    }
}

TEST(ErrorEstimate, ReadsBackTheSystemsFixedField) {
    // 00 01: not synchronised, 2^-32 s.
    EXPECT_FALSE(zel::tf::error_estimate_synced(0x0001));
    EXPECT_EQ(zel::tf::error_estimate_ns(0x0001), 1u);
    EXPECT_EQ(zel::tf::error_estimate_ns(0x8587), 1006u);
}

TEST(NtpFromNs, KeepsNanoseconds) {
    const zel::tf::ntp_ts t = zel::tf::ntp_from_ns(1700000000LL * 1000000000 + 123456789);
    EXPECT_EQ(t.sec, 1700000000u + zel::tf::kNtpUnixOffset);
    EXPECT_EQ(t.frac, 530242871u);  // 0.123456789 x 2^32 = 530242871.4
    EXPECT_EQ(zel::tf::ntp_diff_ns(t, zel::tf::ntp_from_ns(1700000000LL * 1000000000)), 123456789);
    const zel::tf::ntp_ts edge = zel::tf::ntp_from_ns(1700000000LL * 1000000000 + 999999999);
    EXPECT_EQ(edge.sec, 1700000000u + zel::tf::kNtpUnixOffset);
    EXPECT_EQ(edge.frac, 4294967292u);
}

}  // namespace
