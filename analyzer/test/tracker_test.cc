// Sequence tracker: loss, duplicates, reordering, wrap, restart and the baseline carried across intervals.
#include "analyzer/tracker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kBreak = -1;  // closes the interval (as a RESULTS line does)

struct tracker_case {
    const char* name;
    std::vector<std::int64_t> seqs;
    std::uint32_t frames, lost, dup, reo;
    std::uint64_t bytes;
};

const tracker_case kCases[] = {
    {"gap", {1, 2, 3, 5}, 4, 1, 0, 0, 400},
    {"duplicate", {1, 2, 2, 3}, 4, 0, 1, 0, 400},
    {"reorder", {1, 3, 2}, 3, 0, 0, 1, 300},
    {"late repeat is not a duplicate", {1, 2, 1}, 3, 0, 0, 1, 300},
    {"gap after previous interval", {8, 9, 10, kBreak, 12, 13}, 2, 1, 0, 0, 200},
    {"range reaches back into previous interval", {8, 9, 10, kBreak, 9, 11}, 2, 1, 0, 0, 200},
    {"restart discards the interval", {5000, 5001, 0, 1, 2}, 3, 0, 0, 0, 300},
    {"wrap", {4294967294u, 4294967295u, 0, 1}, 4, 0, 0, 0, 400},
    {"wrap with a gap", {4294967294u, 0, 1}, 3, 1, 0, 0, 300},
    {"empty interval leaves no gap", {1, 2, kBreak, kBreak, 50, 51}, 2, 0, 0, 0, 200},
    {"600 below is late", {1000, 400}, 2, 599, 0, 1, 200},
    {"601 below restarts", {1000, 399, 400}, 2, 0, 0, 0, 200},
    {"wrap carried to next interval", {4294967295u, 0, kBreak, 2}, 1, 1, 0, 0, 100},
    {"restart after a wrap on a big jump", {4294967295u, 0, 602}, 1, 0, 0, 0, 100},
    {"601 ahead after a wrap is still a wrap", {4294967295u, 0, 601}, 3, 600, 0, 0, 300},
    {"late frame from before the wrap is not reordered", {4294967295u, 0, 4294967293u}, 3, 1, 0, 0, 300},
    {"duplicate right after a restart", {1000, 300, 300}, 2, 0, 1, 0, 200},
    {"forward jump before wrap accepted", {1, 100000}, 2, 99998, 0, 0, 200},
};

class Tracker : public ::testing::TestWithParam<tracker_case> {};

TEST_P(Tracker, Counts) {
    const tracker_case& c = GetParam();
    rx::rx_flow f;
    rx::flow_reset(f, 100);
    for (std::int64_t s : c.seqs) {
        if (s == kBreak) {
            rx::compute_lost(f);
            rx::interval_reset(f);
        } else {
            rx::seq_update(f, static_cast<std::uint32_t>(s), 100);
        }
    }
    rx::compute_lost(f);
    EXPECT_EQ(f.frames, c.frames);
    EXPECT_EQ(f.lost, c.lost);
    EXPECT_EQ(f.duplicates, c.dup);
    EXPECT_EQ(f.reordered, c.reo);
    EXPECT_EQ(f.bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Patterns, Tracker, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(TrackerReset, IntervalResetKeepsHighestAndSetsBaseline) {
    rx::rx_flow f;
    rx::flow_reset(f, 7);
    for (std::uint32_t s : {3u, 4u, 10u}) rx::seq_update(f, s, 60);
    rx::interval_reset(f);
    EXPECT_EQ(f.seq_high, 10u);
    EXPECT_EQ(f.seq_low, 11u);
    EXPECT_EQ(f.baseline_valid, 1);
    EXPECT_EQ(f.frames, 0u);
    EXPECT_EQ(f.bytes, 0u);
    EXPECT_EQ(f.start_time, 7u);
    rx::interval_reset(f);  // an interval without frames drops the baseline
    EXPECT_EQ(f.baseline_valid, 0);
    EXPECT_EQ(f.seq_low, 0u);
}

TEST(TrackerReset, FlowResetZeroesAndSetsPeriod) {
    rx::rx_flow f;
    std::memset(&f, 0xA5, sizeof f);
    rx::flow_reset(f, 1234);
    EXPECT_EQ(f.start_time, 1234u);
    EXPECT_EQ(f.conf.period, 60);
    EXPECT_EQ(f.conf.state, 0);
    EXPECT_EQ(f.frames, 0u);
    EXPECT_EQ(f.tw_jitter, 0.0);
    EXPECT_EQ(f.reflected, 0u);
}

TEST(TrackerReset, WrappedIntervalBaselineIsUnwrapped) {
    rx::rx_flow f;
    rx::flow_reset(f, 1);
    for (std::uint32_t s : {4294967295u, 0u, 1u}) rx::seq_update(f, s, 1);
    rx::interval_reset(f);
    EXPECT_EQ(f.seq_low, 2u);
    EXPECT_EQ(f.wrapped, 0);
}

}  // namespace
