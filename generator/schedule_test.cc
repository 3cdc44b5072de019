// Unit tests of the schedule: which flows a tick sends, in which order, and how missed ticks catch up.
#include "generator/schedule.h"

#include <gtest/gtest.h>

#include "generator/assign_records.h"
#include "generator/send_pass.h"
#include "generator/test_util.h"

namespace zel::gen {
namespace {

using test::l2_flow;
using test::l2_seq;
using test::loaded_table;
using test::record;
using test::recording_io;

// Slots 0..3 with periods 1, 3, 2 and 1000.
struct periods : ::testing::Test {
    loaded_table lt{16};
    recording_io io;
    void SetUp() override {
        apply_records(lt.table,
                      test::array({record(0, 0, 1), record(1, 0, 3), record(2, 0, 2), record(3, 0, 1000)}), 4,
                      lt.err);
        setup_flows(lt.table, lt.env);
    }
    std::vector<int> flows_at(std::uint64_t tick) {
        io.frames.clear();
        send_pass(lt.table, tick, io);
        std::vector<int> f;
        for (auto& s : io.frames) f.push_back(l2_flow(s.bytes));
        return f;
    }
};

TEST_F(periods, DueFlowsPerTick) {
    struct {
        std::uint64_t tick;
        std::vector<int> flows;
    } cases[] = {
        {1, {0}},      {2, {0, 2}},       {3, {0, 1}}, {4, {0, 2}},       {6, {0, 1, 2}},
        {999, {0, 1}}, {1000, {0, 2, 3}}, {1001, {0}}, {2000, {0, 2, 3}}, {3000, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(flows_at(c.tick), c.flows) << "tick " << c.tick;
}

TEST_F(periods, CountsOverOneSecondFollowThePeriods) {
    int per_flow[4] = {};
    for (std::uint64_t t = 1; t <= 1000; ++t)
        for (int f : flows_at(t)) ++per_flow[f];
    EXPECT_EQ(per_flow[0], 1000);
    EXPECT_EQ(per_flow[1], 333);
    EXPECT_EQ(per_flow[2], 500);
    EXPECT_EQ(per_flow[3], 1);
}

TEST(Schedule, SameTickSendsInIndexOrderWhateverTheRecordOrder) {
    loaded_table lt{16};
    // Flow 9 (period 2) comes first in the array; flow 2 (period 3) is still sent first at tick 6.
    apply_records(lt.table, test::array({record(9, 0, 2), record(2, 0, 3)}), 2, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    send_pass(lt.table, 6, io);
    ASSERT_EQ(io.frames.size(), 2u);
    EXPECT_EQ(l2_flow(io.frames[0].bytes), 2);
    EXPECT_EQ(l2_flow(io.frames[1].bytes), 9);
}

TEST(Schedule, AdvanceCarriesIntoSeconds) {
    timespec t{5, 999000000};
    schedule_advance(t);
    EXPECT_EQ(t.tv_sec, 6);
    EXPECT_EQ(t.tv_nsec, 0);
    schedule_advance(t);
    EXPECT_EQ(t.tv_nsec, 1000000);
}

TEST(Schedule, TargetNeverDriftsFromStart) {
    timespec t{100, 123456789};
    for (int i = 0; i < 123456; ++i) schedule_advance(t);
    EXPECT_EQ(t.tv_sec, 100 + 123);
    EXPECT_EQ(t.tv_nsec, 123456789 + 456000000);
}

TEST(Schedule, BeforeBorrowsFromTheSecond) {
    struct {
        timespec t;
        long ns;
        long sec, nsec;
    } cases[] = {
        {{7, 500000000}, 60000, 7, 499940000},
        {{7, 30000}, 60000, 6, 999970000},
        {{7, 60000}, 60000, 7, 0},
        {{7, 0}, 0, 7, 0},
    };
    for (const auto& c : cases) {
        const timespec e = schedule_before(c.t, c.ns);
        EXPECT_EQ(e.tv_sec, c.sec);
        EXPECT_EQ(e.tv_nsec, c.nsec);
        // The early target lies ahead of nothing later than itself, and the tick's target lies after it.
        EXPECT_EQ(schedule_ahead(c.t, e), c.ns != 0);
    }
}

TEST(Schedule, PreciseWakeOnlyForDueFramesAndAnIdleLoop) {
    struct {
        bool due;
        long pass_ns;
        bool want;
    } cases[] = {
        {true, 0, true},
        {true, kTickNs / 2 - 1, true},
        {true, kTickNs / 2, false},
        {true, 3 * kTickNs, false},
        {false, 0, false},
        {false, kTickNs, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(precise_wake(c.due, c.pass_ns), c.want) << c.due << " " << c.pass_ns;
}

// The loop as the daemon runs it, against a simulated monotonic clock: a 50 ms stall after tick 100 makes the
// next 50 ticks run without sleeping, and each period-10 flow sends its 5 missed frames in that burst.
TEST(Schedule, CatchUpAfterStall) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({record(0, 0, 10), record(1, 0, 10)}), 2, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;

    timespec now{1000, 999500000};
    timespec target = now;
    std::uint64_t tick = 0;
    int no_sleep_run = 0, longest_run = 0;
    std::size_t frames_before_burst = 0, frames_in_burst = 0;
    for (int turn = 0; turn < 300; ++turn) {
        schedule_advance(target);
        if (schedule_ahead(target, now)) {
            now = target;  // sleeping until the target
            no_sleep_run = 0;
        } else {
            ++no_sleep_run;
        }
        longest_run = std::max(longest_run, no_sleep_run);
        ++tick;
        send_pass(lt.table, tick, io);
        if (tick == 100) {
            frames_before_burst = io.frames.size();
            now.tv_nsec += 50 * kTickNs;  // this turn took 50 ms
            if (now.tv_nsec >= kNsPerSecond) {
                now.tv_nsec -= kNsPerSecond;
                ++now.tv_sec;
            }
        }
        if (tick == 150) frames_in_burst = io.frames.size() - frames_before_burst;
    }
    EXPECT_EQ(longest_run, 50);
    EXPECT_EQ(tick, 300u);            // no tick skipped
    EXPECT_EQ(frames_in_burst, 10u);  // 5 per flow
    // Every frame of a flow carries the next number: 30 frames per flow over 300 ticks.
    std::vector<std::uint32_t> seq0;
    for (auto& f : io.frames)
        if (l2_flow(f.bytes) == 0) seq0.push_back(l2_seq(f.bytes));
    ASSERT_EQ(seq0.size(), 30u);
    for (std::uint32_t i = 0; i < seq0.size(); ++i) EXPECT_EQ(seq0[i], i);
}

}  // namespace
}  // namespace zel::gen
