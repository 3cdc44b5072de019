// Delay series: L2 counter differences, min/max/sum, RFC 3550 jitter, shared delay count and the averages.
#include "analyzer/series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "analyzer/flow_update.h"
#include "analyzer/tracker.h"

namespace {

struct l2_case {
    std::uint32_t tx, rx;
    std::int64_t ns;
};

TEST(L2Delay, CounterDifferences) {
    const l2_case cases[] = {
        {100, 150, 400},
        {4294967296u - 16, 16, 256},  // the receive counter wrapped
        {100, 50, -400},              // clocks out of step: stays negative
        {16, 4294967296u - 16, -256},
        {0, 0x80000000u, 0x80000000ll * 8},  // exactly half a turn is not corrected
        {0, 0x80000001u, -(0x7FFFFFFFll) * 8},
    };
    for (const l2_case& c : cases) EXPECT_EQ(zel::rx::l2_delay_ns(c.tx, c.rx), c.ns) << c.tx << " " << c.rx;
}

TEST(Series, JitterAndExtremes) {
    zel::rx::delay_stats s{};
    zel::rx::stats_update(s, 100, true);
    EXPECT_EQ(s.jitter, 0.0);
    zel::rx::stats_update(s, 300, false);
    EXPECT_DOUBLE_EQ(s.jitter, 12.5);
    zel::rx::stats_update(s, 200, false);
    EXPECT_DOUBLE_EQ(s.jitter, 17.96875);
    EXPECT_EQ(s.max, 300);
    EXPECT_EQ(s.min, 100);
    EXPECT_EQ(s.sum, 600);
    EXPECT_EQ(s.last, 200);
}

TEST(Series, NegativeValuesCompareSigned) {
    zel::rx::delay_stats s{};
    zel::rx::stats_update(s, -5, true);
    zel::rx::stats_update(s, 3, false);
    EXPECT_EQ(s.min, -5);
    EXPECT_EQ(s.max, 3);
    EXPECT_DOUBLE_EQ(s.jitter, 0.5);
}

// Delays derived from timestamps in the frames can take any 64-bit value: sum and difference wrap as
// two's-complement values (no overflow), and the most negative difference still has its magnitude.
TEST(Series, ExtremeSamplesWrap) {
    constexpr std::int64_t kMax = INT64_MAX, kMin = INT64_MIN;
    struct wrap_case {
        std::int64_t a, b;
        std::int64_t sum;
        double jitter;
    };
    const wrap_case cases[] = {
        {kMax, kMin, -1, 1.0 / 16},                        // difference wraps to 1
        {0, kMin, kMin, 9223372036854775808.0 / 16},       // |INT64_MIN| as a double
        {kMax, 1, kMin, 9223372036854775806.0 / 16},       // sum wraps; difference is -(2^63 - 2)
        {-3, kMax, kMax - 3, 9223372036854775806.0 / 16},  // difference wraps to INT64_MIN + 2
    };
    for (const wrap_case& c : cases) {
        zel::rx::delay_stats s{};
        zel::rx::stats_update(s, c.a, true);
        zel::rx::stats_update(s, c.b, false);
        EXPECT_EQ(s.sum, c.sum) << c.a << " " << c.b;
        EXPECT_DOUBLE_EQ(s.jitter, c.jitter) << c.a << " " << c.b;
        EXPECT_EQ(s.max, std::max(c.a, c.b));
        EXPECT_EQ(s.min, std::min(c.a, c.b));
    }
}

TEST(Series, L2SampleFeedsTrackerAndZel) {
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 1);
    f.conf.layer = zel::tf::layer_code(zel::tf::layer::l2);
    zel::rx::apply_l2_sample(f, {64, 1, 4294967296u - 16, 16});
    zel::rx::apply_l2_sample(f, {64, 2, 100, 50});
    zel::rx::compute_averages(f);
    EXPECT_EQ(f.seq.frames, 2u);
    EXPECT_EQ(f.seq.bytes, 128u);
    EXPECT_EQ(f.delay_count, 2u);
    EXPECT_EQ(f.series[zel::rx::kSeriesZel].max, 256);
    EXPECT_EQ(f.series[zel::rx::kSeriesZel].min, -400);
    EXPECT_DOUBLE_EQ(f.series[zel::rx::kSeriesZel].avg, -72.0);
    EXPECT_DOUBLE_EQ(f.series[zel::rx::kSeriesZel].jitter, 656.0 / 16);
    EXPECT_EQ(f.series[zel::rx::kSeriesOwne].sum, 0);
}

