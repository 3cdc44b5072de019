// Unit tests of the report tick's gate with real threads: which frames a receive thread holds back and for
// how long, and when the report thread may take a tick's figures.
#include "analyzer/tick_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace zel::rx {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kTick = 1'700'000'000'000'000'000;  // a boundary, ns
constexpr std::int64_t kMs = 1'000'000;

// Short waits, so that the bounds are seen quickly.
gate_timing timing() { return {25 * kMs, 150 * kMs, 300 * kMs, 5}; }

TEST(TickGate, AFrameAtOrAfterTheBoundaryWaitsForTheTakeOthersPass) {
    tick_gate g(timing());
    g.set_boundary(kTick);
    g.before_frame(0, kTick - 1);  // before: at once
    g.before_frame(0, 0);          // no receive time: never held
    auto held = std::async(std::launch::async, [&] { g.before_frame(0, kTick); });
    EXPECT_EQ(held.wait_for(30ms), std::future_status::timeout) << "a frame of the next interval went on";
    // Held at the boundary, receiver 0 is past it; receiver 1 is not until it has been idle long enough.
    EXPECT_FALSE(g.receivers_past(kTick));
    g.idle(1, kTick + 25 * kMs - 1);
    EXPECT_FALSE(g.receivers_past(kTick));
    g.idle(1, kTick + 25 * kMs);
    EXPECT_TRUE(g.receivers_past(kTick));
    EXPECT_TRUE(g.wait_receivers());
    g.set_boundary(kTick + 1000 * kMs);  // the take is done
    EXPECT_EQ(held.wait_for(1s), std::future_status::ready);
    g.before_frame(0, kTick + 999 * kMs);  // now in the open interval: at once
}

TEST(TickGate, ATakeThatDoesNotComeHoldsFramesBackOnlyForAWhile) {
    tick_gate g(timing());
    g.set_boundary(kTick);
    const auto t0 = std::chrono::steady_clock::now();
    g.before_frame(1, kTick + 5);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
    // Given up for this boundary: the frames after it go on at once, the other receiver's too.
    const auto t1 = std::chrono::steady_clock::now();
    g.before_frame(1, kTick + 6);
    g.before_frame(0, kTick + 7);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 250ms) << "held again";
    // The next boundary holds again.
    g.set_boundary(kTick + 1000 * kMs);
    auto held = std::async(std::launch::async, [&] { g.before_frame(0, kTick + 1000 * kMs); });
    EXPECT_EQ(held.wait_for(30ms), std::future_status::timeout);
    g.set_boundary(kTick + 2000 * kMs);
    EXPECT_EQ(held.wait_for(1s), std::future_status::ready);
}

TEST(TickGate, TheReportWaitsForReceiversThatAreBehindButNotForEver) {
    tick_gate g(timing());
    g.set_boundary(kTick);
    // Neither receiver has said anything since the boundary: the report waits its longest, then takes.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(g.wait_receivers());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
    // One receiver idle long after the boundary, the other reaching it while the report waits.
    g.idle(0, kTick + 30 * kMs);
    auto report = std::async(std::launch::async, [&] { return g.wait_receivers(); });
    EXPECT_EQ(report.wait_for(20ms), std::future_status::timeout);
    auto held = std::async(std::launch::async, [&] { g.before_frame(1, kTick + 1); });
    ASSERT_EQ(report.wait_for(1s), std::future_status::ready);
    EXPECT_TRUE(report.get());
    g.set_boundary(kTick + 1000 * kMs);
    EXPECT_EQ(held.wait_for(1s), std::future_status::ready);
    // A receiver without a socket never holds a tick up.
    tick_gate h(timing());
    h.set_boundary(kTick);
    h.idle(0, INT64_MAX);
    h.idle(1, INT64_MAX);
    EXPECT_TRUE(h.receivers_past(kTick));
}

}  // namespace
}  // namespace zel::rx
