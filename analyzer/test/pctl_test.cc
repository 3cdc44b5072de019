// Percentiles of the flow lines: the pool attached after reloads (only the layer's series, only flows in use,
// empty after a flow reset), the items after the line's own items with their NULL and 0.000 rules, and the
// histograms emptied with the interval.
#include "analyzer/pctl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analyzer/apply_flows.h"
#include "analyzer/flow_update.h"
#include "analyzer/report.h"
#include "analyzer/series.h"
#include "analyzer/tracker.h"
#include "tests/lib/test_kit.h"

namespace {

using zel::test::written_by;

zel_rx_conf rec(int index, std::uint16_t id, int state, int layer) {
    zel_rx_conf r{};
    r.index = index;
    r.flow_id = id;
    r.state = state;
    r.layer = layer;
    r.period = 60;
    return r;
}

struct table {
    std::vector<zel::rx::rx_flow> slots = std::vector<zel::rx::rx_flow>(8);
    zel::rx::pctl_pool pool;
    void reload(std::vector<zel_rx_conf> list, std::uint32_t now, int read_status = 0) {
        std::FILE* devnull = std::fopen("/dev/null", "w");
        zel::rx::apply_flows(slots.data(), 8, read_status, list.data(), static_cast<int>(list.size()), now,
                             false, "d", devnull, nullptr);
        EXPECT_EQ(zel::rx::pctl_attach(pool, slots.data(), 8, devnull), 0);
        std::fclose(devnull);
    }
};

// The text after " REO n" of a flow line.
std::string items_of(const zel::rx::rx_flow& f, bool percentiles) {
    const std::string line =
        written_by([&](std::FILE* o) { zel::rx::write_flow_line(o, f, 1700000000, percentiles); });
    const auto at = line.find(" REO ");
    return line.substr(line.find_first_of(" \n", at + 5));
}

TEST(Percentiles, AFlowOfAnUnknownLayerHasNoHistogram) {
    // A layer neither L2 nor UDP measures no series: no memory is taken for it, and its items stay NULL.
    table t;
    t.reload({rec(4, 4, 1, 7)}, 100);
    for (auto* h : t.slots[4].hist) EXPECT_EQ(h, nullptr);
    zel::rx::compute_averages(t.slots[4]);
    EXPECT_EQ(items_of(t.slots[4], true),
              " ZELP50 NULL ZELP95 NULL ZELP99 NULL OWNEP50 NULL OWNEP95 NULL OWNEP99 NULL"
              " OWFEP50 NULL OWFEP95 NULL OWFEP99 NULL TWP50 NULL TWP95 NULL TWP99 NULL\n");
}

TEST(Percentiles, AttachedForTheLayerOnlyAndOnlyWhileInUse) {
    table t;
    t.reload({rec(1, 1, 1, zel::tf::layer_code(zel::tf::layer::l2)),
              rec(2, 2, 1, zel::tf::layer_code(zel::tf::layer::udp)),
              rec(3, 3, 0, zel::tf::layer_code(zel::tf::layer::udp))},
             100);
    const zel::rx::rx_flow &l2 = t.slots[1], &udp = t.slots[2], &off = t.slots[3];
    EXPECT_NE(l2.hist[zel::rx::kSeriesZel], nullptr);
    EXPECT_EQ(l2.hist[zel::rx::kSeriesOwne], nullptr);
    EXPECT_EQ(udp.hist[zel::rx::kSeriesZel], nullptr);
    for (int s : {zel::rx::kSeriesOwne, zel::rx::kSeriesOwfe, zel::rx::kSeriesTw})
        EXPECT_NE(udp.hist[s], nullptr);
    for (auto* h : off.hist) EXPECT_EQ(h, nullptr);
    for (auto* h : t.slots[0].hist) EXPECT_EQ(h, nullptr);
    EXPECT_EQ(t.pool.slots[3][zel::rx::kSeriesOwne], nullptr);

    // Samples, then a reload that keeps flow 1 and switches flow 2 off.
    for (std::uint32_t seq = 1; seq <= 3; ++seq) zel::rx::apply_l2_sample(t.slots[1], {64, seq, 0, 10 * seq});
    const zel::rx::delay_histogram* kept = l2.hist[zel::rx::kSeriesZel];
    t.reload({rec(1, 1, 1, zel::tf::layer_code(zel::tf::layer::l2)),
              rec(2, 2, 0, zel::tf::layer_code(zel::tf::layer::udp))},
             200);
    EXPECT_EQ(l2.hist[zel::rx::kSeriesZel], kept);
    EXPECT_EQ(kept->count, 3u);
    for (auto* h : udp.hist) EXPECT_EQ(h, nullptr);
    EXPECT_EQ(t.pool.slots[2][zel::rx::kSeriesTw], nullptr);

    // A layer change resets the slot: the histograms of the new layer start empty.
    t.reload({rec(1, 1, 1, zel::tf::layer_code(zel::tf::layer::udp))}, 300);
    EXPECT_EQ(l2.hist[zel::rx::kSeriesZel], nullptr);
    ASSERT_NE(l2.hist[zel::rx::kSeriesOwne], nullptr);
    EXPECT_EQ(l2.hist[zel::rx::kSeriesOwne]->count, 0u);
}

TEST(Percentiles, UnreadableDirectoryKeepsThemWithTheStatistics) {
    // A reload that cannot read the directory stops the flows with their statistics kept; the percentiles
    // belong to the same interval, so the next successful reload finds their samples still there.
    table t;
    t.reload({rec(1, 1, 1, zel::tf::layer_code(zel::tf::layer::l2))}, 100);
    zel::rx::rx_flow& f = t.slots[1];
    for (std::uint32_t seq = 1; seq <= 3; ++seq) zel::rx::apply_l2_sample(f, {64, seq, 0, 1000 * seq});
    t.reload({}, 200, -1);
    EXPECT_EQ(f.seq.frames, 3u);
    t.reload({rec(1, 1, 1, zel::tf::layer_code(zel::tf::layer::l2))}, 300);
    ASSERT_EQ(f.start_time, 100u);
    ASSERT_NE(f.hist[zel::rx::kSeriesZel], nullptr);
    EXPECT_EQ(f.hist[zel::rx::kSeriesZel]->count, 3u);
    zel::rx::apply_l2_sample(f, {64, 4, 0, 100});
    zel::rx::compute_lost(f.seq);
    zel::rx::compute_averages(f);
    // Four samples of 800 ns, 8, 16 and 24 us: P50 is the second, P95 and P99 the largest, each the middle
    // of its bucket.
    EXPECT_EQ(items_of(f, true).substr(0, 40), " ZELP50 8.000 ZELP95 23.808 ZELP99 23.80");
    // Gone from the directory after all: the slot is unused and gives its histograms back.
    t.reload({}, 400);
    EXPECT_EQ(f.hist[zel::rx::kSeriesZel], nullptr);
    EXPECT_EQ(t.pool.slots[1][zel::rx::kSeriesZel], nullptr);
}

TEST(Percentiles, ItemsOfAnL2Flow) {
    table t;
    t.reload({rec(1, 1, 1, zel::tf::layer_code(zel::tf::layer::l2))}, 100);
    zel::rx::rx_flow& f = t.slots[1];
    const std::string nulls =
        " ZELP50 NULL ZELP95 NULL ZELP99 NULL OWNEP50 NULL OWNEP95 NULL OWNEP99 NULL OWFEP50 NULL OWFEP95 "
        "NULL"
        " OWFEP99 NULL TWP50 NULL TWP95 NULL TWP99 NULL\n";
    EXPECT_EQ(items_of(f, true), nulls);
    EXPECT_EQ(items_of(f, false), "\n");
    // 100 delays of 8 ns steps, 8 .. 800 ns, and one of 80 us.
    std::uint32_t seq = 1;
    for (std::uint32_t d = 1; d <= 100; ++d, ++seq) zel::rx::apply_l2_sample(f, {64, seq, 0, d});
    zel::rx::apply_l2_sample(f, {64, seq, 0, 10000});
    zel::rx::compute_lost(f.seq);
    zel::rx::compute_averages(f);
    // Ranks 51, 96 and 100 of 101: 408, 768 and 800 ns; the middles of their buckets, within 1/64.
    EXPECT_EQ(items_of(f, true),
              " ZELP50 0.412 ZELP95 0.776 ZELP99 0.808 OWNEP50 0.000 OWNEP95 0.000 OWNEP99 0.000 OWFEP50 NULL"
              " OWFEP95 NULL OWFEP99 NULL TWP50 NULL TWP95 NULL TWP99 NULL\n");
    // The line's own items are untouched by the percentiles.
    const std::string with =
        written_by([&](std::FILE* o) { zel::rx::write_flow_line(o, f, 1700000000, true); });
    const std::string without =
        written_by([&](std::FILE* o) { zel::rx::write_flow_line(o, f, 1700000000, false); });
    EXPECT_EQ(with.substr(0, without.size() - 1), without.substr(0, without.size() - 1));
    // A copy taken before the interval reset (a line written after the locks are released) keeps them.
    const zel::rx::rx_flow copy = f;
    // Emptied with the interval.
    zel::rx::interval_reset(f);
    EXPECT_EQ(items_of(copy, true).substr(0, 42), " ZELP50 0.412 ZELP95 0.776 ZELP99 0.808 OW");
    EXPECT_EQ(f.hist[zel::rx::kSeriesZel]->count, 0u);
    EXPECT_EQ(items_of(f, true), nulls);
}

TEST(Percentiles, ItemsOfAUdpFlowFollowTheReflectedRule) {
    table t;
    t.reload({rec(2, 2, 1, zel::tf::layer_code(zel::tf::layer::udp))}, 100);
    zel::rx::rx_flow& f = t.slots[2];
    zel::rx::apply_delay_sample(f, {1, 0, 0, 150000, 0, 64});  // SENDER: near end only
    zel::rx::compute_averages(f);
    EXPECT_EQ(items_of(f, true),
              " ZELP50 0.000 ZELP95 0.000 ZELP99 0.000 OWNEP50 150.000 OWNEP95 150.000 OWNEP99 150.000"
              " OWFEP50 NULL OWFEP95 NULL OWFEP99 NULL TWP50 NULL TWP95 NULL TWP99 NULL\n");
    zel::rx::apply_delay_sample(f, {2, 300000, 140000, 160000, 1, 64});  // REFLECTED
    zel::rx::compute_averages(f);
    EXPECT_EQ(items_of(f, true),
              " ZELP50 0.000 ZELP95 0.000 ZELP99 0.000 OWNEP50 150.000 OWNEP95 160.000 OWNEP99 160.000"
              " OWFEP50 140.000 OWFEP95 140.000 OWFEP99 140.000 TWP50 300.000 TWP95 300.000 TWP99 300.000\n");
}

TEST(Percentiles, WrittenFromTheSnapshotAsFromTheTable) {
    // The lines written after the locks are released carry the percentiles of the interval they close, even
    // though the take has emptied the histograms and the next interval's frames are arriving.
    setenv("TZ", "UTC0", 1);
    tzset();
    const std::int64_t midnight = 1699920000;
    table a, b;
    for (table* t : {&a, &b}) {
        t->reload({rec(1, 1, 1, zel::tf::layer_code(zel::tf::layer::l2))},
                  static_cast<std::uint32_t>(midnight + 10));
        for (std::uint32_t seq = 1; seq <= 50; ++seq)
            zel::rx::apply_l2_sample(t->slots[1], {64, seq, 0, 100 + seq});
    }
    zel::rx::day_span day_a = zel::rx::day_bounds(midnight + 60), day_b = day_a;
    zel::rx::report_snapshot at_once;
    ASSERT_TRUE(at_once.reserve(8));
    zel::rx::report_take(at_once, a.slots.data(), 8, midnight + 60, 30, day_a);
    const std::string whole =
        written_by([&](std::FILE* o) { zel::rx::report_write(o, at_once, midnight + 60, true); });
    zel::rx::report_snapshot snap;
    ASSERT_TRUE(snap.reserve(8));
    zel::rx::report_take(snap, b.slots.data(), 8, midnight + 60, 30, day_b);
    EXPECT_EQ(b.slots[1].hist[zel::rx::kSeriesZel]->count, 0u);
    zel::rx::apply_l2_sample(b.slots[1], {64, 51, 0, 5000});
    const std::string split =
        written_by([&](std::FILE* o) { zel::rx::report_write(o, snap, midnight + 60, true); });
    EXPECT_EQ(split, whole);
    // Ranks 25, 48 and 50 of 808 .. 1200 ns: 1000 ns, and 1184 and 1200 ns in one bucket kept to the maximum.
    EXPECT_NE(split.find(" ZELP50 1.000 ZELP95 1.200 ZELP99 1.200 OWNEP50 0.000"), std::string::npos)
        << split;
    unsetenv("TZ");
    tzset();
}

TEST(Percentiles, WithoutAPoolTheItemsAreNull) {
    // A flow whose histograms could not be had (or a slot not attached) shows NULL, never a made-up value.
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 100);
    f.conf.state = zel::tf::state_code(zel::tf::flow_state::on);
    f.conf.layer = zel::tf::layer_code(zel::tf::layer::udp);
    zel::rx::apply_delay_sample(f, {1, 0, 0, 150000, 0, 64});
    zel::rx::compute_averages(f);
    EXPECT_EQ(items_of(f, true),
              " ZELP50 0.000 ZELP95 0.000 ZELP99 0.000 OWNEP50 NULL OWNEP95 NULL OWNEP99 NULL"
              " OWFEP50 NULL OWFEP95 NULL OWFEP99 NULL TWP50 NULL TWP95 NULL TWP99 NULL\n");
}

}  // namespace
