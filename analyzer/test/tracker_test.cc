// Sequence tracker: loss, duplicates (copies), reordering and late frames, wrap, restart and the baseline and
// window carried across intervals; every pattern also checked against the reference model of the rules.
#include "analyzer/tracker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analyzer/flow_update.h"
#include "tests/tools/seq_model.h"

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
    {"copy of the frame before last", {1, 2, 1}, 3, 0, 1, 0, 300},
    {"gap after previous interval", {8, 9, 10, kBreak, 12, 13}, 2, 1, 0, 0, 200},
    {"copy of a number of the previous interval", {8, 9, 10, kBreak, 9, 11}, 2, 0, 1, 0, 200},
    {"late frame of the previous interval", {8, 10, kBreak, 9, 11}, 2, 0, 0, 1, 200},
    {"restart discards the interval", {5000, 5001, 0, 1, 2}, 3, 0, 0, 0, 300},
    {"wrap", {4294967294u, 4294967295u, 0, 1}, 4, 0, 0, 0, 400},
    {"wrap with a gap", {4294967294u, 0, 1}, 3, 1, 0, 0, 300},
    {"empty interval leaves no gap", {1, 2, kBreak, kBreak, 50, 51}, 2, 0, 0, 0, 200},
    {"600 below is late", {1000, 400}, 2, 0, 0, 1, 200},
    {"601 below restarts", {1000, 399, 400}, 2, 0, 0, 0, 200},
    {"wrap carried to next interval", {4294967295u, 0, kBreak, 2}, 1, 1, 0, 0, 100},
    {"restart after a wrap on a big jump", {4294967295u, 0, 602}, 1, 0, 0, 0, 100},
    {"601 ahead after a wrap is still a wrap", {4294967295u, 0, 601}, 3, 600, 0, 0, 300},
    {"frame below the range from before the wrap is late", {4294967295u, 0, 4294967293u}, 3, 0, 0, 1, 300},
    {"reordered across the wrap is not counted", {4294967294u, 0, 4294967295u, 1}, 4, 0, 0, 0, 400},
    {"duplicate right after a restart", {1000, 300, 300}, 2, 0, 1, 0, 200},
    {"forward jump before wrap accepted", {1, 100000}, 2, 99998, 0, 0, 200},
};

class Tracker : public ::testing::TestWithParam<tracker_case> {};

