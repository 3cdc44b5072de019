// Report stream: the flow line and its NULL rules, day bounds across daylight-saving changes, and the report
// tick's STATUS/RESULTS schedule.
#include "analyzer/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyzer/flow_update.h"
#include "analyzer/series.h"
#include "analyzer/tracker.h"
#include "tests/lib/test_kit.h"

namespace {

using zel::test::written_by;

class LocalZone : public ::testing::Test {
  protected:
    void use_zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

zel::rx::rx_flow udp_flow() {
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 1700000000 - 3600);
    f.conf.index = 3;
    f.conf.flow_id = 7;
    f.conf.layer = zel::tf::layer_code(zel::tf::layer::udp);
    f.conf.state = zel::tf::state_code(zel::tf::flow_state::on);
    return f;
}

const char* kAllNull =
    " ZELAVGD NULL ZELMAXD NULL ZELMIND NULL ZELJ NULL OWNEAVGD NULL OWNEMAXD NULL OWNEMIND NULL OWNEJ NULL"
    " OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL";

TEST(FlowLine, NoFramesAllNull) {
    zel::rx::rx_flow f = udp_flow();
    std::string s = written_by([&](std::FILE* o) { zel::rx::write_flow_line(o, f, 1700000000); });
    EXPECT_EQ(
        s, std::string("NUM 3 ID 7 T UDP TS 1700000000 ELA 3600 P 0 B 0") + kAllNull + " FL 0 DUP 0 REO 0\n");
}

struct null_case {
    const char* what;
    std::vector<zel::rx::delay_sample> samples;
    const char* items;
};

TEST(FlowLine, NullTable) {
    const null_case cases[] = {
        {"one sender sample",
         {{1, 0, 0, 1500, 0, 18}},
         " ZELAVGD 0.000 ZELMAXD 0.000 ZELMIND 0.000 ZELJ NULL OWNEAVGD 1.500 OWNEMAXD 1.500 OWNEMIND 1.500"
         " OWNEJ NULL OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND "
         "NULL"
         " TWJ NULL"},
        {"two sender samples",
         {{1, 0, 0, 1000, 0, 18}, {2, 0, 0, 3000, 0, 18}},
         " ZELAVGD 0.000 ZELMAXD 0.000 ZELMIND 0.000 ZELJ 0.000 OWNEAVGD 2.000 OWNEMAXD 3.000 OWNEMIND 1.000"
         " OWNEJ 0.125 OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND "
         "NULL"
         " TWJ NULL"},
        {"one reflected sample",
         {{1, 30000, 1000010000, -999980000, 1, 49}},
         " ZELAVGD 0.000 ZELMAXD 0.000 ZELMIND 0.000 ZELJ NULL OWNEAVGD -999980.000 OWNEMAXD -999980.000"
         " OWNEMIND -999980.000 OWNEJ NULL OWFEAVGD 1000010.000 OWFEMAXD 1000010.000 OWFEMIND 1000010.000"
         " OWFEJ NULL TWAVGD 30.000 TWMAXD 30.000 TWMIND 30.000 TWJ NULL"},
        {"reflected then sender",
         {{1, 2000, 3000, 4000, 1, 49}, {2, 0, 0, 2000, 0, 18}},
         " ZELAVGD 0.000 ZELMAXD 0.000 ZELMIND 0.000 ZELJ 0.000 OWNEAVGD 3.000 OWNEMAXD 4.000 OWNEMIND 2.000"
         " OWNEJ 0.125 OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND "
         "NULL"
         " TWJ NULL"},
        {"sender then reflected",
         {{1, 0, 0, 2000, 0, 18}, {2, 2000, 3000, 4000, 1, 49}},
         " ZELAVGD 0.000 ZELMAXD 0.000 ZELMIND 0.000 ZELJ 0.000 OWNEAVGD 3.000 OWNEMAXD 4.000 OWNEMIND 2.000"
         " OWNEJ 0.125 OWFEAVGD 1.500 OWFEMAXD 3.000 OWFEMIND 0.000 OWFEJ 0.188 TWAVGD 1.000 TWMAXD 2.000"
         " TWMIND 0.000 TWJ 0.125"},
    };
    for (const null_case& c : cases) {
        zel::rx::rx_flow f = udp_flow();
        for (const auto& s : c.samples) zel::rx::apply_delay_sample(f, s);
        zel::rx::compute_lost(f.seq);
        zel::rx::compute_averages(f);
        std::string line = written_by([&](std::FILE* o) { zel::rx::write_flow_line(o, f, 1700000000); });
        const std::size_t from = line.find(" ZELAVGD"), to = line.find(" FL ");
        ASSERT_NE(from, std::string::npos);
        EXPECT_EQ(line.substr(from, to - from), c.items) << c.what;
    }
}

TEST(FlowLine, L2FlowShowsZelAndZeroOwne) {
    zel::rx::rx_flow f = udp_flow();
    f.conf.layer = zel::tf::layer_code(zel::tf::layer::l2);
    f.conf.index = 12;
    f.conf.flow_id = 12;
    zel::rx::apply_l2_sample(f, {64, 1, 100, 150});
    zel::rx::apply_l2_sample(f, {64, 2, 100, 175});
    zel::rx::apply_l2_sample(f, {64, 4, 100, 125});
    zel::rx::compute_lost(f.seq);
    zel::rx::compute_averages(f);
    std::string s = written_by([&](std::FILE* o) { zel::rx::write_flow_line(o, f, 1700000000); });
    EXPECT_EQ(
        s,
        "NUM 12 ID 12 T L2 TS 1700000000 ELA 3600 P 3 B 192 ZELAVGD 0.400 ZELMAXD 0.600 ZELMIND 0.200"
        " ZELJ 0.037 OWNEAVGD 0.000 OWNEMAXD 0.000 OWNEMIND 0.000 OWNEJ 0.000 OWFEAVGD NULL OWFEMAXD NULL"
        " OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL FL 1 DUP 0 REO 0\n");
}

TEST_F(LocalZone, DayBoundsAcrossDaylightSaving) {
    use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct day_case {
        const char* what;
        std::int64_t t, start, len;
    };
    // 2026-03-29 (spring forward) has 23 hours, 2026-10-25 (fall back) 25.
    const day_case cases[] = {
        {"ordinary winter day", 1767268800, 1767222000, 86400},            // 2026-01-01 12:00 UTC
        {"spring day, before the change", 1774742400, 1774738800, 82800},  // 00:00 UTC = 01:00 CET
        {"spring day, after the change", 1774789200, 1774738800, 82800},   // 13:00 UTC = 15:00 CEST
        {"autumn day, before the change", 1792886400, 1792879200, 90000},  // 00:00 UTC = 02:00 CEST
        {"autumn day, after the change", 1792929600, 1792879200, 90000},   // 12:00 UTC = 13:00 CET
        {"summer day", 1782208800, 1782165600, 86400},                     // 2026-06-23 10:00 UTC
    };
    for (const day_case& c : cases) {
        zel::rx::day_span d = zel::rx::day_bounds(c.t);
        EXPECT_EQ(d.start, c.start) << c.what;
        EXPECT_EQ(d.end - d.start, c.len) << c.what;
    }
}

TEST_F(LocalZone, DayBoundsUtc) {
    use_zone("UTC0");
    zel::rx::day_span d = zel::rx::day_bounds(1700000000);
    EXPECT_EQ(d.start, 1699920000);
    EXPECT_EQ(d.end, 1700006400);
}

// Report ticks over a small table; returns the whole stream.
struct tick_table {
    std::vector<zel::rx::rx_flow> slots = std::vector<zel::rx::rx_flow>(4);
    zel::rx::day_span day;
    tick_table() {
        for (auto& f : slots) zel::rx::flow_reset(f, 0);
        day = zel::rx::day_bounds(1699920000);
    }
    zel::rx::rx_flow& add(std::uint16_t id, std::int32_t period, std::uint32_t start) {
        zel::rx::rx_flow& f = slots[id];
        zel::rx::flow_reset(f, start);
        f.conf.index = id;
        f.conf.flow_id = id;
        f.conf.state = zel::tf::state_code(zel::tf::flow_state::on);
        f.conf.layer = zel::tf::layer_code(zel::tf::layer::l2);
        f.conf.period = period;
        return f;
    }
    // A whole tick: the take, then the write, with no frame between them.
    std::string tick(std::int64_t ts, std::int32_t stper) {
        const auto n = static_cast<std::uint32_t>(slots.size());
        zel::rx::report_snapshot snap;
        EXPECT_TRUE(snap.reserve(n));
        zel::rx::report_take(snap, slots.data(), n, ts, stper, day);
        return written_by([&](std::FILE* o) { zel::rx::report_write(o, snap, ts); });
    }
};

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST_F(LocalZone, ScheduleOnBoundaries) {
    use_zone("UTC0");
    tick_table t;
    const std::int64_t midnight = 1699920000;
    t.add(1, 60, static_cast<std::uint32_t>(midnight + 36000 - 100));
    t.add(2, 11, static_cast<std::uint32_t>(midnight + 36000 - 100));
    // 10:00:00: STATUS for both, RESULTS for flow 1 (60 divides), not for flow 2 (36000 % 11 = 8).
    std::string s = t.tick(midnight + 36000, 30);
    EXPECT_EQ(count(s, "STATUS {\n"), 1);
    EXPECT_EQ(count(s, "RESULTS {\nNUM 1 "), 1);
    EXPECT_EQ(count(s, "NUM 2 "), 1);
    // 10:00:01: nothing due.
    EXPECT_EQ(t.tick(midnight + 36001, 30), "");
    // 10:00:03 (36003 = 11 * 3273): RESULTS for flow 2 only, no STATUS.
    s = t.tick(midnight + 36003, 30);
    EXPECT_EQ(s.rfind("RESULTS {\nNUM 2 ", 0), 0u);
    EXPECT_EQ(count(s, "STATUS"), 0);
    EXPECT_EQ(count(s, "}\n"), 1);
    // 10:00:30: STATUS only.
    s = t.tick(midnight + 36030, 30);
    EXPECT_EQ(s.rfind("STATUS {\nNUM 1 ", 0), 0u);
    EXPECT_EQ(count(s, "RESULTS"), 0);
}

TEST_F(LocalZone, StatusLinesDoNotResetResultsDo) {
    use_zone("UTC0");
    tick_table t;
    const std::int64_t midnight = 1699920000;
    zel::rx::rx_flow& f = t.add(1, 60, static_cast<std::uint32_t>(midnight + 10));
    zel::rx::apply_l2_sample(f, {64, 1, 0, 10});
    zel::rx::apply_l2_sample(f, {64, 3, 0, 10});
    std::string s = t.tick(midnight + 30, 30);
    EXPECT_NE(s.find(" P 2 B 128 "), std::string::npos);
    EXPECT_NE(s.find(" FL 1 "), std::string::npos);
    EXPECT_EQ(f.seq.frames, 2u);
    s = t.tick(midnight + 60, 30);
    EXPECT_EQ(count(s, " P 2 B 128 "), 2);  // STATUS and RESULTS lines
    EXPECT_EQ(f.seq.frames, 0u);
    s = t.tick(midnight + 120, 30);
    EXPECT_EQ(count(s, " P 0 B 0 ZELAVGD NULL"), 2);
    EXPECT_EQ(count(s, " FL 0 DUP 0 REO 0\n"), 2);
}

TEST(FlowLine, UnstampedL2FlowHasNullZel) {
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 1699999990);
    f.conf.index = 1;
    f.conf.flow_id = 1;
    f.conf.state = zel::tf::state_code(zel::tf::flow_state::on);
    f.conf.layer = zel::tf::layer_code(zel::tf::layer::l2);
    for (std::uint32_t seq = 1; seq <= 3; ++seq)
        zel::rx::apply_l2_sample(f, {64, seq, zel::rx::kL2TxUnstamped, zel::rx::kL2RxUnstamped});
    zel::rx::compute_lost(f.seq);
    zel::rx::compute_averages(f);
    const std::string s = written_by([&](std::FILE* o) { zel::rx::write_flow_line(o, f, 1700000000); });
    EXPECT_NE(s.find(" P 3 B 192 ZELAVGD NULL ZELMAXD NULL ZELMIND NULL ZELJ NULL "), std::string::npos) << s;
    EXPECT_NE(s.find(" FL 0 DUP 0 REO 0\n"), std::string::npos) << s;
}

