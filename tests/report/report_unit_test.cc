// zel-report's pieces: the time arguments, the thinning of long ranges (no lost frame and no maximum hidden),
// and the page over the fixture databases, with and without the percentile columns.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "report/html_page.h"
#include "report/report_cli.h"
#include "report/report_data.h"
#include "report/svg_chart.h"
#include "report/thin.h"
#include "tests/lib/test_kit.h"

namespace zr = zel::report;

namespace {

struct utc_zone {
    utc_zone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
const utc_zone in_utc;

TEST(ReportTime, Forms) {
    struct tc {
        const char* text;
        int rc;
        int64_t value;
    };
    const tc cases[] = {
        {"@1772323200", 0, 1772323200},
        {"2026-03-01", 0, 1772323200},
        {"2026-03-01 00:10", 0, 1772323800},
        {"2026-03-01T00:10:05", 0, 1772323805},
        {"2026-02-31", -1, 0},
        {"2026-03-01 24:00", -1, 0},
        {"2026-03-01 00:10x", -1, 0},
        {"@12a", -1, 0},
        {"", -1, 0},
        {"26-03-01", -1, 0},
        {"@", -1, 0},
        {"2026-13-01", -1, 0},
        // ISO 8601: UTC, offsets from it, fractions of a second.
        {"2026-03-01T00:10:05Z", 0, 1772323805},
        {"2026-03-01 00:10:05z", 0, 1772323805},
        {"2026-03-01T00:10Z", 0, 1772323800},
        {"2026-03-01T01:10:05+01:00", 0, 1772323805},
        {"2026-02-28T23:10:05-0100", 0, 1772323805},
        {"2026-03-01T05:40:05+05:30", 0, 1772323805},
        {"2026-03-01T02:10:05+02", 0, 1772323805},
        {"2026-03-01T00:10:05.750Z", 0, 1772323805},
        {"2026-03-01T00:10:05,5", 0, 1772323805},
        {"2026-03-01Z", -1, 0},
        {"2026-03-01T00:10:05ZZ", -1, 0},
        {"2026-03-01T00:10:05+24:00", -1, 0},
        {"2026-03-01T00:10:05+01:60", -1, 0},
        {"2026-03-01T00:10:05+01:", -1, 0},
        {"2026-03-01T00:10:05+1", -1, 0},
        {"2026-03-01T00:10:05.Z", -1, 0},
        {"2026-03-01T00:10:05Z+01:00", -1, 0},
        {"2026-02-29T00:00:00Z", -1, 0},
        {"20260301T001005Z", -1, 0},
        {"2026-03-01T", -1, 0},
    };
    for (const tc& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(zr::parse_time(c.text, v), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Z and an offset name UTC whatever the local zone; a time without them stays local.
TEST(ReportTime, ZonedTimesAreNotLocal) {
    setenv("TZ", "EST5", 1);
    tzset();
    int64_t utc = 0, local = 0;
    const int rc_utc = zr::parse_time("2026-03-01T00:10:05Z", utc);
    const int rc_local = zr::parse_time("2026-03-01T00:10:05", local);
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(rc_utc, 0);
    EXPECT_EQ(rc_local, 0);
    EXPECT_EQ(utc, 1772323805);
    EXPECT_EQ(local, 1772323805 + 5 * 3600);
}

// The start of a range within a second begins at the next whole second, where its first record can be.
TEST(ReportTime, FractionsRoundUpForTheStart) {
    int64_t v = 0;
    EXPECT_EQ(zr::parse_time("2026-03-01T00:10:05.001Z", v, true), 0);
    EXPECT_EQ(v, 1772323806);
    EXPECT_EQ(zr::parse_time("2026-03-01T00:10:05.000Z", v, true), 0);
    EXPECT_EQ(v, 1772323805);
    EXPECT_EQ(zr::parse_time("2026-03-01T00:10:05Z", v, true), 0);
    EXPECT_EQ(v, 1772323805);
}

TEST(ReportTime, DefaultRangeIsTheLastDay) {
    zr::report_options o;
    EXPECT_EQ(zr::settle_range(o, 1772323200), 0);
    EXPECT_EQ(o.to, 1772323200);
    EXPECT_EQ(o.from, 1772323200 - 86400);
    zr::report_options bad;
    bad.have_from = bad.have_to = true;
    bad.from = 10;
    bad.to = 5;
    EXPECT_EQ(zr::settle_range(bad, 0), zr::kExitUsage);
}

TEST(ReportTime, RangeEndsAtTheLastTimeARecordCanCarry) {
    constexpr int64_t last = 253402300799;  // 9999-12-31 23:59:59 UTC
    struct {
        const char* what;
        bool have_from, have_to;
        int64_t from, to;
        int rc;
        int64_t want_from, want_to;
    } cases[] = {
        {"to at the last time", true, true, 0, last, 0, 0, last},
        {"to a second later", true, true, 0, last + 1, 0, 0, last},
        {"to far later", true, true, 5, INT64_MAX, 0, 5, last},
        {"to later, from by default", false, true, 0, last + 1, 0, last - 86400, last},
        {"from at the last time", true, true, last, last + 1, 0, last, last},
        {"from later", true, true, last + 1, last + 2, zr::kExitUsage, 0, 0},
        {"from later, to by default", true, false, last + 1, 0, zr::kExitUsage, 0, 0},
    };
    for (const auto& c : cases) {
        zr::report_options o;
        o.have_from = c.have_from;
        o.have_to = c.have_to;
        o.from = c.from;
        o.to = c.to;
        EXPECT_EQ(zr::settle_range(o, 1772323200), c.rc) << c.what;
        if (c.rc != 0) continue;
        EXPECT_EQ(o.from, c.want_from) << c.what;
        EXPECT_EQ(o.to, c.want_to) << c.what;
    }
}

std::vector<zr::record> week_of_seconds(std::size_t n, std::size_t lost_at, std::size_t peak_at) {
    std::vector<zr::record> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        zr::record& r = v[i];
        r.time = 1772323200 + static_cast<int64_t>(i);
        r.received = 1000;
        zr::delay_values& d = r.delays[zr::series_tw];
        d.min = {true, 100.0};
        d.avg = {true, 120.0};
        d.max = {true, 140.0};
        d.p99 = {true, 135.0};
    }
    v[lost_at].lost = 1;
    v[peak_at].delays[zr::series_tw].max = {true, 50000.0};
    v[peak_at].delays[zr::series_tw].p99 = {true, 40000.0};
    v[peak_at + 1].delays[zr::series_tw].min = {true, 3.0};
    return v;
}

TEST(ReportThin, KeepsLostFramesAndExtremes) {
    const std::size_t n = 604800;
    const auto recs = week_of_seconds(n, 123457, 500001);
    const auto pts = zr::thin_records(recs, zr::kChartPoints);
    ASSERT_LE(pts.size(), zr::kChartPoints);
    ASSERT_GE(pts.size(), zr::kChartPoints * 9 / 10);  // not thinned more than needed
    std::size_t covered = 0;
    int64_t lost = 0, lost_points = 0;
    double most = 0, least = 1e9, p99 = 0;
    for (const zr::point& p : pts) {
        covered += p.records;
        lost += p.lost_sum;
        lost_points += p.lost_max > 0;
        most = std::max(most, p.delays[zr::series_tw].max.value);
        least = std::min(least, p.delays[zr::series_tw].min.value);
        p99 = std::max(p99, p.delays[zr::series_tw].p99.value);
        EXPECT_DOUBLE_EQ(p.delays[zr::series_tw].avg.value, 120.0);
        EXPECT_FALSE(p.gap_before);
    }
    EXPECT_EQ(covered, n);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(lost_points, 1);
    EXPECT_EQ(most, 50000.0);
    EXPECT_EQ(least, 3.0);
    EXPECT_EQ(p99, 40000.0);
}

TEST(ReportThin, ShortRangesStayAsTheyAreAndGapsBreakTheLine) {
    std::vector<zr::record> recs = week_of_seconds(100, 3, 4);
    for (std::size_t i = 0; i < recs.size(); ++i) recs[i].time = 1000 + 60 * static_cast<int64_t>(i);
    for (std::size_t i = 50; i < recs.size(); ++i) recs[i].time += 3600;  // an hour without records
    EXPECT_EQ(zr::gap_threshold(recs), 120);
    const auto pts = zr::thin_records(recs, zr::kChartPoints);
    ASSERT_EQ(pts.size(), recs.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        EXPECT_EQ(pts[i].records, 1u);
        EXPECT_EQ(pts[i].time, recs[i].time);
        EXPECT_EQ(pts[i].gap_before, i == 50) << i;
    }
    // Thinned to 10 points, no point spans the gap.
    const auto few = zr::thin_records(recs, 10);
    ASSERT_LE(few.size(), 10u);
    int gaps = 0;
    for (const zr::point& p : few) gaps += p.gap_before;
    EXPECT_EQ(gaps, 1);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Databases and pages of this run, in a directory of its own (other runs of this test, from other build trees
// or checkouts, share the temporary folder), removed at the end.
zel::test::temp_dir scratch_dir{"zelreport"};

std::string scratch_path(const char* name) { return scratch_dir.path + "/" + name; }

std::string fixture_db(const char* name, const char* sql_file, const char* extra_sql) {
    const std::string path = scratch_path(name);
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = read_text(std::string(ZEL_REPORT_FIXTURES) + "/" + sql_file) + extra_sql;
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
    return path;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ReportPage, FixtureFlowsRangeAndCharts) {
    const std::string rx = fixture_db("report_rx.db", "fixture.sql", "");
    const std::string tx = fixture_db("report_tx.db", "tx_fixture.sql", "");
    zr::report_data d;
    d.from = 1772323200;
    d.to = d.from + 6 * 3600;
    std::string err;
    ASSERT_EQ(zr::read_rx_database(rx.c_str(), d, err), 0) << err;
    ASSERT_EQ(zr::read_tx_database(tx.c_str(), d, err), 0) << err;
    EXPECT_TRUE(d.has_percentiles);
    ASSERT_EQ(d.flows.size(), 3u);
    EXPECT_EQ(d.flows[0].idx, 1);
    EXPECT_EQ(d.flows[0].records.size(), 180u);  // the record of the day before is outside the range
    EXPECT_FALSE(d.flows[0].records[74].delays[zr::series_tw].avg.present);
    EXPECT_EQ(d.flows[1].generator.idx, 3);  // matched by flow ID
    EXPECT_TRUE(d.flows[2].records.empty());
    EXPECT_TRUE(d.flows[2].status.present);
    const std::string page = zr::render_page(d);
    EXPECT_EQ(count_of(page, "<svg class=\"chart\""), 6u);  // flow 1: frames + 3 delays; flow 2: frames + 1
    EXPECT_EQ(count_of(page, "<script"), 0u);
    EXPECT_EQ(count_of(page, "://"), 0u);
    EXPECT_NE(page.find("<a href=\"#flow-1\">0001</a>"), std::string::npos);
    EXPECT_NE(page.find("0.004"), std::string::npos);  // 4 lost of 107398 expected frames
    EXPECT_NE(page.find("9500.000"), std::string::npos);
    EXPECT_NE(page.find("No result records in this range."), std::string::npos);
    EXPECT_LT(page.find("id=\"flow-1\""), page.find("id=\"flow-2\""));
    EXPECT_LT(page.find("id=\"flow-2\""), page.find("id=\"flow-7\""));
}

zr::record record_at(int64_t time, int64_t received = 0, int64_t lost = 0) {
    zr::record r;
    r.time = time;
    r.received = received;
    r.lost = lost;
    return r;
}

// Without --from the range is the span of the records found, not the whole day searched.
TEST(ReportRange, FitsTheRecordsFound) {
    zr::report_data d;
    d.from = 1772323200;
    d.to = d.from + 86400;
    d.flows.resize(3);
    for (int64_t t : {d.from + 600, d.from + 660, d.from + 840}) d.flows[0].records.push_back(record_at(t));
    d.flows[2].records.push_back(record_at(d.from + 300));
    zr::report_data given_end = d;
    zr::fit_range_to_records(d, true);
    EXPECT_TRUE(d.range_fitted);
    EXPECT_EQ(d.from, 1772323200 + 300);
    EXPECT_EQ(d.to, 1772323200 + 840);
    EXPECT_EQ(d.searched_from, 1772323200);
    EXPECT_EQ(d.searched_to, 1772323200 + 86400);
    EXPECT_NE(zr::render_page(d).find("the records found from 01.03.2026 00:00:00 to 02.03.2026 00:00:00"),
              std::string::npos);
    zr::fit_range_to_records(given_end, false);  // an end given with --to stays
    EXPECT_EQ(given_end.from, 1772323200 + 300);
    EXPECT_EQ(given_end.to, 1772323200 + 86400);
    zr::report_data none;
    none.from = 5;
    none.to = 86405;
    none.flows.resize(1);
    zr::fit_range_to_records(none, true);  // nothing found: the day searched
    EXPECT_FALSE(none.range_fitted);
    EXPECT_EQ(none.from, 5);
    EXPECT_EQ(none.to, 86405);
}

// A loss of a few frames in many shows its digits, in the flow table and in the flow's totals.
TEST(ReportPage, SmallLossIsNotZero) {
    zr::report_data d;
    d.from = 1772323200;
    d.to = d.from + 3600;
    d.flows.resize(1);
    d.flows[0].idx = 1;
    d.flows[0].layer = 4;
    d.flows[0].records.push_back(record_at(d.from + 60, 719997, 3));
    const std::string page = zr::render_page(d);
    EXPECT_NE(page.find("<td class=\"bad\">0.0004</td>"), std::string::npos);
    EXPECT_NE(page.find("3 (0.0004 %)"), std::string::npos);
    EXPECT_EQ(page.find("0.000 %"), std::string::npos);
}

TEST(ReportPage, DatabaseWithoutPercentileColumns) {
    // The tables as they were before the percentile columns: the same rows, no p99 drawn or shown.
    std::string drop;
    for (const char* t : {"results", "status"})
        for (const char* s : {"zel", "ow_near", "ow_far", "tw"})
            for (const char* p : {"p50", "p95", "p99"})
                drop += std::string("ALTER TABLE ") + t + " DROP COLUMN " + s + "_" + p + "_delay;";
    const std::string rx = fixture_db("report_old.db", "fixture.sql", drop.c_str());
    zr::report_data d;
    d.from = 1772323200;
    d.to = d.from + 6 * 3600;
    std::string err;
    ASSERT_EQ(zr::read_rx_database(rx.c_str(), d, err), 0) << err;
    EXPECT_FALSE(d.has_percentiles);
    ASSERT_EQ(d.flows.size(), 3u);
    const std::string page = zr::render_page(d);
    EXPECT_EQ(count_of(page, "<svg class=\"chart\""), 6u);
    EXPECT_EQ(count_of(page, "class=\"p99\""), 0u);
    EXPECT_EQ(count_of(page, "Worst p99"), 0u);
}

TEST(ReportPage, ARecordOfAnUnknownLayerMeasuresNoSeries) {
    // A layer column neither L2 (2) nor UDP (4), as another program may have written it: whatever values the
    // row holds, none of them is a measurement of any series.
    const char* rows =
        "INSERT INTO results (idx, flow_id, layer, bucket_id, elapsed, received, received_bytes,"
        " zel_avg_delay, zel_max_delay, zel_min_delay, zel_jitter, ow_near_avg_delay, ow_near_max_delay,"
        " ow_near_min_delay, ow_near_jitter, tw_avg_delay, zel_p99_delay, loss, dup, reordered, time)"
        " VALUES (8, 8, 3, 0, 60, 600, 38400, 40, 48, 32, 1.5, 150, 190, 120, 2.5, 300, 47, 0, 0, 0,"
        " '2026-03-01 00:01:00');";
    const std::string rx = fixture_db("report_unknown_layer.db", "fixture.sql", rows);
    zr::report_data d;
    d.from = 1772323200;
    d.to = d.from + 6 * 3600;
    std::string err;
    ASSERT_EQ(zr::read_rx_database(rx.c_str(), d, err), 0) << err;
    bool found = false;
    for (const zr::flow_data& f : d.flows) {
        if (f.idx != 8) continue;
        ASSERT_EQ(f.records.size(), 1u);
        found = true;
        for (int s = 0; s < zr::series_count; ++s) {
            const zr::delay_values& v = f.records[0].delays[s];
            EXPECT_FALSE(v.min.present || v.avg.present || v.max.present || v.jitter.present || v.p99.present)
                << zr::series_of(s).column;
        }
    }
    EXPECT_TRUE(found);
}

TEST(ReportPage, SeriesOfAnotherLayerAreNoMeasurement) {
    // Flows whose layer changed within the range, as the analyzer writes them: 0.000 for the series of the
    // other layer. Flow 8 went from UDP to L2, flow 9 from L2 to UDP; each record measured only its own.
    const char* rows =
        "INSERT INTO results (idx, flow_id, layer, bucket_id, elapsed, received, received_bytes,"
        " zel_avg_delay, zel_max_delay, zel_min_delay, zel_jitter, ow_near_avg_delay, ow_near_max_delay,"
        " ow_near_min_delay, ow_near_jitter, zel_p99_delay, ow_near_p99_delay, loss, dup, reordered, time)"
        " VALUES (8, 8, 4, 0, 60, 600, 38400, 0, 0, 0, 0, 150, 190, 120, 2.5, 0, 185, 0, 0, 0,"
        " '2026-03-01 00:01:00'),"
        " (8, 8, 2, 1, 60, 600, 38400, 40, 48, 32, 1.5, 0, 0, 0, 0, 47, 0, 0, 0, 0, '2026-03-01 00:02:00'),"
        " (9, 9, 2, 0, 60, 600, 38400, 40, 48, 32, 1.5, 0, 0, 0, 0, 47, 0, 0, 0, 0, '2026-03-01 00:01:00'),"
        " (9, 9, 4, 1, 60, 600, 38400, 0, 0, 0, 0, 150, 190, 120, 2.5, 0, 185, 0, 0, 0,"
        " '2026-03-01 00:02:00');";
    const std::string rx = fixture_db("report_layers.db", "fixture.sql", rows);
    zr::report_data d;
    d.from = 1772323200;
    d.to = d.from + 6 * 3600;
    std::string err;
    ASSERT_EQ(zr::read_rx_database(rx.c_str(), d, err), 0) << err;
    ASSERT_EQ(d.flows.size(), 5u);
    const zr::flow_data& l2_now = d.flows[3];
    const zr::flow_data& udp_now = d.flows[4];
    ASSERT_EQ(l2_now.idx, 8);
    ASSERT_EQ(udp_now.idx, 9);
    ASSERT_EQ(l2_now.layer, 2);
    ASSERT_EQ(udp_now.layer, 4);
    for (const zr::flow_data* f : {&l2_now, &udp_now}) {
        for (const zr::record& r : f->records) {
            const zr::delay_values& other = r.delays[r.layer == 2 ? zr::series_ow_near : zr::series_zel];
            EXPECT_FALSE(other.min.present || other.avg.present || other.max.present ||
                         other.jitter.present || other.p99.present)
                << "flow " << f->idx << " record " << r.bucket;
        }
    }
    const std::string page = zr::render_page(d);
    const std::size_t l2_section = page.find("id=\"flow-8\"");
    const std::size_t udp_section = page.find("id=\"flow-9\"");
    ASSERT_NE(l2_section, std::string::npos);
    ASSERT_NE(udp_section, std::string::npos);
    const std::string l2_part = page.substr(l2_section, udp_section - l2_section);
    const std::string udp_part = page.substr(udp_section);
    // Minimum, average, maximum, worst p99 and the records with values, of the own records only.
    EXPECT_NE(
        l2_part.find("<td class=\"l\">L2 one-way delay</td><td>32.000</td><td>40.000</td><td>48.000</td>"
                     "<td>47.000</td><td>1</td>"),
        std::string::npos);
    EXPECT_NE(udp_part.find("<td class=\"l\">One-way near-end delay</td><td>120.000</td><td>150.000</td>"
                            "<td>190.000</td><td>185.000</td><td>1</td>"),
              std::string::npos);
}

// A flow whose frames arrived re-marked in one interval: its section counts them and marks that interval;
// the flows without type-of-service values (the other flows, and any database without the columns, as the
// golden page's) show nothing of it.
TEST(ReportPage, IntervalsWithReMarkedFramesAreMarked) {
    const char* tos =
        "ALTER TABLE results ADD COLUMN dscp_mismatch INTEGER; ALTER TABLE results ADD COLUMN dscp_last "
        "INTEGER;"
        " ALTER TABLE results ADD COLUMN ecn_ce INTEGER;"
        " UPDATE results SET dscp_mismatch = 0, dscp_last = 46, ecn_ce = 0 WHERE idx = 1;"
        " UPDATE results SET dscp_mismatch = 7, dscp_last = 0, ecn_ce = 2"
        " WHERE idx = 1 AND time = '2026-03-01 00:30:00';";
    const std::string rx = fixture_db("report_tos.db", "fixture.sql", tos);
    zr::report_data d;
    d.from = 1772323200;
    d.to = d.from + 6 * 3600;
    std::string err;
    ASSERT_EQ(zr::read_rx_database(rx.c_str(), d, err), 0) << err;
    EXPECT_TRUE(d.has_tos);
    ASSERT_GE(d.flows.size(), 2u);
    ASSERT_EQ(d.flows[0].idx, 1);
    std::size_t marked = 0;
    for (const zr::record& r : d.flows[0].records) {
        EXPECT_TRUE(r.tos);
        marked += r.dscp_mismatch > 0;
    }
    ASSERT_EQ(marked, 1u) << "the fixture has flow 1's record at 00:30";
    const std::string page = zr::render_page(d);
    const std::size_t first = page.find("id=\"flow-1\"");
    const std::size_t next = page.find("id=\"flow-", first + 1);
    ASSERT_NE(first, std::string::npos);
    const std::string part = page.substr(first, next - first);
    EXPECT_NE(
        part.find("<dt>Re-marked</dt><dd><span class=\"bad\">7 frames with another DSCP than expected</span>,"
                  " in 1 interval</dd><dt>ECN CE</dt><dd>2 frames marked</dd>"),
        std::string::npos)
        << part;
    EXPECT_EQ(count_of(part, "<tr class=\"bad\">"), 1u);
    EXPECT_NE(part.find("<td>7</td><td>0 (CS0)</td><td>2</td></tr>"), std::string::npos) << part;
    EXPECT_EQ(count_of(page, "Re-marked"), count_of(part, "Re-marked")) << "only flow 1 has values";
}

TEST(ReportPage, MissingDatabaseAndTable) {
    zr::report_data d;
    std::string err;
    EXPECT_NE(zr::read_rx_database(scratch_path("no-such.db").c_str(), d, err), 0);
    EXPECT_NE(err.find("no-such.db"), std::string::npos);
    const std::string empty = fixture_db("report_empty.db", "tx_fixture.sql", "");
    EXPECT_NE(zr::read_rx_database(empty.c_str(), d, err), 0);
    EXPECT_NE(err.find("results"), std::string::npos) << err;
}

TEST(ReportPage, RangePastTheYear9999StillFindsItsRecords) {
    // One record in the last hour that SQLite's date functions name; the command line's range runs past it.
    const std::string rx = fixture_db(
        "report_9999.db", "fixture.sql",
        "INSERT INTO results (idx, flow_id, layer, bucket_id, elapsed, received, received_bytes, loss, dup,"
        " reordered, time) VALUES (9, 9, 2, 0, 60, 4242, 271488, 0, 0, 0, '9999-12-31 23:30:00');");
    const std::string out = scratch_path("report_9999.html");
    const char* argv[] = {"zel-report",    "--from", "@253402290000", "--to",
                          "@253402300800", "-o",     out.c_str(),     rx.c_str()};
    ASSERT_EQ(zr::report_main(8, const_cast<char**>(argv)), 0);
    const std::string page = read_text(out);
    EXPECT_NE(page.find("<a href=\"#flow-9\">0009</a>"), std::string::npos);
    EXPECT_NE(page.find("<td>4242</td>"), std::string::npos);
    EXPECT_NE(page.find("to 31.12.9999 23:59:59 (local time)"), std::string::npos);

    // The data layer alone, given a range end past that time, finds the record too.
    zr::report_data d;
    d.from = 253402290000;
    d.to = INT64_MAX;
    std::string err;
    ASSERT_EQ(zr::read_rx_database(rx.c_str(), d, err), 0) << err;
    ASSERT_FALSE(d.flows.empty());
    EXPECT_EQ(d.flows.back().idx, 9);
    EXPECT_EQ(d.flows.back().records.size(), 1u);
}

TEST(ReportPage, CountsSummedOverRecordsSaturate) {
    // Counts near the 64-bit limit, as a damaged or foreign database may hold: the sums stop at the limit
    // instead of wrapping round to negative numbers.
    zr::report_data d;
    d.from = 1772323200;
    d.to = d.from + 3600;
    zr::flow_data f;
    f.idx = 1;
    f.flow_id = 1;
    f.layer = 2;
    for (int i = 0; i < 3; ++i) {
        zr::record r;
        r.time = d.from + 60 * i;
        r.layer = 2;
        r.received = INT64_MAX - 1;
        r.bytes = INT64_MAX / 2;
        r.lost = INT64_MAX;
        r.dup = INT64_MIN + 1;
        r.reordered = INT64_MAX;
        f.records.push_back(r);
    }
    d.flows.push_back(f);
    const std::string page = zr::render_page(d);
    const std::string max = std::to_string(INT64_MAX);
    EXPECT_NE(page.find("<td>" + max + "</td><td class=\"bad\">" + max + "</td>"), std::string::npos)
        << "frames and lost in the flow table";
    EXPECT_NE(page.find("<dd>" + max + " (" + max + " B)</dd>"), std::string::npos) << "frames and bytes";
    EXPECT_NE(page.find("<dt>Duplicates</dt><dd>" + std::to_string(INT64_MIN) + "</dd>"), std::string::npos);
    EXPECT_NE(page.find("<dt>Reordered</dt><dd>" + max + "</dd>"), std::string::npos);

    const std::vector<zr::point> pts = zr::thin_records(f.records, 1);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].lost_sum, INT64_MAX);
}

TEST(ReportChart, OneValueInDifferentRoundingsStillHasRoundTicks) {
    // One L2 delay (the same 5596676.768 us as average, maximum and p99), divided into milliseconds along
    // different roads, differs in its last bits: the axis must still end, with a handful of ticks.
    zr::chart c;
    c.from = 1000;
    c.to = 2000;
    c.x = {1100, 1200};
    c.gap_before = {false, false};
    c.line = {{true, 5596676.768 / 1000}, {true, 5596.676768}};
    c.band_low = {{true, 5596.676768}, {true, 5596676.768 * 0.001}};
    c.band_high = c.line;
    c.dashed = {{true, 5596.6767680000012}, {false, 0}};
    const std::string svg = zr::render_chart(c);
    const std::size_t ticks = count_of(svg, "<text class=\"tick\"");
    EXPECT_GE(ticks, 4u);
    EXPECT_LE(ticks, 40u);
    EXPECT_EQ(count_of(svg, "<polyline class=\"avg\""), 1u);
    EXPECT_EQ(count_of(svg, "</svg>"), 1u);
}

TEST(ReportPage, EscapesText) { EXPECT_EQ(zr::html_escape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;"); }

}  // namespace