TEST_P(Tracker, Counts) {
    const tracker_case& c = GetParam();
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 100);
    zel::test::seq_model m;
    for (std::int64_t s : c.seqs) {
        if (s == kBreak) {
            zel::rx::compute_lost(f.seq);
            zel::rx::interval_reset(f);
            m.close();
        } else {
            zel::rx::seq_update(f.seq, static_cast<std::uint32_t>(s), 100);
            m.frame(static_cast<std::uint32_t>(s));
        }
    }
    zel::rx::compute_lost(f.seq);
    const zel::test::interval_counts want = m.counts();
    EXPECT_EQ(want.frames, c.frames) << "the model disagrees with the case";
    EXPECT_EQ(want.lost, c.lost) << "the model disagrees with the case";
    EXPECT_EQ(want.dup, c.dup) << "the model disagrees with the case";
    EXPECT_EQ(want.reo, c.reo) << "the model disagrees with the case";
    EXPECT_EQ(f.seq.frames, c.frames);
    EXPECT_EQ(f.seq.lost, c.lost);
    EXPECT_EQ(f.seq.duplicates, c.dup);
    EXPECT_EQ(f.seq.reordered, c.reo);
    EXPECT_EQ(f.seq.bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Patterns, Tracker, ::testing::ValuesIn(kCases), [](const auto& param_info) {
    std::string n = param_info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Patterns whose every interval is checked: P, FL, DUP, REO of each closed interval and of the open one.
struct counts {
    std::uint32_t frames, lost, dup, reo;
    bool operator==(const counts&) const = default;
};

std::vector<std::int64_t> run(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t s = from; s <= to; ++s) v.push_back(s);
    return v;
}

std::vector<std::int64_t> cat(std::initializer_list<std::vector<std::int64_t>> parts) {
    std::vector<std::int64_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

struct interval_case {
    const char* name;
    std::vector<std::int64_t> seqs;
    std::vector<counts> intervals;
};

const interval_case kIntervalCases[] = {
    {"injected interleaving: 12 lost, 5 copied", cat({run(0, 9), {5, 10, 11}, run(13, 19)}), {{20, 1, 1, 0}}},
    {"copy then reordered", {1, 2, 3, 5, 2, 4}, {{6, 0, 1, 1}}},
    {"the manual's example",
     cat({run(0, 9), {kBreak, 12, 11, 13, 11, 9, 15, kBreak, 10}}),
     {{10, 0, 0, 0}, {6, 2, 2, 1}, {1, 0, 0, 1}}},
    {"copy 600 back", cat({run(0, 600), {0}}), {{602, 0, 1, 0}}},
    {"copy 599 back in the next interval",
     cat({run(0, 599), {kBreak, 1, 600}}),
     {{600, 0, 0, 0}, {2, 0, 1, 0}}},
    {"601 back restarts, copy or not", cat({run(0, 601), {0, 1}}), {{2, 0, 0, 0}}},
    {"copies far and near", cat({run(100, 400), {150, 399, 400, 100}}), {{305, 0, 4, 0}}},
    {"late across one boundary", {8, 10, kBreak, 9, 11}, {{2, 1, 0, 0}, {2, 0, 0, 1}}},
    {"late across two boundaries",
     {8, 10, kBreak, 11, kBreak, 9, 12},
     {{2, 1, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 1}}},
    {"late frame first, then the range", {1, 2, 4, kBreak, 3, 5, 6}, {{3, 1, 0, 0}, {3, 0, 0, 1}}},
    {"copy of a late frame", {8, 10, kBreak, 9, 9, 11, 9}, {{2, 1, 0, 0}, {4, 0, 2, 1}}},
    {"late and reordered in one interval", {1, 2, 5, kBreak, 8, 4, 7, 6}, {{3, 2, 0, 0}, {4, 0, 0, 3}}},
    {"window kept over an empty interval",
     {1, 2, 3, kBreak, kBreak, 2, 5},
     {{3, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 1, 0}}},
    {"late after an empty interval",
     {1, 3, kBreak, kBreak, 2, 5},
     {{2, 1, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, 1}}},
    {"only late frames keep the baseline",
     {1, 3, kBreak, 2, kBreak, 5},
     {{2, 1, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}}},
    {"copy across the wrap", {4294967294u, 4294967295u, 0, 4294967295u, 1}, {{5, 0, 1, 0}}},
    {"late from before the wrap in the next interval",
     {4294967293u, 4294967295u, kBreak, 0, 4294967294u},
     {{2, 1, 0, 0}, {2, 0, 0, 1}}},
    {"wrapped interval, then copies and a late frame",
     {4294967294u, 0, 2, kBreak, 1, 4294967295u, 2, 3},
     {{3, 2, 0, 0}, {4, 0, 1, 2}}},
    {"after a restart the old numbers are new", {1000, 1001, 300, 1001}, {{2, 700, 0, 0}}},
    {"a first frame far below starts over", {5000, kBreak, 0, 5000}, {{1, 0, 0, 0}, {2, 4999, 0, 0}}},
    {"a jump beyond the window forgets its bits", {1, 2, 1500, 1026}, {{4, 1496, 0, 1}}},
    {"a shift within the window clears what comes in", cat({run(0, 9), {1030, 1026}}), {{12, 1019, 0, 1}}},
};

class TrackerIntervals : public ::testing::TestWithParam<interval_case> {};

TEST_P(TrackerIntervals, EveryInterval) {
    const interval_case& c = GetParam();
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 100);
    zel::test::seq_model m;
    std::vector<counts> got, model;
    auto close = [&] {
        zel::rx::compute_lost(f.seq);
        got.push_back({f.seq.frames, f.seq.lost, f.seq.duplicates, f.seq.reordered});
        const auto mc = m.close();
        model.push_back({mc.frames, mc.lost, mc.dup, mc.reo});
        zel::rx::interval_reset(f);
    };
    for (std::int64_t s : c.seqs) {
        if (s == kBreak) {
            close();
        } else {
            zel::rx::seq_update(f.seq, static_cast<std::uint32_t>(s), 64);
            m.frame(static_cast<std::uint32_t>(s));
        }
    }
    close();
    EXPECT_EQ(model, c.intervals) << "the model disagrees with the case";
    ASSERT_EQ(got.size(), c.intervals.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].frames, c.intervals[i].frames) << "interval " << i;
        EXPECT_EQ(got[i].lost, c.intervals[i].lost) << "interval " << i;
        EXPECT_EQ(got[i].dup, c.intervals[i].dup) << "interval " << i;
        EXPECT_EQ(got[i].reo, c.intervals[i].reo) << "interval " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, TrackerIntervals, ::testing::ValuesIn(kIntervalCases),
                         [](const auto& param_info) {
                             std::string n = param_info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Impaired paths at random: the numbers of a sender, some dropped, some copied, some held back (a few beyond
// an interval's end), with intervals closing in between, some runs across a wrap, some with restarts. The
// tracker must agree with the model on every interval; over a run without restarts every copy must be counted
// as a duplicate, and the loss must add up to the numbers never received plus the frames that arrived only
// after the interval that expected them had closed (each counted lost once, there).
TEST(TrackerRandom, AgreesWithTheModelAndAddsUp) {
    std::mt19937 rng(20270104);
    for (int run_no = 0; run_no < 300; ++run_no) {
        const bool restarts = run_no % 3 == 0;
        const std::uint64_t start = run_no % 4 == 1 ? 4294967295u - 700 : rng() % 100000;
        zel::rx::rx_flow f;
        zel::rx::flow_reset(f, 1);
        zel::test::seq_model m;
        std::vector<std::pair<int, std::uint64_t>> pending;  // frames held back: due step, extended number
        std::set<std::uint64_t> received;
        std::uint64_t sum_lost = 0, sum_dup = 0, copies = 0, late_after_close = 0, sent = 0;
        std::int64_t highest_at_close = -1;  // the highest number received when the last interval closed
        std::int64_t highest = -1;
        std::int64_t first = -1;  // the number of the first frame received: the analyzer knows of none before
        std::uint64_t next = start;
        auto deliver = [&](std::uint64_t x) {
            const auto s = static_cast<std::uint32_t>(x);
            zel::rx::seq_update(f.seq, s, 64);
            m.frame(s);
            if (!received.insert(x).second)
                ++copies;
            else if (static_cast<std::int64_t>(x) <= highest_at_close)
                ++late_after_close;
            highest = std::max(highest, static_cast<std::int64_t>(x));
            if (first < 0) first = static_cast<std::int64_t>(x);
        };
        auto close = [&](int step) {
            zel::rx::compute_lost(f.seq);
            const auto mc = m.close();
            EXPECT_EQ(f.seq.frames, mc.frames) << "run " << run_no << " step " << step;
            EXPECT_EQ(f.seq.lost, mc.lost) << "run " << run_no << " step " << step;
            EXPECT_EQ(f.seq.duplicates, mc.dup) << "run " << run_no << " step " << step;
            EXPECT_EQ(f.seq.reordered, mc.reo) << "run " << run_no << " step " << step;
            sum_lost += f.seq.lost;
            sum_dup += f.seq.duplicates;
            highest_at_close = highest;
            zel::rx::interval_reset(f);
        };
        for (int step = 0; step < 2000; ++step) {
            if (step % 97 == 96) close(step);
            if (restarts && rng() % 500 == 0) next = rng() % 1000;
            const std::uint64_t x = next++;
            ++sent;
            const auto r = static_cast<unsigned>(rng() % 100);
            if (r < 3) {
                // dropped
            } else if (r < 8) {
                pending.push_back({step + 1 + static_cast<int>(rng() % (r < 7 ? 20 : 150)), x});
            } else {
                deliver(x);
                if (rng() % 100 < 3) pending.push_back({step + 1 + static_cast<int>(rng() % 40), x});
            }
            for (std::size_t i = 0; i < pending.size();) {
                if (pending[i].first <= step) {
                    deliver(pending[i].second);
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
        }
        close(2000);
        if (restarts) continue;
        // Frames still held back at the end were never received. Only numbers from the first frame received
        // to the highest one can be known as sent.
        std::uint64_t never = 0;
        for (auto x = static_cast<std::uint64_t>(first); static_cast<std::int64_t>(x) <= highest; ++x)
            never += !received.count(x);
        EXPECT_EQ(sum_dup, copies) << "run " << run_no;
        EXPECT_EQ(sum_lost, never + late_after_close) << "run " << run_no;
    }
}

TEST(TrackerReset, IntervalResetKeepsHighestAndSetsBaseline) {
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 7);
    for (std::uint32_t s : {3u, 4u, 10u}) zel::rx::seq_update(f.seq, s, 60);
    zel::rx::interval_reset(f);
    EXPECT_EQ(f.seq.seq_high, 10u);
    EXPECT_EQ(f.seq.seq_low, 11u);
    EXPECT_EQ(f.seq.baseline_valid, 1);
    EXPECT_EQ(f.seq.frames, 0u);
    EXPECT_EQ(f.seq.bytes, 0u);
    EXPECT_EQ(f.start_time, 7u);
    zel::rx::interval_reset(f);  // an interval without frames drops the baseline
    EXPECT_EQ(f.seq.baseline_valid, 0);
    EXPECT_EQ(f.seq.seq_low, 0u);
}

TEST(TrackerReset, FlowResetZeroesAndSetsPeriod) {
    zel::rx::rx_flow f;
    std::memset(&f, 0xA5, sizeof f);
    zel::rx::flow_reset(f, 1234);
    EXPECT_EQ(f.start_time, 1234u);
    EXPECT_EQ(f.conf.period, 60);
    EXPECT_EQ(f.conf.state, 0);
    EXPECT_EQ(f.seq.frames, 0u);
    EXPECT_EQ(f.series[zel::rx::kSeriesTw].jitter, 0.0);
    EXPECT_EQ(f.reflected, 0u);
}

TEST(TrackerReset, WrappedIntervalBaselineIsUnwrapped) {
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 1);
    for (std::uint32_t s : {4294967295u, 0u, 1u}) zel::rx::seq_update(f.seq, s, 1);
    zel::rx::interval_reset(f);
    EXPECT_EQ(f.seq.seq_low, 2u);
    EXPECT_EQ(f.seq.wrapped, 0);
}

}  // namespace
