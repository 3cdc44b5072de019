// The rate, burst and mix arithmetic: due times of frames against rates written out by hand, including
// rates that do not divide a second evenly, rates below one frame per second, the largest rates, Layer 1
// against Layer 2 counting and percentages of the link speed.
#include "common/tx_pace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

zel_tx_conf entry(int size) {
    zel_tx_conf e;
    std::memset(&e, 0, sizeof e);
    e.frame_size = static_cast<std::int16_t>(size);
    return e;
}

zel_tx_ext ext(const char* rate, int l1, const char* sizes = nullptr, std::uint32_t burst = 0) {
    zel_tx_ext x{};
    EXPECT_EQ(zel_tx_rate_parse(rate, l1, &x), 0) << rate;
    if (sizes) {
        EXPECT_EQ(zel_tx_sizes_parse(sizes, &x), 0) << sizes;
    }
    x.burst = burst;
    return x;
}

struct pace_case {
    const char* rate;
    int l1;
    int size;
    std::uint64_t k;
    std::uint64_t offset_ns;  // due time of frame k after frame 0
    double fps;
};

TEST(TxPace, DueTimesOfSingleSizes) {
    const pace_case cases[] = {
        {"100000fps", 0, 64, 1, 10000, 100000},
        {"100000fps", 0, 64, 100000, 1000000000, 100000},
        {"3fps", 0, 64, 1, 333333333, 3},  // not a whole number of ns: floor, no drift
        {"3fps", 0, 64, 2, 666666666, 3},
        {"3fps", 0, 64, 3, 1000000000, 3},
        {"3fps", 0, 64, 3000000001ULL, 1000000000333333333ULL, 3},
        {"0.5fps", 0, 64, 1, 2000000000, 0.5},
        {"0.001fps", 0, 64, 1, 1000000000000ULL, 0.001},
        {"1000000000fps", 0, 64, 7, 7, 1e9},
        {"1Tbit", 0, 64, 1000, 512, 1e12 / 512},
        {"1Tbit", 1, 64, 1000, 672, 1e12 / 672},
        // 1518-byte frames: 12144 bits on Layer 2, 12304 with preamble and gap.
        {"40Mbit", 0, 1518, 1, 303600, 40e6 / 12144},
        {"40Mbit", 1, 1518, 1, 307600, 40e6 / 12304},
        {"40Mbit", 0, 1518, 3293, 999754800, 40e6 / 12144},
        {"1Gbit", 1, 64, 1488095, 999999840, 1e9 / 672},  // the line rate of 64-byte frames
    };
    for (const pace_case& c : cases) {
        zel::pace_plan p;
        p.plan(entry(c.size), ext(c.rate, c.l1), 0);
        EXPECT_EQ(p.offset_ns(c.k), c.offset_ns) << c.rate << " l1 " << c.l1 << " k " << c.k;
        EXPECT_NEAR(p.fps(), c.fps, c.fps * 1e-12) << c.rate;
    }
}

TEST(TxPace, PercentOfTheLinkSpeed) {
    zel::pace_plan p;
    p.plan(entry(64), ext("100%", 0), 1000);
    EXPECT_EQ(p.unit, ZEL_RATE_PERCENT);
    EXPECT_EQ(p.rate, 1000000000000ULL);  // 1 Gbit/s in thousandths
    EXPECT_EQ(p.offset_ns(1), 672u);
    p.plan(entry(64), ext("12.5%", 0), 10000);
    EXPECT_NEAR(p.fps(), 1.25e9 / 672, 1e-6);
    p.plan(entry(64), ext("100%", 0), -1);  // unknown speed: no rate the flow could be sent at
    EXPECT_EQ(p.rate, 0u);
    EXPECT_EQ(p.fps(), 0);
}

TEST(TxPace, MixOrderAndItsBitRate) {
    const zel_tx_ext x = ext("40Mbit", 0, "64,594,1518:7,4,1");
    zel::pace_plan p;
    p.plan(entry(128), x, 0);
    const std::vector<std::uint16_t> order = {64, 594, 64, 64, 594, 64, 1518, 64, 594, 64, 594, 64};
    EXPECT_EQ(p.cycle, order);
    // One cycle: 7*64 + 4*594 + 1518 = 4342 bytes, 34736 bits, 868.4 us at 40 Mbit/s.
    EXPECT_EQ(p.offset_ns(12), 868400u);
    EXPECT_EQ(p.offset_ns(1), 12800u);   // after one 64-byte frame
    EXPECT_EQ(p.offset_ns(2), 131600u);  // and a 594-byte one
    EXPECT_EQ(p.offset_ns(24), 1736800u);
    EXPECT_NEAR(p.fps(), 12 / 868.4e-6, 1e-6);
    // Every window of one cycle holds the exact mix.
    for (std::size_t start = 0; start < 30; ++start) {
        std::map<int, int> n;
        for (std::size_t k = start; k < start + 12; ++k) ++n[p.size_of(k)];
        EXPECT_EQ(n[64], 7);
        EXPECT_EQ(n[594], 4);
        EXPECT_EQ(n[1518], 1);
    }
    // Weights of 1 each, and no mix at all: the entry's size.
    p.plan(entry(128), ext("1fps", 0, "64,1518"), 0);
    EXPECT_EQ(p.cycle, (std::vector<std::uint16_t>{64, 1518}));
    p.plan(entry(128), ext("1fps", 0), 0);
    EXPECT_EQ(p.cycle, (std::vector<std::uint16_t>{128}));
}

TEST(TxPace, BurstsLeaveAtTheDueTimeOfTheirFirstFrame) {
    zel::pace_plan p;
    p.plan(entry(64), ext("1000fps", 0, nullptr, 4), 0);
    EXPECT_EQ(p.burst, 4u);
    // Bursts j at j * 4 / 1000 s: the average stays the rate.
    EXPECT_EQ(p.offset_ns(4), 4000000u);
    EXPECT_EQ(p.offset_ns(8), 8000000u);
    p.plan(entry(64), ext("1000fps", 0, nullptr, 0), 0);
    EXPECT_EQ(p.burst, 1u);
}

}  // namespace
