// The value forms: what each parser takes and what it refuses.
#include "sat/units.h"

#include <gtest/gtest.h>

namespace zel::sat {
namespace {

TEST(SatUnits, Durations) {
    struct row {
        const char* text;
        bool ok;
        std::int64_t ns;
    };
    const row rows[] = {
        {"10s", true, 10'000'000'000},
        {"15min", true, 900'000'000'000},
        {"1h", true, 3'600'000'000'000},
        {"1.5s", true, 1'500'000'000},
        {"10ms", true, 10'000'000},
        {"0.25ms", true, 250'000},
        {"10", false, 0},
        {"s", false, 0},
        {"10 s", false, 0},
        {"10sec", false, 0},
        {"-1s", false, 0},
        {"1.s", false, 0},
        {"10s ", false, 0},
        {"", false, 0},
        {"9999999999999999h", false, 0},
    };
    for (const row& r : rows) {
        std::int64_t ns = -1;
        EXPECT_EQ(parse_duration(r.text, ns), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(ns, r.ns) << r.text;
        }
    }
}

TEST(SatUnits, Percentages) {
    struct row {
        const char* text;
        bool ok;
        double fraction;
    };
    const row rows[] = {
        {"0.1%", true, 0.001}, {"2%", true, 0.02}, {"100%", true, 1.0}, {"99.9%", true, 0.999},
        {"2", false, 0},       {"%", false, 0},    {"101%", false, 0},  {"2 %", false, 0},
        {"-1%", false, 0},     {"2%%", false, 0},
    };
    for (const row& r : rows) {
        double f = -1;
        EXPECT_EQ(parse_percent(r.text, f), r.ok) << r.text;
        if (r.ok) {
            EXPECT_DOUBLE_EQ(f, r.fraction) << r.text;
        }
    }
}

TEST(SatUnits, BitRates) {
    struct row {
        const char* text;
        bool ok;
        std::uint64_t bps;
    };
    const row rows[] = {
        {"100Mbit", true, 100'000'000},
        {"40Mbit/s", true, 40'000'000},
        {"1.5Gbit", true, 1'500'000'000},
        {"64000bit", true, 64'000},
        {"10%", false, 0},
        {"1000fps", false, 0},
        {"100M", false, 0},
        {"0.5bit", false, 0},
        {"", false, 0},
    };
    for (const row& r : rows) {
        std::uint64_t v = 0;
        EXPECT_EQ(parse_bit_rate(r.text, v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(v, r.bps) << r.text;
        }
    }
}

TEST(SatUnits, NumberLists) {
    std::uint64_t v[8] = {};
    std::size_t n = 0;
    ASSERT_TRUE(parse_number_list("64,128,1518", 64, 9600, v, 8, n));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(v[2], 1518u);
    for (const char* bad : {"", "64,", ",64", "64,,128", "63", "64;128", "1,2,3,4,5,6,7,8,9"})
        EXPECT_FALSE(parse_number_list(bad, 64, 9600, v, 8, n)) << bad;
}

}  // namespace
}  // namespace zel::sat
