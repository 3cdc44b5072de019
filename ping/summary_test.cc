// Unit tests of the figures and their text: the loss percentage, millisecond text, minimum, mean, maximum,
// mean deviation and percentiles, the reply line and the summary lines with and without replies.
#include "ping/summary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zel::ping {
namespace {

TEST(Summary, LossText) {
    struct {
        std::uint64_t sent, received;
        const char* text;
    } cases[] = {
        {0, 0, "0%"},
        {10, 10, "0%"},
        {10, 8, "20%"},
        {40, 39, "2.5%"},
        {3, 2, "33.3%"},
        {3, 1, "66.7%"},
        {10, 0, "100%"},
        {1, 0, "100%"},
        {2000, 1999, "0.1%"},     // 0.05% rounds up
        {100000, 99999, "0.1%"},  // 0.001%: some loss never shows as none
        {100000, 1, "99.9%"},     // 99.999%: one reply never shows as total loss
        {7, 3, "57.1%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loss_text(c.sent, c.received), c.text) << c.sent << " " << c.received;
}

TEST(Summary, MillisecondText) {
    struct {
        double ns;
        const char* text;
    } cases[] = {{0, "0.000"},           {45500, "0.046"}, {45499, "0.045"},  {1000000, "1.000"},
                 {123456789, "123.457"}, {-400, "0.000"},  {-1500, "-0.002"}, {-2000000, "-2.000"}};
    for (const auto& c : cases) EXPECT_EQ(ms_text(c.ns), c.text) << c.ns;
}

ping_session with_rtts(const std::vector<std::int64_t>& rtt_ns, std::uint64_t sent) {
    ping_session s;
    s.sent_ns.assign(sent, 0);
    s.answered.assign(sent, 0);
    for (std::size_t i = 0; i < rtt_ns.size(); ++i) {
        ping_reply r;
        r.seq = static_cast<std::uint32_t>(i);
        r.rtt_ns = rtt_ns[i];
        r.tw_ns = rtt_ns[i] - 10000;
        r.ttl = 255;
        s.replies.push_back(r);
    }
    s.received = rtt_ns.size();
    return s;
}

TEST(Summary, Figures) {
    // 1 to 100 us, shuffled: nearest-rank percentiles are the 50th, 95th and 99th smallest values.
    std::vector<std::int64_t> v;
    for (int i = 0; i < 100; ++i) v.push_back(((i * 37) % 100 + 1) * 1000);
    const ping_stats st = summarize(with_rtts(v, 100));
    EXPECT_TRUE(st.have_times);
    EXPECT_EQ(st.rtt_min, 1000);
    EXPECT_EQ(st.rtt_max, 100000);
    EXPECT_DOUBLE_EQ(st.rtt_avg, 50500);
    EXPECT_NEAR(st.rtt_mdev, std::sqrt((100.0 * 100.0 - 1.0) / 12.0) * 1000.0, 1e-6);
    EXPECT_EQ(st.rtt_p50, 50000);
    EXPECT_EQ(st.rtt_p95, 95000);
    EXPECT_EQ(st.rtt_p99, 99000);
    EXPECT_EQ(st.tw_min, -9000);
    EXPECT_DOUBLE_EQ(st.tw_avg, 40500);
    EXPECT_EQ(st.tw_max, 90000);

    // Few replies: each percentile is one of them; a single reply is every figure and deviates by nothing.
    const ping_stats two = summarize(with_rtts({30000, 10000}, 5));
    EXPECT_EQ(two.rtt_p50, 10000);
    EXPECT_EQ(two.rtt_p95, 30000);
    EXPECT_EQ(two.lost, 3u);
    const ping_stats one = summarize(with_rtts({42000}, 1));
    EXPECT_EQ(one.rtt_min, 42000);
    EXPECT_EQ(one.rtt_p99, 42000);
    EXPECT_EQ(one.rtt_mdev, 0);
}

TEST(Summary, ReplyLine) {
    ping_reply r;
    r.seq = 17;
    r.rtt_ns = 52345;
    r.tw_ns = 40101;
    r.ttl = 255;
    EXPECT_EQ(reply_line(49, "198.18.0.2", r),
              "49 bytes from 198.18.0.2: seq=17 rtt=0.052 ms tw=0.040 ms ttl=255");
    r.duplicate = true;
    EXPECT_EQ(reply_line(49, "198.18.0.2", r),
              "49 bytes from 198.18.0.2: seq=17 rtt=0.052 ms tw=0.040 ms ttl=255 (DUP!)");
}

TEST(Summary, ImpossibleReflectorTimes) {
    // Round trips of 100 to 400 us; the 100 and 300 us replies have reflector times that cannot be true:
    // their round trips count, their two-way delays do not.
    ping_session s = with_rtts({100000, 200000, 300000, 400000}, 4);
    s.replies[0].bad_times = s.replies[2].bad_times = true;
    s.bad_times = 2;
    const ping_stats st = summarize(s);
    EXPECT_EQ(st.bad_times, 2u);
    EXPECT_EQ(st.rtt_min, 100000);
    EXPECT_DOUBLE_EQ(st.rtt_avg, 250000);
    EXPECT_TRUE(st.have_tw);
    EXPECT_EQ(st.tw_min, 190000);
    EXPECT_DOUBLE_EQ(st.tw_avg, 290000);
    EXPECT_EQ(st.tw_max, 390000);
    EXPECT_EQ(summary_text("far", st),
              "--- far zel-ping statistics ---\n"
              "4 sent, 4 received, 0% lost, 0 duplicates, 0 reordered, 2 bad reflector times\n"
              "rtt min/avg/max/mdev = 0.100/0.250/0.400/0.112 ms\n"
              "rtt p50/p95/p99 = 0.200/0.400/0.400 ms\n"
              "tw min/avg/max = 0.190/0.290/0.390 ms\n");

    // Not one two-way delay to show.
    ping_session all = with_rtts({100000, 200000}, 2);
    for (ping_reply& r : all.replies) r.bad_times = true;
    all.bad_times = 2;
    const ping_stats none = summarize(all);
    EXPECT_TRUE(none.have_times);
    EXPECT_FALSE(none.have_tw);
    EXPECT_EQ(summary_text("far", none),
              "--- far zel-ping statistics ---\n"
              "2 sent, 2 received, 0% lost, 0 duplicates, 0 reordered, 2 bad reflector times\n"
              "rtt min/avg/max/mdev = 0.100/0.150/0.200/0.050 ms\n"
              "rtt p50/p95/p99 = 0.100/0.200/0.200 ms\n"
              "tw min/avg/max = -/-/- ms\n");

    ping_reply r;
    r.seq = 3;
    r.rtt_ns = 52345;
    r.tw_ns = -940101;
    r.ttl = 64;
    r.bad_times = true;
    EXPECT_EQ(reply_line(41, "198.18.0.2", r),
              "41 bytes from 198.18.0.2: seq=3 rtt=0.052 ms tw=- ms ttl=64 (BAD T2/T3!)");
    r.duplicate = true;
    EXPECT_EQ(reply_line(41, "198.18.0.2", r),
              "41 bytes from 198.18.0.2: seq=3 rtt=0.052 ms tw=- ms ttl=64 (DUP!) (BAD T2/T3!)");
}

TEST(Summary, Text) {
    ping_session s = with_rtts({100000, 200000, 300000, 400000}, 5);
    s.duplicates = 1;
    s.received = 3;
    s.reordered = 2;
    EXPECT_EQ(summary_text("far", summarize(s)),
              "--- far zel-ping statistics ---\n"
              "5 sent, 3 received, 40% lost, 1 duplicates, 2 reordered\n"
              "rtt min/avg/max/mdev = 0.100/0.250/0.400/0.112 ms\n"
              "rtt p50/p95/p99 = 0.200/0.400/0.400 ms\n"
              "tw min/avg/max = 0.090/0.240/0.390 ms\n");
    EXPECT_EQ(summary_text("198.18.0.2", summarize(with_rtts({}, 3))),
              "--- 198.18.0.2 zel-ping statistics ---\n"
              "3 sent, 0 received, 100% lost, 0 duplicates, 0 reordered\n"
              "rtt min/avg/max/mdev = -/-/-/- ms\n"
              "rtt p50/p95/p99 = -/-/- ms\n"
              "tw min/avg/max = -/-/- ms\n");
}

}  // namespace
}  // namespace zel::ping