TEST_F(LocalZone, TakeThenWriteIsTheTickOfTheTakeTime) {
    use_zone("UTC0");
    const std::int64_t midnight = 1699920000;
    tick_table a, b;
    for (tick_table* t : {&a, &b}) {
        zel::rx::rx_flow& f = t->add(1, 60, static_cast<std::uint32_t>(midnight + 10));
        zel::rx::apply_l2_sample(f, {64, 1, 0, 10});
        zel::rx::apply_l2_sample(f, {64, 3, 0, 20});
        t->add(2, 30, static_cast<std::uint32_t>(midnight + 10));
        t->add(3, 7, static_cast<std::uint32_t>(midnight + 10));  // in the STATUS block only
    }
    const std::string whole = a.tick(midnight + 60, 30);
    zel::rx::report_snapshot snap;
    ASSERT_TRUE(snap.reserve(static_cast<std::uint32_t>(b.slots.size())));
    zel::rx::report_take(snap, b.slots.data(), static_cast<std::uint32_t>(b.slots.size()), midnight + 60, 30,
                         b.day);
    // The intervals start over at the take; a frame counted before the lines are written is the next one's.
    EXPECT_EQ(b.slots[1].seq.frames, 0u);
    zel::rx::apply_l2_sample(b.slots[1], {64, 4, 0, 30});
    const std::string split =
        written_by([&](std::FILE* o) { zel::rx::report_write(o, snap, midnight + 60); });
    EXPECT_EQ(split, whole);
    EXPECT_EQ(count(split, "STATUS {\n"), 1);
    EXPECT_EQ(count(split, "NUM 3 "), 1);
    EXPECT_EQ(count(split, "NUM 2 "), 2);
    EXPECT_EQ(count(split, " P 2 B 128 "), 2);
    EXPECT_EQ(b.slots[1].seq.frames, 1u);
    EXPECT_EQ(b.day.start, a.day.start);
}

