// The delay figures: nearest-rank percentiles and FDV as the 99.9th percentile minus the minimum.
#include "sat/delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zel::sat {
namespace {

TEST(SatDelay, PercentilesAndFdv) {
    struct row {
        std::int64_t n;  // delays 1..n, shuffled
        std::int64_t p99, p999;
    };
    const row rows[] = {{1000, 990, 999}, {1, 1, 1}, {10, 10, 10}, {2000, 1980, 1998}, {100, 99, 100}};
    std::mt19937 rng(7);
    for (const row& r : rows) {
        std::vector<std::int64_t> d;
        for (std::int64_t i = 1; i <= r.n; ++i) d.push_back(i + 100);
        std::shuffle(d.begin(), d.end(), rng);
        const delay_summary s = summarize_delays(d);
        EXPECT_EQ(s.count, static_cast<std::uint64_t>(r.n));
        EXPECT_EQ(s.min_ns, 101);
        EXPECT_EQ(s.max_ns, r.n + 100);
        EXPECT_DOUBLE_EQ(s.avg_ns, 100 + static_cast<double>(r.n + 1) / 2.0);
        EXPECT_EQ(s.p99_ns, r.p99 + 100) << r.n;
        EXPECT_EQ(s.p999_ns, r.p999 + 100) << r.n;
        EXPECT_EQ(s.fdv_ns, r.p999 - 1) << r.n;
    }
    std::vector<std::int64_t> none;
    EXPECT_EQ(summarize_delays(none).count, 0u);
}

}  // namespace
}  // namespace zel::sat
