// The pacing of rated flows against a reference model: a simulated clock runs the send loop's order of
// events (pace passes between the ticks, the tick's pass with the rated flows due at it) over rated flows
// with rates that do not divide a millisecond, bursts and a frame-size mix, beside period flows; every frame
// must leave at its ideal time t0 + k/R (its burst's), in time order and among frames due together in
// increasing index order, with consecutive sequence numbers and its size from the mix order, while the
// period flows keep the 1 ms grid. Also: drops keep the sequence number, a reload that leaves a rated flow
// unchanged keeps its schedule, and a flow of a percentage of an unknown link speed is not sent.
#include "generator/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "generator/assign_records.h"
#include "generator/install.h"
#include "generator/schedule.h"
#include "generator/send_pass.h"
#include "generator/test_util.h"

namespace zel::gen {
namespace {

using test::l2_flow;
using test::l2_seq;
using test::loaded_table;
using test::record;
using test::recording_io;

constexpr std::int64_t kMs = 1000000;

struct seen {
    std::int64_t at;
    int flow;
    std::uint32_t seq;
    std::size_t size;
    bool operator==(const seen&) const = default;
};

std::ostream& operator<<(std::ostream& o, const seen& s) {
    return o << "{" << s.at << " flow " << s.flow << " seq " << s.seq << " size " << s.size << "}";
}

// The send loop on a clock that jumps to each event: ticks every millisecond from 1 ms on, rated bursts in
// between at their due times. Runs until `until` ns.
std::vector<seen> run(slot_table& t, std::int64_t until) {
    recording_io io;
    std::vector<seen> out;
    auto note = [&](std::int64_t at) {
        for (const auto& f : io.frames)
            out.push_back({at, l2_flow(f.bytes), l2_seq(f.bytes), f.bytes.size() + 4});
        io.frames.clear();
    };
    std::uint64_t tick = 0;
    std::int64_t tick_at = kMs;
    while (tick_at <= until) {
        t.paced().start(tick_at);
        const std::int64_t pace_at = t.paced().next_due();
        if (pace_at < tick_at) {
            pace_pass(t, pace_at, 64, io);
            note(pace_at);
            continue;
        }
        send_pass(t, ++tick, io, tick_at);
        note(tick_at);
        tick_at += kMs;
    }
    return out;
}

struct model_flow {
    int index;
    std::uint64_t rate_milli;  // 0: period flow
    std::uint32_t unit;
    std::uint32_t burst;
    std::vector<std::uint16_t> cycle;
    std::uint32_t period;
};

// The frames every flow owes up to `until`, each at its ideal time, computed frame by frame.
std::vector<seen> model(const std::vector<model_flow>& flows, std::int64_t until) {
    std::vector<seen> out;
    for (const model_flow& f : flows) {
        if (f.rate_milli == 0) {
            for (std::int64_t t = f.period * kMs; t <= until; t += f.period * kMs)
                out.push_back({t, f.index, static_cast<std::uint32_t>(t / (f.period * kMs) - 1), f.cycle[0]});
            continue;
        }
        std::uint64_t cost_before = 0;
        std::int64_t burst_at = 0;
        for (std::uint64_t k = 0;; ++k) {
            const std::uint16_t size = f.cycle[k % f.cycle.size()];
            if (k % f.burst == 0) {
                __extension__ using u128 = unsigned __int128;
                burst_at = kMs + static_cast<std::int64_t>(static_cast<u128>(cost_before) * 1000000000000ULL /
                                                           f.rate_milli);
            }
            if (burst_at > until) break;
            out.push_back({burst_at, f.index, static_cast<std::uint32_t>(k), size});
            cost_before += f.unit == ZEL_RATE_FPS    ? 1
                           : f.unit == ZEL_RATE_BITS ? 8ULL * size
                                                     : 8ULL * (size + 20);
        }
    }
    // Time order; frames due together by index, a flow's own frames in their order.
    std::stable_sort(out.begin(), out.end(), [](const seen& a, const seen& b) {
        return std::tie(a.at, a.flow) < std::tie(b.at, b.flow);
    });
    return out;
}

zel_tx_flow rated(int index, std::uint32_t unit, std::uint64_t milli, std::uint32_t burst = 0) {
    zel_tx_flow r = record(index);
    r.ext.rate_unit = unit;
    r.ext.rate = milli;
    r.ext.burst = burst;
    return r;
}

TEST(Pacing, FramesLeaveAtTheirIdealTimesBesideThePeriodFlows) {
    loaded_table lt{16};
    zel_tx_flow mix = rated(5, ZEL_RATE_BITS, 40000000000ULL);  // 40 Mbit/s of 64,594,1518:7,4,1
    const std::uint16_t sizes[] = {64, 594, 1518}, weights[] = {7, 4, 1};
    std::copy(std::begin(sizes), std::end(sizes), mix.ext.sizes);
    std::copy(std::begin(weights), std::end(weights), mix.ext.weights);
    mix.frame_size = 128;
    zel_tx_flow l1 = rated(9, ZEL_RATE_BITS_L1, 10000000000ULL);  // 10 Mbit/s with preamble and gap
    l1.frame_size = 1000;
    auto array =
        test::array({record(0, 0, 1), record(1, 0, 3), rated(2, ZEL_RATE_FPS, 3333333),  // 3333.333 fps
                     rated(3, ZEL_RATE_FPS, 1000000, 4),      // 1000 fps in bursts of 4
                     rated(4, ZEL_RATE_FPS, 1000000),         // 1000 fps: on the ticks
                     mix, rated(7, ZEL_RATE_FPS, 500), l1});  // 0.5 fps: frame 0 only
    apply_records(lt.table, array, 8, lt.err);
    setup_flows(lt.table, lt.env);
    const std::int64_t until = 60 * kMs;
    const std::vector<seen> got = run(lt.table, until);
    const std::vector<model_flow> flows = {
        {0, 0, 0, 1, {64}, 1},
        {1, 0, 0, 1, {64}, 3},
        {2, 3333333, ZEL_RATE_FPS, 1, {64}, 0},
        {3, 1000000, ZEL_RATE_FPS, 4, {64}, 0},
        {4, 1000000, ZEL_RATE_FPS, 1, {64}, 0},
        {5, 40000000000ULL, ZEL_RATE_BITS, 1, {64, 594, 64, 64, 594, 64, 1518, 64, 594, 64, 594, 64}, 0},
        {7, 500, ZEL_RATE_FPS, 1, {64}, 0},
        {9, 10000000000ULL, ZEL_RATE_BITS_L1, 1, {1000}, 0},
    };
    const std::vector<seen> want = model(flows, until);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_GT(got.size(), 900u);
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], want[k]) << k;
    // The byte counter counts each frame's own size.
    std::uint64_t mix_bytes = 0;
    for (const seen& s : want)
        if (s.flow == 5) mix_bytes += s.size;
    EXPECT_EQ(lt.table.slot(5).bytes, mix_bytes);
    EXPECT_EQ(lt.table.slot(5).packets,
              static_cast<std::uint64_t>(
                  std::count_if(want.begin(), want.end(), [](const seen& s) { return s.flow == 5; })));
}