TEST(Series, UnstampedL2FramesCountWithoutZelSamples) {
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 1);
    f.conf.layer = zel::tf::layer_code(zel::tf::layer::l2);
    // Neither interface wrote its counter.
    zel::rx::apply_l2_sample(f, {64, 1, zel::rx::kL2TxUnstamped, zel::rx::kL2RxUnstamped});
    zel::rx::apply_l2_sample(f, {68, 2, zel::rx::kL2TxUnstamped, zel::rx::kL2RxUnstamped});
    zel::rx::apply_l2_sample(f, {64, 3, zel::rx::kL2TxUnstamped, zel::rx::kL2RxUnstamped});
    EXPECT_EQ(f.seq.frames, 3u);
    EXPECT_EQ(f.seq.bytes, 196u);
    EXPECT_EQ(f.delay_count, 0u);
    EXPECT_EQ(f.series[zel::rx::kSeriesZel].sum, 0);
    // A stamped frame among them is the interval's first sample; one written counter is a stamp.
    zel::rx::apply_l2_sample(f, {64, 4, zel::rx::kL2TxUnstamped, zel::rx::kL2TxUnstamped + 50});
    zel::rx::apply_l2_sample(f, {64, 5, zel::rx::kL2TxUnstamped, zel::rx::kL2RxUnstamped});
    zel::rx::compute_averages(f);
    EXPECT_EQ(f.seq.frames, 5u);
    EXPECT_EQ(f.delay_count, 1u);
    EXPECT_EQ(f.series[zel::rx::kSeriesZel].max, 400);
    EXPECT_EQ(f.series[zel::rx::kSeriesZel].min, 400);
    EXPECT_DOUBLE_EQ(f.series[zel::rx::kSeriesZel].avg, 400.0);
    EXPECT_DOUBLE_EQ(f.series[zel::rx::kSeriesZel].jitter, 0.0);
    EXPECT_TRUE(zel::rx::l2_stamped({64, 1, 0, 0}));
    EXPECT_TRUE(zel::rx::l2_stamped({64, 1, 0xABCDEF01, 0}));
    EXPECT_FALSE(zel::rx::l2_stamped({64, 1, 0xABCDEF01, 0xD580BF55}));
}

TEST(Series, MixedPayloadsShareTheFirstFlag) {
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 1);
    f.conf.layer = zel::tf::layer_code(zel::tf::layer::udp);
    zel::rx::apply_delay_sample(f, {1, 0, 0, 1000, 0, 20});
    zel::rx::apply_delay_sample(f, {2, 500, 700, 900, 1, 60});
    // TW and OWFE did not see a first sample of their own: they start from zero values.
    EXPECT_EQ(f.series[zel::rx::kSeriesTw].min, 0);
    EXPECT_EQ(f.series[zel::rx::kSeriesTw].max, 500);
    EXPECT_DOUBLE_EQ(f.series[zel::rx::kSeriesTw].jitter, 500.0 / 16);
    EXPECT_EQ(f.reflected, 1u);
    zel::rx::compute_averages(f);
    EXPECT_DOUBLE_EQ(f.series[zel::rx::kSeriesOwne].avg, 950.0);
    EXPECT_DOUBLE_EQ(f.series[zel::rx::kSeriesTw].avg, 250.0);
    EXPECT_DOUBLE_EQ(f.series[zel::rx::kSeriesOwfe].avg, 350.0);
    EXPECT_EQ(f.seq.bytes, 80u);
}

TEST(Series, IntervalResetClearsSeriesKeepsReflected) {
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 1);
    f.conf.layer = zel::tf::layer_code(zel::tf::layer::udp);
    zel::rx::apply_delay_sample(f, {1, 5, 6, 7, 1, 60});
    zel::rx::interval_reset(f);
    EXPECT_EQ(f.delay_count, 0u);
    EXPECT_EQ(f.series[zel::rx::kSeriesTw].sum, 0);
    EXPECT_EQ(f.series[zel::rx::kSeriesOwne].max, 0);
    EXPECT_EQ(f.reflected, 1u);
}

}  // namespace
