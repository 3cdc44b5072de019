// Unit tests of the due-flow groups: at every tick they give exactly the flows that a scan of all flows in
// index order with the test "tick is a multiple of the period" gives, in the same order: for the periods
// that meet (1, 2, 3, 1000), for tables of 65535 flows, across the burst of ticks after a stall, across
// jumps of the ticks and across rebuilds.
#include "generator/due_flows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "generator/assign_records.h"
#include "generator/send_pass.h"
#include "generator/test_util.h"

namespace zel::gen {
namespace {

// The test the scan applied: a flow of period P is due at ticks P, 2P, 3P...; a period of 0 is never due.
bool period_divides(std::uint64_t tick, std::uint32_t period) { return period != 0 && tick % period == 0; }

// The scan every tick did before: all flows in index order, due when the period divides the tick.
std::vector<std::uint16_t> scan(const std::vector<due_member>& flows, std::uint64_t tick) {
    std::vector<due_member> byindex = flows;
    std::sort(byindex.begin(), byindex.end(),
              [](const due_member& a, const due_member& b) { return a.index < b.index; });
    std::vector<std::uint16_t> out;
    for (const due_member& m : byindex)
        if (period_divides(tick, m.period)) out.push_back(m.index);
    return out;
}

std::vector<std::uint16_t> due_at(due_flows& d, std::uint64_t tick) {
    std::vector<std::uint16_t> out;
    d.for_each(tick, [&](std::uint16_t i) { out.push_back(i); });
    return out;
}

// Runs the ticks through both and compares every one; returns the number of flow sends seen.
std::size_t compare(due_flows& d, const std::vector<due_member>& flows,
                    const std::vector<std::uint64_t>& ticks) {
    std::size_t sends = 0;
    for (std::uint64_t t : ticks) {
        const auto want = scan(flows, t);
        const auto got = due_at(d, t);
        EXPECT_EQ(got, want) << "tick " << t;
        if (got != want) break;
        sends += got.size();
    }
    return sends;
}

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> v;
    for (std::uint64_t t = from; t <= to; ++t) v.push_back(t);
    return v;
}

TEST(DueFlows, SameFlowsAsTheScanForPeriodsThatMeet) {
    struct table_case {
        const char* name;
        std::vector<due_member> flows;
    };
    const table_case cases[] = {
        {"rate test", {{0, 1}, {1, 1000}, {2, 3}, {9, 2}}},
        {"one period 1", {{7, 1}}},
        {"same period, given out of order", {{40, 3}, {3, 3}, {12, 3}, {0, 3}}},
        {"1, 2, 3, 1000 interleaved", {{0, 1000}, {1, 3}, {2, 2}, {3, 1}, {4, 1000}, {5, 3}, {6, 2}, {7, 1}}},
        {"period 0 never due", {{0, 0}, {1, 2}}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        due_flows d;
        d.rebuild(c.flows);
        compare(d, c.flows, range(0, 6100));
    }
}

// A flow of period 0 is never due, at any tick, beside one of period 7 that is.
TEST(DueFlows, PeriodZeroIsNeverDue) {
    const std::vector<due_member> flows = {{0, 0}, {1, 7}};
    due_flows d;
    d.rebuild(flows);
    for (std::uint64_t t : {1ull, 7ull, 1000ull, 1001ull}) {
        const auto got = due_at(d, t);
        EXPECT_EQ(std::count(got.begin(), got.end(), 0), 0) << "tick " << t;
    }
    EXPECT_EQ(due_at(d, 7 * 200), std::vector<std::uint16_t>{1});
}

TEST(DueFlows, Tables65535Flows) {
    // Every slot used, periods 1, 2, 3 and 1000 spread over the indexes.
    std::vector<due_member> mixed;
    const std::uint32_t periods[] = {1000, 3, 2, 1000, 1000, 1, 1000};
    for (std::uint32_t i = 0; i < 65535; ++i)
        mixed.push_back({static_cast<std::uint16_t>(i), periods[i % 7]});
    due_flows d;
    d.rebuild(mixed);
    std::vector<std::uint64_t> ticks = range(1, 12);
    for (std::uint64_t t : {997u, 998u, 999u, 1000u, 1001u, 1002u, 2000u, 2999u, 3000u}) ticks.push_back(t);
    compare(d, mixed, ticks);

    // All of period 1000: nothing until tick 1000, then every flow in index order.
    std::vector<due_member> slow;
    for (std::uint32_t i = 0; i < 65535; ++i) slow.push_back({static_cast<std::uint16_t>(65534 - i), 1000});
    d.rebuild(slow);
    for (std::uint64_t t = 1; t < 1000; ++t) ASSERT_TRUE(due_at(d, t).empty()) << t;
    const auto at1000 = due_at(d, 1000);
    ASSERT_EQ(at1000.size(), 65535u);
    for (std::size_t i = 0; i < at1000.size(); ++i) ASSERT_EQ(at1000[i], i);
    EXPECT_TRUE(due_at(d, 1001).empty());
    EXPECT_EQ(due_at(d, 2000).size(), 65535u);
}

TEST(DueFlows, CatchUpAfterAStallAndJumps) {
    const std::vector<due_member> flows = {{0, 1}, {1, 10}, {2, 3}, {5, 10}, {9, 2}, {11, 1000}};
    due_flows d;
    d.rebuild(flows);
    compare(d, flows, range(1, 100));
    // The loop held up for 50 ms: the next 50 ticks run back to back, each flow of period 10 sends 5 frames.
    std::size_t period10 = 0;
    for (std::uint64_t t = 101; t <= 150; ++t)
        for (std::uint16_t i : due_at(d, t)) period10 += (i == 1 || i == 5);
    EXPECT_EQ(period10, 10u);
    compare(d, flows, range(151, 1200));
    // Ticks that jump ahead, or go back, give what the scan gives at those ticks.
    compare(d, flows, {1500, 1503, 1510, 4000, 4001, 7, 8, 9, 10, 3000, 2, 1000});
}

TEST(DueFlows, RandomTablesAcrossRebuilds) {
    std::mt19937 rng(16);
    due_flows d;
    std::uint64_t tick = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<due_member> flows;
        const int n = static_cast<int>(rng() % 200);
        for (int k = 0; k < n; ++k) {
            const auto idx = static_cast<std::uint16_t>(rng() % 1000);
            bool dup = false;
            for (const auto& m : flows) dup |= m.index == idx;
            if (dup) continue;
            const auto p = static_cast<std::uint32_t>(rng() % 8 == 0 ? 1000 : rng() % 13);
            flows.push_back({idx, p});
        }
        d.rebuild(flows);
        // A rebuild between two ticks: the tick counter goes on.
        compare(d, flows, range(tick + 1, tick + 300));
        tick += 300;
    }
}

// Whether anything is due at the loop's next tick, asked before each tick, agrees with the scan; ticks that
// are not the next one, and a table not yet ticked, answer true (the loop then only wakes precisely).
TEST(DueFlows, DueAtTheNextTick) {
    const std::vector<due_member> flows = {{4, 1000}, {2, 3}, {9, 7}};
    due_flows d;
    d.rebuild(flows);
    EXPECT_TRUE(d.due_at(1));
    std::size_t due_ticks = 0;
    for (std::uint64_t t = 1; t <= 3000; ++t) {
        if (t > 1) {
            const bool want = !scan(flows, t).empty();
            ASSERT_EQ(d.due_at(t), want) << "tick " << t;
            due_ticks += want;
        }
        due_at(d, t);
    }
    EXPECT_EQ(due_ticks, 1288u);  // multiples of 3, 7 or 1000 in 2..3000
    EXPECT_TRUE(d.due_at(3000));
    EXPECT_TRUE(d.due_at(3005));
    due_flows none;
    none.rebuild({});
    due_at(none, 1);
    EXPECT_FALSE(none.due_at(2));
}

// The send pass takes its flows from the groups: over a run with flows of periods 1, 2, 3 and 1000, the
// frames leave in exactly the order the old scan of the enabled list would have sent them.
TEST(DueFlows, SendPassFollowsTheScanOrder) {
    test::loaded_table lt{16};
    apply_records(lt.table,
                  test::array({test::record(0, zel::tf::layer_code(zel::tf::layer::l2), 1),
                               test::record(1, zel::tf::layer_code(zel::tf::layer::l2), 1000),
                               test::record(2, zel::tf::layer_code(zel::tf::layer::l2), 3),
                               test::record(9, zel::tf::layer_code(zel::tf::layer::l2), 2),
                               test::record(12, zel::tf::layer_code(zel::tf::layer::l2), 3, 0)}),
                  5, lt.err);
    setup_flows(lt.table, lt.env);
    test::recording_io io;
    std::vector<std::uint16_t> want;
    for (std::uint64_t t = 1; t <= 3000; ++t) {
        send_pass(lt.table, t, io);
        for (std::uint16_t idx : lt.table.enabled())
            if (period_divides(t, lt.table.slot(idx).rec->period)) want.push_back(idx);
    }
    ASSERT_EQ(io.frames.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) ASSERT_EQ(test::l2_flow(io.frames[k].bytes), want[k]) << k;
    EXPECT_EQ(lt.table.slot(12).packets, 0u);  // OFF
}

}  // namespace
}  // namespace zel::gen