TEST(Pacing, DropKeepsTheSequenceNumberAndTheSchedule) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({rated(1, ZEL_RATE_FPS, 4000000)}), 1, lt.err);  // every 250 us
    setup_flows(lt.table, lt.env);
    recording_io io;
    lt.table.paced().start(kMs);
    send_pass(lt.table, 1, io, kMs);
    io.fail_sends = 1;
    ASSERT_EQ(lt.table.paced().next_due(), kMs + 250000);
    pace_pass(lt.table, kMs + 250000, 64, io);
    EXPECT_EQ(lt.table.slot(1).dropped, 1u);
    EXPECT_EQ(lt.table.paced().next_due(), kMs + 500000);  // the failed frame's time is gone, not repeated
    pace_pass(lt.table, kMs + 500000, 64, io);
    ASSERT_EQ(io.frames.size(), 2u);
    EXPECT_EQ(l2_seq(io.frames[0].bytes), 0u);
    EXPECT_EQ(l2_seq(io.frames[1].bytes), 1u);
}

TEST(Pacing, FastFlowHandsOverSeveralFramesPerCallWithTheirOwnNumbers) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({rated(1, ZEL_RATE_FPS, 1000000000)}), 1, lt.err);  // 1 Mfps
    setup_flows(lt.table, lt.env);
    recording_io io;
    lt.table.paced().start(0);
    pace_pass(lt.table, 100000, 1000, io);
    ASSERT_EQ(io.frames.size(), 101u);
    EXPECT_LT(io.batches, 30);
    for (std::uint32_t k = 0; k < 101; ++k) {
        ASSERT_EQ(l2_seq(io.frames[k].bytes), k);
        ASSERT_EQ(io.frames[k].bytes.size(), 60u);
    }
}

