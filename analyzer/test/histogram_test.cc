// Delay histogram: percentiles against the exact nearest-rank quantiles of known sample sets, within 2 %.
#include "analyzer/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kPerMille[] = {10, 250, 500, 750, 900, 950, 990, 999, 1000};

std::int64_t exact_quantile(std::vector<std::int64_t> v, int per_mille) {
    std::sort(v.begin(), v.end());
    const std::size_t rank = std::max<std::size_t>(1, (v.size() * per_mille + 999) / 1000);
    return v[rank - 1];
}

void expect_close(const std::vector<std::int64_t>& samples, const char* what) {
    auto h = std::make_unique<zel::rx::delay_histogram>();
    for (std::int64_t v : samples) zel::rx::hist_add(*h, v);
    ASSERT_EQ(h->count, samples.size());
    for (int q : kPerMille) {
        const double exact = static_cast<double>(exact_quantile(samples, q));
        const double got = zel::rx::hist_percentile(*h, q);
        EXPECT_LE(std::fabs(got - exact), 0.02 * std::fabs(exact))
            << what << " p" << q / 10.0 << " exact " << exact << " got " << got;
    }
}

TEST(Histogram, UniformSamples) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::int64_t> d(1000, 2000000);
    std::vector<std::int64_t> v(20000);
    for (auto& x : v) x = d(rng);
    expect_close(v, "uniform");
}

TEST(Histogram, BimodalSamples) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> fast(100000, 2000), slow(10000000, 300000);
    std::vector<std::int64_t> v;
    for (int i = 0; i < 5000; ++i) v.push_back(static_cast<std::int64_t>(fast(rng)));
    for (int i = 0; i < 3000; ++i) v.push_back(static_cast<std::int64_t>(slow(rng)));
    std::shuffle(v.begin(), v.end(), rng);
    expect_close(v, "bimodal");
    // The median lies in the fast mode and the 90th percentile in the slow one.
    auto h = std::make_unique<zel::rx::delay_histogram>();
    for (std::int64_t x : v) zel::rx::hist_add(*h, x);
    EXPECT_LT(zel::rx::hist_percentile(*h, 500), 200000.0);
    EXPECT_GT(zel::rx::hist_percentile(*h, 900), 5000000.0);
    // One walk for several percentiles gives what one walk each gives.
    const int qs[] = {10, 500, 500, 900, 990, 1000};
    double many[6];
    zel::rx::hist_percentiles(*h, qs, many);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(many[i], zel::rx::hist_percentile(*h, qs[i])) << qs[i];
}

TEST(Histogram, OneOutlier) {
    std::vector<std::int64_t> v(999, 50000);
    v.push_back(5000000000);  // one frame held up for 5 s
    expect_close(v, "outlier");
    auto h = std::make_unique<zel::rx::delay_histogram>();
    for (std::int64_t x : v) zel::rx::hist_add(*h, x);
    EXPECT_EQ(zel::rx::hist_percentile(*h, 1000), 5000000000.0);  // the maximum itself, not a bucket's middle
    EXPECT_EQ(zel::rx::hist_percentile(*h, 990), 50000.0);        // a single value: kept within the extremes
}

TEST(Histogram, NegativeSmallAndExtremeValues) {
    std::vector<std::int64_t> v;
    for (int i = -70; i <= 70; ++i) v.push_back(i);                                    // exact below 64
    for (int i = 1; i <= 500; ++i) v.push_back(-1000000000 - 7919 * std::int64_t{i});  // clocks out of step
    v.push_back(std::numeric_limits<std::int64_t>::min());
    v.push_back(std::numeric_limits<std::int64_t>::max());
    expect_close(v, "signed");
    auto h = std::make_unique<zel::rx::delay_histogram>();
    for (int i = -63; i <= 63; ++i) zel::rx::hist_add(*h, i);
    EXPECT_EQ(zel::rx::hist_percentile(*h, 500), 0.0);
    EXPECT_EQ(zel::rx::hist_percentile(*h, 10), -62.0);
}

TEST(Histogram, BucketsAreMonotonicAndWithinRange) {
    int prev = 0;
    for (std::int64_t v :
         {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1} << 40, std::int64_t{-66},
          std::int64_t{-64}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{63}, std::int64_t{64},
          std::int64_t{1} << 40, std::numeric_limits<std::int64_t>::max()}) {
        const int b = zel::rx::hist_bucket(v);
        EXPECT_GT(b, prev) << v;
        EXPECT_LT(b, zel::rx::kHistBuckets) << v;
        prev = b;
    }
}

TEST(Histogram, ResetEmptiesForTheNextInterval) {
    auto h = std::make_unique<zel::rx::delay_histogram>();
    for (int i = 0; i < 100; ++i) zel::rx::hist_add(*h, 1000000 + i * 1000);
    zel::rx::hist_add(*h, -5000);
    zel::rx::hist_reset(*h);
    EXPECT_EQ(h->count, 0u);
    EXPECT_EQ(zel::rx::hist_percentile(*h, 500), 0.0);
    EXPECT_TRUE(std::all_of(h->bins.begin(), h->bins.end(), [](std::uint32_t c) { return c == 0; }));
    zel::rx::hist_add(*h, 300);
    EXPECT_EQ(zel::rx::hist_percentile(*h, 990), 300.0);
}

}  // namespace