TEST_F(LocalZone, FlowStartedThisSecondIsLeftOut) {
    use_zone("UTC0");
    tick_table t;
    const std::int64_t midnight = 1699920000;
    t.add(1, 1, static_cast<std::uint32_t>(midnight + 30));
    EXPECT_EQ(t.tick(midnight + 30, 30), "STATUS {\n}\n");
    std::string s = t.tick(midnight + 31, 30);
    EXPECT_EQ(s.rfind("RESULTS {\nNUM 1 ID 1 T L2 TS 1699920031 ELA 1 P 0", 0), 0u);
}

TEST_F(LocalZone, NewDayReportsEveryFlow) {
    use_zone("UTC0");
    tick_table t;
    const std::int64_t midnight = 1699920000;
    t.add(1, 7, static_cast<std::uint32_t>(midnight + 100));
    t.add(3, 3600, static_cast<std::uint32_t>(midnight + 100));
    const std::int64_t next = midnight + 86400;
    // 86400 % 7 != 0, and a status period of 7000 does not divide the day either: the new day forces both.
    std::string s = t.tick(next, 7000);
    EXPECT_EQ(count(s, "STATUS {\n"), 1);
    EXPECT_EQ(count(s, "RESULTS {\n"), 1);
    EXPECT_EQ(count(s, "NUM 1 "), 2);
    EXPECT_EQ(count(s, "NUM 3 "), 2);
    EXPECT_EQ(t.day.start, next);
    // After midnight the intervals start again from the new day.
    EXPECT_EQ(count(t.tick(next + 7, 7000), "NUM 1 "), 1);
}

