// Unit tests of zel-top's engine: which stored line is the latest interval, what the run's totals take in,
// and the lines themselves, compared whole.
#include "top/top_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace zt = zel::top;

namespace {

struct utc_zone {
    utc_zone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
const utc_zone in_utc;

constexpr int64_t kT0 = 1798362000;  // 2026-12-27 09:00:00 UTC

zt::rx_record rec(int64_t time, int64_t elapsed, int64_t received, int64_t lost = 0) {
    zt::rx_record r;
    r.present = true;
    r.time = time;
    r.elapsed = elapsed;
    r.received = received;
    r.bytes = received * 64;
    r.lost = lost;
    return r;
}

// A flow started at kT0 with 60-second records; its status row comes every 30 seconds.
zt::flow_rows udp_flow() {
    zt::flow_rows f;
    f.idx = 2;
    f.flow_id = 2;
    f.layer = 4;
    f.name = "udp-two-way";
    f.before = rec(kT0 + 60, 60, 6000);
    f.last = rec(kT0 + 120, 120, 6000, 3);
    f.results = {2, 12000, 768000, 3, 1, 2};
    return f;
}

TEST(TopFigures, OpenIntervalOfTheStatusRow) {
    zt::flow_rows f = udp_flow();
    f.status = rec(kT0 + 150, 150, 3000, 1);
    EXPECT_EQ(zt::newest_record(f), &f.status);
    EXPECT_EQ(zt::run_start(f), kT0);
    const zt::flow_figures g = zt::figures_of(f);
    EXPECT_EQ(g.as_of, kT0 + 150);
    EXPECT_EQ(g.seconds, 30);  // since the latest result record
    EXPECT_EQ(g.received, 3000);
    EXPECT_EQ(g.lost, 1);
    EXPECT_EQ(g.total.received, 15000);  // the records and the open interval
    EXPECT_EQ(g.total.lost, 4);
    EXPECT_EQ(g.total.dup, 1);
    EXPECT_EQ(g.total.reordered, 2);
}

TEST(TopFigures, StatusOfTheSameSecondIsTheRecord) {
    zt::flow_rows f = udp_flow();
    f.status = rec(kT0 + 120, 120, 6000, 3);  // written just before the RESULTS line of that second
    EXPECT_EQ(zt::newest_record(f), &f.last);
    const zt::flow_figures g = zt::figures_of(f);
    EXPECT_EQ(g.seconds, 60);  // from the record before
    EXPECT_EQ(g.total.received, 12000);
    EXPECT_EQ(g.total.lost, 3);
}

TEST(TopFigures, FirstIntervalAndANewRun) {
    zt::flow_rows first;
    first.layer = 2;
    first.last = rec(kT0 + 45, 45, 4500);
    first.results = {1, 4500, 288000, 0, 0, 0};
    EXPECT_EQ(zt::figures_of(first).seconds, 45);  // counted from the flow's start

    // The daemon started again at kT0 + 200: its status row is the whole run, the old records are not.
    zt::flow_rows again = udp_flow();
    again.status = rec(kT0 + 230, 30, 3000);
    again.results = {};
    EXPECT_EQ(zt::run_start(again), kT0 + 200);
    const zt::flow_figures g = zt::figures_of(again);
    EXPECT_EQ(g.seconds, 30);
    EXPECT_EQ(g.total.received, 3000);

    zt::flow_rows none;
    EXPECT_EQ(zt::newest_record(none), nullptr);
    EXPECT_EQ(zt::figures_of(none).seconds, 0);
}

TEST(TopLines, WholeLines) {
    zt::flow_rows udp = udp_flow();
    udp.status = rec(kT0 + 150, 150, 3000, 1);
    udp.status.bytes = 3000 * 512;
    udp.status.delays[zt::series_tw] = {{true, 8.797}, {true, 9.1}, {true, 0.12}};
    udp.status.delays[zt::series_ow_near] = {{true, 4.34}, {}, {}};
    udp.status.delays[zt::series_zel] = {{true, 0.0}, {}, {true, 0.0}};  // not a series of UDP flows
    udp.tx = {true, 2, 15010, 0};
    zt::flow_rows l2;
    l2.idx = 1;
    l2.flow_id = 1;
    l2.layer = 2;
    l2.name = "l2-to-far";
    l2.before = rec(kT0 + 60, 60, 720000);
    l2.last = rec(kT0 + 120, 120, 719997, 3);
    l2.results = {2, 1439997, 0, 3, 0, 0};
    const zt::view_source src{"/var/log/zel/zelrxd-gbe0.db", "/var/log/zel/zelgend-gbe0.db"};
    const std::vector<std::string> lines = zt::view_lines(src, {l2, udp});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "zel-top: /var/log/zel/zelrxd-gbe0.db (generator: /var/log/zel/zelgend-gbe0.db), 2 flows, "
              "latest record 27.12.2026 09:02:30");
    EXPECT_EQ(
        lines[1],
        "FLOW NAME         TYPE  FRAMES/S    BIT/S   LOST   LOSS%  ALL FRAMES  ALL LOST ALL LOSS%    DUP"
        "    REO        SENT  DROPPED DELAY us avg/p99/jitter");
    EXPECT_EQ(
        lines[2],
        "0001 l2-to-far    L2     12000.0    6.14M      3  0.0004     1439997         3    0.0002      0"
        "      0           -        - -");
    EXPECT_EQ(
        lines[3],
        "0002 udp-two-way  UDP      100.0  409.60k      1   0.033       15000         4     0.027      1"
        "      2       15010        0 tw 8.797/9.100/0.120  owne 4.340/-/-");
}

TEST(TopLines, Texts) {
    EXPECT_EQ(zt::bit_rate_text(0, 10), "0");
    EXPECT_EQ(zt::bit_rate_text(64, 1), "512");
    EXPECT_EQ(zt::bit_rate_text(6400, 1), "51.20k");
    EXPECT_EQ(zt::bit_rate_text(125000000, 1), "1.00G");
    EXPECT_EQ(zt::bit_rate_text(100, 0), "-");
    EXPECT_EQ(zt::frame_rate_text(30, 60), "0.5");
    EXPECT_EQ(zt::frame_rate_text(30, 0), "-");
    // A name is shown as text, never as terminal commands; well-formed UTF-8 stays.
    EXPECT_EQ(zt::printable("a\x1b[2Jb\x7f\x9b\xc2\x9bz"), "a?[2Jb????z");
    EXPECT_EQ(zt::printable("strom-\xc3\xbc"), "strom-\xc3\xbc");
    EXPECT_EQ(zt::clip_line("ab\xc3\xbc"
                            "cd",
                            3),
              "ab\xc3\xbc");
    EXPECT_EQ(zt::clip_line("abc", 0), "abc");
    EXPECT_EQ(zt::clip_line("abc", 10), "abc");
}

}  // namespace