TEST(Pacing, AFailedFrameHoldsBackTheRestOfItsFlowInTheBatch) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({rated(1, ZEL_RATE_FPS, 1000000000)}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    io.fail_nth = 10;  // inside the second batch of eight, behind the eight frames that go alone
    lt.table.paced().start(0);
    pace_pass(lt.table, 39000, 1000, io);
    // Frames 10 to 15 of the batch did not leave; the numbers on the wire have no gap.
    EXPECT_EQ(lt.table.slot(1).dropped, 6u);
    ASSERT_EQ(io.frames.size(), 40u - 6u);
    for (std::uint32_t k = 0; k < io.frames.size(); ++k) ASSERT_EQ(l2_seq(io.frames[k].bytes), k) << k;
    EXPECT_EQ(lt.table.slot(1).seq, 34u);
}

TEST(Pacing, LateBurstsCatchUpInTimeOrderWithoutSkipping) {
    loaded_table lt{4};
    apply_records(lt.table, test::array({rated(1, ZEL_RATE_FPS, 10000000), rated(2, ZEL_RATE_FPS, 5000000)}),
                  2, lt.err);
    setup_flows(lt.table, lt.env);
    recording_io io;
    lt.table.paced().start(kMs);
    // Held up for 2 ms: the frames due meanwhile leave back to back, earliest first, none skipped.
    pace_pass(lt.table, 3 * kMs, 1000, io);
    std::vector<int> order;
    for (const auto& f : io.frames) order.push_back(l2_flow(f.bytes));
    // 10 kfps: 0, 100 us, ... 2 ms (21 frames); 5 kfps: 0, 200 us, ... 2 ms (11 frames).
    ASSERT_EQ(order.size(), 32u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 5), (std::vector<int>{1, 2, 1, 1, 2}));
    EXPECT_EQ(lt.table.slot(1).seq, 21u);
    EXPECT_EQ(lt.table.slot(2).seq, 11u);
}

TEST(Pacing, UnchangedRatedFlowKeepsItsScheduleAcrossAReload) {
    loaded_table live{4}, shadow{4};
    shadow.table.borrow_records();
    auto load = [&] {
        apply_records(shadow.table, test::array({rated(1, ZEL_RATE_FPS, 3000000), record(2, 0, 5)}), 2,
                      shadow.err);
        std::vector<std::uint32_t> touched;
        shadow.env.touched = &touched;
        setup_flows(shadow.table, shadow.env);
        install_prepared(live.table, shadow.table, touched, true);
    };
    load();
    recording_io io;
    live.table.paced().start(kMs);
    pace_pass(live.table, 2 * kMs, 64, io);
    const std::int64_t due = live.table.paced().next_due();
    const std::uint32_t seq = live.table.slot(1).seq;
    load();  // the same records again
    live.table.paced().start(5 * kMs);
    EXPECT_EQ(live.table.paced().next_due(), due);
    EXPECT_EQ(live.table.slot(1).seq, seq);
}

TEST(Pacing, PercentOfAnUnknownLinkSpeedIsNotSent) {
    loaded_table lt{4};
    lt.env.link_mbps = -1;
    apply_records(lt.table, test::array({rated(1, ZEL_RATE_PERCENT, 50000)}), 1, lt.err);
    setup_flows(lt.table, lt.env);
    EXPECT_EQ(lt.table.slot(1).sendable, 0);
    EXPECT_NE(lt.errors().find("ERROR: The link speed of gbe0 is unknown, flow not sent (file: 0001)"),
              std::string::npos);
    loaded_table known{4};
    known.env.link_mbps = 1000;
    apply_records(known.table, test::array({rated(1, ZEL_RATE_PERCENT, 50000)}), 1, known.err);
    setup_flows(known.table, known.env);
    ASSERT_EQ(known.table.slot(1).sendable, 1);
    // 50 % of 1 Gbit/s in 64-byte frames with preamble and gap: one every 1.344 us.
    known.table.paced().start(0);
    recording_io io;
    pace_pass(known.table, 0, 64, io);
    EXPECT_EQ(known.table.paced().next_due(), 1344);
}

}  // namespace
}  // namespace zel::gen