TEST_F(LocalZone, NoFlowsEmptyStatusNoResults) {
    use_zone("UTC0");
    tick_table t;
    EXPECT_EQ(t.tick(1699920000 + 60, 30), "STATUS {\n}\n");
    EXPECT_EQ(t.tick(1699920000 + 61, 30), "");
}

TEST_F(LocalZone, OffFlowsAreNotReported) {
    use_zone("UTC0");
    tick_table t;
    zel::rx::rx_flow& f = t.add(2, 1, 5);
    f.conf.state = 0;
    EXPECT_EQ(t.tick(1699920000 + 60, 30), "STATUS {\n}\n");
}

// Start-up's allocations: the flow table and the snapshot's three arrays, in that order. Any of them failing
// ends start-up as the flow table's does, and keeps nothing.
int calls_left = 0;
void* failing_after(std::size_t count, std::size_t size) {
    if (calls_left-- == 0) {
        errno = ENOMEM;
        return nullptr;
    }
    return std::calloc(count, size);
}

TEST(StartUp, NoMemoryForTheTableOrTheSnapshotEndsIt) {
    for (int fail_at = 0; fail_at < 4; ++fail_at) {
        calls_left = fail_at;
        zel::rx::rx_flow* table = nullptr;
        zel::rx::report_snapshot snap;
        testing::internal::CaptureStderr();
        const int rc = zel::rx::allocate_flows(16, table, snap, failing_after);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "calloc flows: Cannot allocate memory\n")
            << fail_at;
        EXPECT_EQ(rc, 12) << fail_at;
        EXPECT_EQ(table, nullptr) << fail_at;
        EXPECT_EQ(snap.capacity, 0u) << fail_at;
    }
    calls_left = 4;
    zel::rx::rx_flow* table = nullptr;
    zel::rx::report_snapshot snap;
    ASSERT_EQ(zel::rx::allocate_flows(16, table, snap, failing_after), 0);
    EXPECT_NE(table, nullptr);
    EXPECT_EQ(snap.capacity, 16u);
    EXPECT_EQ(table[15].start_time, 0u);  // zero-filled
    std::free(table);
}

}  // namespace
