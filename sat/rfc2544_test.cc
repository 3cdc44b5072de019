// The searches against a model of a path that loses everything above a rate (and bursts longer than a
// buffer): the throughput lands within one resolution step below the path's rate, the reported rate is the
// one achieved, and the other tests stop where the rules say.
#include "sat/rfc2544.h"

#include <gtest/gtest.h>

#include "sat/trial.h"

namespace zel::sat {
namespace {

// A path that carries up to limit_bps (Layer 2) and bursts of up to buffer frames; a sender that achieves
// at most sender_bps.
struct model_path {
    double limit_bps = 0;
    std::uint64_t buffer = 0;
    double sender_bps = 1e12;
    int trials = 0;

    int operator()(std::uint32_t size, double bps, std::uint64_t max_frames, stream_measure& m,
                   std::vector<std::int64_t>* delays) {
        ++trials;
        m = {};
        const double achieved = std::min(bps, sender_bps);
        m.seconds = max_frames ? static_cast<double>(max_frames) * 8 * size / achieved : 1.0;
        m.sent = max_frames ? max_frames : static_cast<std::uint64_t>(achieved / (8.0 * size));
        m.sent_bytes = m.sent * size;
        m.offered_bps = static_cast<double>(m.sent_bytes) * 8 / m.seconds;
        if (max_frames)
            m.received = std::min(max_frames, buffer);
        else
            m.received = achieved <= limit_bps
                             ? m.sent
                             : static_cast<std::uint64_t>(static_cast<double>(m.sent) * limit_bps / achieved);
        m.received_bytes = m.received * size;
        m.received_bps = static_cast<double>(m.received_bytes) * 8 / m.seconds;
        if (delays) delays->assign(m.received, 1000);
        m.delay.count = m.received;
        return kTrialOk;
    }
};

trial_runner runner_of(model_path& p) {
    return [&p](std::uint32_t z, double r, std::uint64_t n, stream_measure& m, std::vector<std::int64_t>* d) {
        return p(z, r, n, m, d);
    };
}

TEST(SatSearch, ThroughputLandsWithinOneStepOfThePathsRate) {
    struct row {
        double limit_pct;  // of the line's Layer 2 rate at the size
        double resolution_pct;
    };
    const row rows[] = {{50, 1}, {50.5, 1}, {99.5, 1}, {3, 0.5}, {37.3, 2}, {100, 1}, {0.2, 1}};
    for (const row& r : rows) {
        rfc2544_settings s;
        s.line_bps = 100'000'000;
        s.resolution_pct = r.resolution_pct;
        const std::uint32_t size = 512;
        model_path p;
        p.limit_bps = line_l2_bps(s.line_bps, size) * r.limit_pct / 100;
        throughput_row t;
        ASSERT_EQ(search_throughput(s, size, runner_of(p), {}, t), kTrialOk);
        const double got_pct = 100 * t.rate_bps / line_l2_bps(s.line_bps, size);
        if (r.limit_pct < r.resolution_pct) {
            EXPECT_EQ(t.rate_bps, 0) << r.limit_pct;
            continue;
        }
        EXPECT_LE(got_pct, r.limit_pct + 1e-6) << r.limit_pct;
        EXPECT_GT(got_pct, r.limit_pct - r.resolution_pct - 1e-6) << r.limit_pct;
        EXPECT_NEAR(t.pct, got_pct, 1e-9);
        EXPECT_EQ(t.trials.size(), p.trials);
    }
}

TEST(SatSearch, TheAchievedRateIsReportedNotTheAskedOne) {
    rfc2544_settings s;
    s.line_bps = 1'000'000'000;
    model_path p;
    p.limit_bps = 1e12;    // the path loses nothing
    p.sender_bps = 300e6;  // but the sender reaches only 300 Mbit/s
    throughput_row t;
    ASSERT_EQ(search_throughput(s, 1518, runner_of(p), {}, t), kTrialOk);
    ASSERT_EQ(t.trials.size(), 1u);  // lossless at 100 %: no search
    EXPECT_NEAR(t.rate_bps, 300e6, 300e6 * 0.01);
}

TEST(SatSearch, BackToBackFindsTheBuffer) {
    rfc2544_settings s;
    s.line_bps = 100'000'000;
    s.resolution_pct = 0.1;  // of the burst length: the search narrows to it
    for (const std::uint64_t buffer : {std::uint64_t{1}, std::uint64_t{77}, std::uint64_t{5000}}) {
        model_path p;
        p.buffer = buffer;
        back_to_back_row b;
        ASSERT_EQ(search_back_to_back(s, 64, runner_of(p), {}, b), kTrialOk);
        EXPECT_LE(b.frames, buffer);
        EXPECT_GE(static_cast<double>(b.frames),
                  static_cast<double>(buffer) - std::max(1.0, static_cast<double>(buffer) * 0.0011));
    }
}

TEST(SatSearch, FrameLossStopsAfterTwoCleanSteps) {
    rfc2544_settings s;
    s.line_bps = 100'000'000;
    s.sizes = {1518};
    s.throughput = s.latency = s.back_to_back = false;
    model_path p;
    p.limit_bps = line_l2_bps(s.line_bps, 1518) * 0.65;
    rfc2544_result r;
    ASSERT_EQ(run_rfc2544(s, runner_of(p), {}, r), kTrialOk);
    ASSERT_EQ(r.frame_loss.size(), 1u);
    std::vector<double> pcts;
    for (const rfc2544_trial& t : r.frame_loss[0].steps) pcts.push_back(t.asked_pct);
    EXPECT_EQ(pcts, (std::vector<double>{100, 90, 80, 70, 60, 50}));
    EXPECT_GT(loss_ratio(r.frame_loss[0].steps[3].measure), 0);
    EXPECT_EQ(loss_ratio(r.frame_loss[0].steps[4].measure), 0);
}

TEST(SatSearch, PassNeedsAFigureOfEveryTest) {
    rfc2544_settings s;
    s.line_bps = 100'000'000;
    s.sizes = {64, 1518};
    s.latency_trials = 2;
    s.resolution_pct = 5;
    model_path p;
    p.limit_bps = 40e6;
    p.buffer = 100;
    rfc2544_result r;
    ASSERT_EQ(run_rfc2544(s, runner_of(p), {}, r), kTrialOk);
    EXPECT_TRUE(rfc2544_pass(s, r));
    EXPECT_EQ(r.latency[0].trials, 2u);
    p.buffer = 0;  // no burst gets through
    ASSERT_EQ(run_rfc2544(s, runner_of(p), {}, r), kTrialOk);
    EXPECT_FALSE(rfc2544_pass(s, r));
}

TEST(SatSearch, TheReplyOfASmallFrameIsLonger) {
    EXPECT_TRUE(reply_longer(64, kIpv4FrameOverhead));
    EXPECT_TRUE(reply_longer(94, kIpv4FrameOverhead));
    EXPECT_FALSE(reply_longer(95, kIpv4FrameOverhead));
    EXPECT_FALSE(reply_longer(128, kIpv4FrameOverhead));
}

}  // namespace
}  // namespace zel::sat
