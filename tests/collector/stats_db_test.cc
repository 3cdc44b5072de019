// Statistics database access of the utilities: the three statements exactly as the listings send them
// with their bound values, the queries over a database that the collector filled from the recorded analyzer
// stream (record selectors, ranges, NULL delays), the last database error, the busy waits of opening and
// stepping with their messages, the delay and timestamp formats and the receiver and generator row displays
// by verbosity and configuration entry.
#include "flowutil/stats_db.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "collector/collect_stream.h"
#include "flowutil/rx/rx_stats.h"
#include "flowutil/rx/rx_status.h"
#include "flowutil/tx/tx_status.h"
#include "tests/lib/collector_db.h"
#include "tests/lib/test_kit.h"

using namespace zel::flowutil;

namespace {

const std::string fixtures = ZEL_COLLECT_FIXTURES;

const std::string rx_status_select =
    "SELECT idx , flow_id, layer, NULL as bucket_id, elapsed, received,        received_bytes,"
    "        COALESCE(zel_avg_delay, -1e12) AS zel_avg_delay,        COALESCE(zel_max_delay,"
    " -1e12) AS zel_max_delay,        COALESCE(zel_min_delay, -1e12) AS zel_min_delay,"
    "        COALESCE(zel_jitter, -1e12) AS zel_jitter,        COALESCE(ow_near_avg_delay,"
    " -1e12) AS ow_near_avg_delay,        COALESCE(ow_near_max_delay, -1e12) AS ow_near_max_delay,"
    "        COALESCE(ow_near_min_delay, -1e12) AS ow_near_min_delay,"
    "        COALESCE(ow_near_jitter, -1e12) AS ow_near_jitter,        COALESCE(ow_far_avg_delay,"
    " -1e12) AS ow_far_avg_delay,        COALESCE(ow_far_max_delay, -1e12) AS ow_far_max_delay,"
    "        COALESCE(ow_far_min_delay, -1e12) AS ow_far_min_delay,        COALESCE(ow_far_jitter,"
    " -1e12) AS ow_far_jitter,        COALESCE(tw_avg_delay, -1e12) AS tw_avg_delay,"
    "        COALESCE(tw_max_delay, -1e12) AS tw_max_delay,        COALESCE(tw_min_delay,"
    " -1e12) AS tw_min_delay,        COALESCE(tw_jitter, -1e12) AS tw_jitter,        loss, dup,"
    " reordered, strftime( '%s', time ) AS time FROM status";
const std::string rx_stats_select =
    "SELECT r.idx , r.flow_id, r.layer, (r.bucket_id + 1) AS bucket_id, r.elapsed,"
    "        r.received, r.received_bytes,        COALESCE(r.zel_avg_delay, -1e12) AS zel_avg_delay,"
    "        COALESCE(r.zel_max_delay, -1e12) AS zel_max_delay,        COALESCE(r.zel_min_delay,"
    " -1e12) AS zel_min_delay,        COALESCE(r.zel_jitter, -1e12) AS zel_jitter,"
    "        COALESCE(r.ow_near_avg_delay, -1e12) AS ow_near_avg_delay,"
    "        COALESCE(r.ow_near_max_delay, -1e12) AS ow_near_max_delay,"
    "        COALESCE(r.ow_near_min_delay, -1e12) AS ow_near_min_delay,"
    "        COALESCE(r.ow_near_jitter, -1e12) AS ow_near_jitter,"
    "        COALESCE(r.ow_far_avg_delay, -1e12) AS ow_far_avg_delay,"
    "        COALESCE(r.ow_far_max_delay, -1e12) AS ow_far_max_delay,"
    "        COALESCE(r.ow_far_min_delay, -1e12) AS ow_far_min_delay,"
    "        COALESCE(r.ow_far_jitter, -1e12) AS ow_far_jitter,        COALESCE(r.tw_avg_delay,"
    " -1e12) AS tw_avg_delay,        COALESCE(r.tw_max_delay, -1e12) AS tw_max_delay,"
    "        COALESCE(r.tw_min_delay, -1e12) AS tw_min_delay,        COALESCE(r.tw_jitter,"
    " -1e12) AS tw_jitter,        r.loss, r.dup, r.reordered, strftime( '%s',"
    " r.time ) AS time FROM results r";
const std::string tx_status_select =
    "SELECT idx , flow_id, layer, period,        sended_packets, sended_bytes, dropped_packets,"
    "  strftime( '%s', time ) AS time FROM status";

using zel::test::temp_dir;

// A receiver database filled by the collector from the recorded analyzer stream.
std::string analyzer_db(const temp_dir& dir) {
    const std::string db = dir.path + "/rx.db";
    EXPECT_EQ(
        zel::test::collect_file(db, zel::collect::stream_kind::analyzer, fixtures + "/analyzer_stream.txt")
            .left,
        0);
    return db;
}

TEST(StatsStatements, ReceiverStatistics) {
    struct statement_case {
        int start, end, selector;
        std::string tail;
        std::vector<int> params;
    };
    const std::string range = "( r.idx >= :sindex AND r.idx <= :eindex )";
    const std::string last_n =
        "( r.bucket_id IN (SELECT bucket_id FROM results WHERE idx = r.idx ORDER BY time DESC LIMIT :lastn) "
        ")";
    const std::string rec_n = "r.bucket_id = (:recn - 1)";
    const std::string order = "ORDER BY r.idx, r.time";
    const statement_case cases[] = {
        {-1, -1, 0, " " + order, {}},
        {-1, -1, -3, " WHERE " + last_n + " " + order, {3}},
        {-1, -1, 2, " WHERE " + rec_n + " " + order, {2}},
        {3, 5, 0, " WHERE " + range + " " + order, {3, 5}},
        {4, 4, -2, " WHERE " + range + " AND " + last_n + " " + order, {4, 4, 2}},
        {0, 9, 7, " WHERE " + range + " AND " + rec_n + " " + order, {0, 9, 7}},
        // A count (+NUM) is no range.
        {-1, -4, 0, " " + order, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        stats_statement st{};
        ASSERT_EQ(build_stats_statement(c.start, c.end, c.selector, &st), 0);
        EXPECT_EQ(std::string(st.text), rx_stats_select + c.tail);
        EXPECT_EQ(std::vector<int>(st.params, st.params + st.count), c.params);
    }
}

TEST(StatsStatements, StatusOfBothUtilities) {
    stats_statement rx{};
    ASSERT_EQ(build_rx_status_statement(-1, -1, &rx), 0);
    EXPECT_EQ(std::string(rx.text), rx_status_select + " ORDER BY idx");
    EXPECT_EQ(rx.count, 0);
    ASSERT_EQ(build_rx_status_statement(2, 4, &rx), 0);
    EXPECT_EQ(std::string(rx.text),
              rx_status_select + " WHERE ( idx >= :sindex AND idx <= :eindex ) ORDER BY idx");
    EXPECT_EQ(std::vector<int>(rx.params, rx.params + rx.count), (std::vector<int>{2, 4}));
    tx_status_statement tx{};
    ASSERT_EQ(build_tx_status_statement(-1, -1, &tx), 0);
    EXPECT_EQ(std::string(tx.text), tx_status_select + " ORDER BY idx");
    ASSERT_EQ(build_tx_status_statement(3, 3, &tx), 0);
    EXPECT_EQ(std::string(tx.text),
              tx_status_select + " WHERE ( idx >= :sindex AND idx <= :eindex ) ORDER BY idx");
    EXPECT_EQ(std::vector<int>(tx.params, tx.params + tx.count), (std::vector<int>{3, 3}));
}

// What a query delivered: "idx/record" per row, and the rows themselves.
struct collected {
    std::vector<std::string> keys;
    std::vector<stats_row> rows;
    int stop_after = -1;
};

int collect_row(const stats_row* row, void* user) {
    auto* c = static_cast<collected*>(user);
    c->keys.push_back(std::to_string(row->idx) + "/" + std::to_string(row->bucket_id));
    c->rows.push_back(*row);
    return c->stop_after >= 0 && static_cast<int>(c->rows.size()) >= c->stop_after ? 1 : 0;
}

TEST(StatsQuery, SelectorsAndRanges) {
    temp_dir dir;
    const std::string db = analyzer_db(dir);
    struct query_case {
        int start, end, selector;
        std::vector<std::string> keys;
    };
    const query_case cases[] = {
        {-1, -1, 0, {"1/1", "1/2", "1/3", "1/4", "3/1", "3/2", "3/3", "3/4", "5/1", "5/2"}},
        {-1, -1, -3, {"1/2", "1/3", "1/4", "3/2", "3/3", "3/4", "5/1", "5/2"}},
        {-1, -1, 2, {"1/2", "3/2", "5/2"}},
        {3, 5, 0, {"3/1", "3/2", "3/3", "3/4", "5/1", "5/2"}},
        {3, 3, -1, {"3/4"}},
        {5, 5, 0, {"5/1", "5/2"}},
        {6, 9, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " selector " +
                     std::to_string(c.selector));
        collected got;
        EXPECT_EQ(rx_stats_query(db.c_str(), c.start, c.end, c.selector, collect_row, &got), 0);
        EXPECT_EQ(got.keys, c.keys);
        EXPECT_EQ(stats_last_error()->code, 0);
        EXPECT_STREQ(stats_last_error()->message, "OK");
    }
}

TEST(StatsQuery, RowValuesAndNullDelays) {
    temp_dir dir;
    const std::string db = analyzer_db(dir);
    collected got;
    ASSERT_EQ(rx_stats_query(db.c_str(), 3, 3, 2, collect_row, &got), 0);
    ASSERT_EQ(got.rows.size(), 1u);
    const stats_row& r = got.rows[0];
    EXPECT_EQ(r.flow_id, 7);
    EXPECT_EQ(r.layer, 4);
    EXPECT_EQ(r.elapsed, 60);
    EXPECT_EQ(r.received, 1);
    EXPECT_EQ(r.received_bytes, 128);
    EXPECT_EQ(r.loss, 599);
    EXPECT_EQ(r.time, 1700000120);
    EXPECT_DOUBLE_EQ(r.tw.avg, 234.0);
    EXPECT_DOUBLE_EQ(r.tw.jitter, kStatsNullDelay);
    EXPECT_DOUBLE_EQ(r.ow_near.min, 122.0);
    EXPECT_DOUBLE_EQ(r.zel.jitter, kStatsNullDelay);

    collected status;
    ASSERT_EQ(rx_status_query(db.c_str(), -1, -1, collect_row, &status), 0);
    EXPECT_EQ(status.keys, (std::vector<std::string>{"1/0", "3/0", "5/0"}));
    EXPECT_EQ(status.rows[0].time, 1700000150);
    EXPECT_DOUBLE_EQ(status.rows[1].tw.avg, kStatsNullDelay);
}

TEST(StatsQuery, LastErrorOfFailuresAndStops) {
    temp_dir dir;
    const std::string db = analyzer_db(dir);
    collected got;
    got.stop_after = 2;
    EXPECT_EQ(rx_stats_query(db.c_str(), -1, -1, 0, collect_row, &got), 4);
    EXPECT_EQ(got.rows.size(), 2u);
    EXPECT_EQ(stats_last_error()->code, 4);
    EXPECT_STREQ(stats_last_error()->message, "(Unknown)");

    // Without a callback nothing is stepped and the query succeeds.
    EXPECT_EQ(rx_stats_query(db.c_str(), -1, -1, 0, nullptr, nullptr), 0);
    EXPECT_STREQ(stats_last_error()->message, "OK");

    // A database file without tables (an empty file is an empty database): the statement fails.
    const std::string empty = dir.path + "/empty.db";
    { std::ofstream touch(empty); }
    EXPECT_EQ(rx_stats_query(empty.c_str(), -1, -1, 0, collect_row, &got), SQLITE_ERROR);
    EXPECT_EQ(stats_last_error()->code, SQLITE_ERROR);
    EXPECT_STREQ(stats_last_error()->message, "no such table: results");

    // A database file that does not exist in an existing directory: the read-only open fails, and leaves
    // nothing behind (no database file, no journal).
    struct missing_case {
        const char* what;
        int (*run)(const char* path, collected* got);
    };
    const missing_case missing[] = {
        {"statistics",
         [](const char* p, collected* g) { return rx_stats_query(p, -1, -1, -2, collect_row, g); }},
        {"receiver status",
         [](const char* p, collected* g) { return rx_status_query(p, 1, 3, collect_row, g); }},
        {"generator status",
         [](const char* p, collected*) { return tx_status_query(p, -1, -1, tx_print_row, nullptr); }},
    };
    for (const auto& m : missing) {
        SCOPED_TRACE(m.what);
        const std::string absent = dir.path + "/absent-" + std::to_string(&m - missing) + ".db";
        EXPECT_EQ(m.run(absent.c_str(), &got), SQLITE_CANTOPEN);
        EXPECT_EQ(stats_last_error()->code, SQLITE_CANTOPEN);
        EXPECT_STREQ(stats_last_error()->message, "unable to open database file");
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            EXPECT_NE(access((absent + suffix).c_str(), F_OK), 0) << suffix;
    }

    const std::string nowhere = dir.path + "/missing/rx.db";
    EXPECT_EQ(tx_status_query(nowhere.c_str(), -1, -1, tx_print_row, nullptr), SQLITE_CANTOPEN);
    EXPECT_EQ(stats_last_error()->code, SQLITE_CANTOPEN);
    EXPECT_STREQ(stats_last_error()->message, "unable to open database file");
}

// Standard error redirected into a pipe, so that a test can wait for a message while the code under test
// runs in another thread.
struct stderr_pipe {
    int fds[2] = {-1, -1};
    int saved = -1;
    std::string seen;
    stderr_pipe() {
        EXPECT_EQ(pipe(fds), 0);
        std::fflush(stderr);
        saved = dup(2);
        dup2(fds[1], 2);
    }
    // Reads until text has appeared; the read blocks, so there is no polling.
    void wait_for(const std::string& text) {
        char buf[256];
        while (seen.find(text) == std::string::npos) {
            ssize_t n = read(fds[0], buf, sizeof(buf));
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
    }
    std::string finish() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        close(fds[1]);
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0) seen.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        return seen;
    }
};

// A rollback-journal database held by another connection's exclusive lock.
struct locked_db {
    sqlite3* other = nullptr;
    explicit locked_db(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(other,
                         "CREATE TABLE IF NOT EXISTS status (idx INTEGER, flow_id INTEGER, layer INTEGER,"
                         " period INTEGER, sended_packets INTEGER, sended_bytes INTEGER,"
                         " dropped_packets INTEGER, time TEXT);"
                         "INSERT INTO status VALUES (2, 7, 4, 10, 3000, 192000, 0, '2023-11-14 22:13:20');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    void lock() { EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK); }
    void unlock() { EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK); }
    ~locked_db() { sqlite3_close(other); }
};

int count_tx_rows(int, int, int, long long, long long, long long, long long, long long, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

TEST(StatsBusy, OpeningWaitsWithOneMessage) {
    temp_dir dir;
    const std::string db = dir.path + "/tx.db";
    locked_db holder(db);
    holder.lock();
    stats_db_set_pause_ms(5);
    stderr_pipe err;
    int rows = 0;
    int rc = -1;
    std::thread reader([&] { rc = tx_status_query(db.c_str(), -1, -1, count_tx_rows, &rows); });
    err.wait_for("Open --- database is busy. Waiting...\n");
    holder.unlock();
    reader.join();
    const std::string text = err.finish();
    stats_db_set_pause_ms(100);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(text, "Open --- database is busy. Waiting...\n");
}

TEST(StatsBusy, SteppingWaitsWithOneMessage) {
    temp_dir dir;
    const std::string db = dir.path + "/tx.db";
    locked_db holder(db);
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h,
                                 "SELECT idx, flow_id, layer, period, sended_packets, sended_bytes,"
                                 " dropped_packets, strftime('%s', time) FROM status",
                                 -1, &st, nullptr),
              SQLITE_OK);
    holder.lock();
    stats_db_set_pause_ms(5);
    stderr_pipe err;
    int rows = 0;
    int rc = -1;
    std::thread stepper([&] { rc = tx_step_rows(st, count_tx_rows, &rows); });
    err.wait_for("Step --- database is busy. Waiting...\n");
    holder.unlock();
    stepper.join();
    const std::string text = err.finish();
    stats_db_set_pause_ms(100);
    sqlite3_finalize(st);
    sqlite3_close(h);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(text, "Step --- database is busy. Waiting...\n");
}

std::string printed_delay(double v) {
    testing::internal::CaptureStdout();
    stats_print_delay(v);
    return testing::internal::GetCapturedStdout();
}

TEST(StatsFormat, DelaysAndTimestamps) {
    EXPECT_EQ(printed_delay(0.0), "0.000 us\n");
    EXPECT_EQ(printed_delay(1234.5678), "1234.568 us\n");
    EXPECT_EQ(printed_delay(-0.5), "-0.500 us\n");
    EXPECT_EQ(printed_delay(-999999999999.0), "-999999999999.000 us\n");
    EXPECT_EQ(printed_delay(-1e12), "N/A\n");
    EXPECT_EQ(printed_delay(-5e12), "N/A\n");
    EXPECT_EQ(printed_delay(std::nan("")), "N/A\n");
    setenv("TZ", "UTC", 1);
    tzset();
    testing::internal::CaptureStdout();
    EXPECT_EQ(stats_print_timestamp(1700000000), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Timestamp     : 14.11.2023 22:13:20\n");
}

zel_rx_conf rx_entry(int index, const char* name, int state) {
    zel_rx_conf e{};
    zel_rx_conf_default(&e);
    e.index = index;
    std::snprintf(e.name, sizeof(e.name), "%s", name);
    std::snprintf(e.iface, sizeof(e.iface), "gbe0");
    e.flow_id = static_cast<uint16_t>(index);
    e.state = state;
    e.layer = 1;
    e.period = 60;
    return e;
}

stats_row udp_row(int idx) {
    stats_row r{};
    r.idx = idx;
    r.flow_id = 7;
    r.layer = 4;
    r.bucket_id = 2;
    r.elapsed = 60;
    r.received = -1;  // shown unsigned
    r.received_bytes = 128;
    r.zel = {0, 0, 0, 0};
    r.ow_near = {1.5, 2.5, 0.5, 0.0};
    r.ow_far = {kStatsNullDelay, kStatsNullDelay, kStatsNullDelay, kStatsNullDelay};
    r.tw = {3.25, 4.0, 2.0, kStatsNullDelay};
    r.loss = 3;
    r.dup = 1;
    r.reordered = 2;
    r.time = 1700000000;
    return r;
}

const char* udp_body =
    " Elapsed       : 60 s\n"
    " Packets       : 4294967295 (128 B)\n"
    " Lost          : 3\n"
    " Duplicates    : 1\n"
    " Reordered     : 2\n"
    " Two-way measurements: \n"
    " Min. delay    : 2.000 us\n"
    " Avg. delay    : 3.250 us\n"
    " Max. delay    : 4.000 us\n"
    " Jitter        : N/A\n"
    " One-way far end measurements: \n"
    " Min. delay    : N/A\n"
    " Avg. delay    : N/A\n"
    " Max. delay    : N/A\n"
    " Jitter        : N/A\n"
    " One-way near end measurements: \n"
    " Min. delay    : 0.500 us\n"
    " Avg. delay    : 1.500 us\n"
    " Max. delay    : 2.500 us\n"
    " Jitter        : 0.000 us\n"
    "\n";

std::string printed_rx_row(const stats_row& row, zel_rx_conf* list, int count, int verbose) {
    cli_program prog{};
    prog.verbose = verbose;
    rx_row_user u{&count, &list, &prog};
    testing::internal::CaptureStdout();
    EXPECT_EQ(rx_print_row(&row, &u), 0);
    return testing::internal::GetCapturedStdout();
}

TEST(StatsRowDisplay, ReceiverByEntryAndVerbosity) {
    setenv("TZ", "UTC", 1);
    tzset();
    zel_rx_conf list[] = {rx_entry(3, "alpha", 1), rx_entry(4, "", 0)};
    const std::string stamp = " Record number : 2\n Timestamp     : 14.11.2023 22:13:20\n";
    EXPECT_EQ(printed_rx_row(udp_row(3), list, 2, 0),
              "Receiver #3 (alpha):\n" + stamp +
                  " State         : ON\n Flow ID       : 7\n Period        : 60 s\n" + udp_body);
    EXPECT_EQ(printed_rx_row(udp_row(4), list, 2, 0),
              "Receiver #4:\n" + stamp + " State         : OFF\n Flow ID       : 7\n Period        : 60 s\n" +
                  udp_body);
    EXPECT_EQ(printed_rx_row(udp_row(9), list, 2, 0),
              "Receiver #9:\n" + stamp + " State         : N/A\n Flow ID       : 7\n Period        : N/A\n" +
                  udp_body);
    EXPECT_EQ(printed_rx_row(udp_row(3), nullptr, 0, 0),
              "Receiver #3:\n" + stamp + " State         : N/A\n Flow ID       : 7\n Period        : N/A\n" +
                  udp_body);
    EXPECT_EQ(printed_rx_row(udp_row(3), list, 2, 1),
              "Receiver #3:\n Flow name     : alpha\n Interface     : gbe0\n State         : ON\n"
              " Level         : UDP\n Period        : 60 s\n Flow ID       : 3\n" +
                  stamp + udp_body);
    EXPECT_EQ(printed_rx_row(udp_row(4), list, 2, 1), "Receiver #4:\n" + stamp + udp_body);
    // Status rows carry no record number; layer 2 has one untitled block, other layers none.
    stats_row l2 = udp_row(9);
    l2.layer = 2;
    l2.bucket_id = 0;
    l2.zel = {10.0, 12.0, 8.0, kStatsNullDelay};
    EXPECT_EQ(
        printed_rx_row(l2, list, 2, 2),
        "Receiver #9:\n Timestamp     : 14.11.2023 22:13:20\n Elapsed       : 60 s\n"
        " Packets       : 4294967295 (128 B)\n Lost          : 3\n Duplicates    : 1\n Reordered     : 2\n"
        " Min. delay    : 8.000 us\n Avg. delay    : 10.000 us\n Max. delay    : 12.000 us\n"
        " Jitter        : N/A\n\n");
    l2.layer = 3;
    EXPECT_EQ(printed_rx_row(l2, list, 2, 2),
              "Receiver #9:\n Timestamp     : 14.11.2023 22:13:20\n Elapsed       : 60 s\n"
              " Packets       : 4294967295 (128 B)\n Lost          : 3\n Duplicates    : 1\n Reordered     : "
              "2\n\n");
}

}  // namespace

// Byte counts of a fast flow pass 4 GiB within one results period, and the generator's counters never reset:
// the listings read and print them whole.
TEST(StatsRowDisplay, CountersPast32Bits) {
    setenv("TZ", "UTC", 1);
    tzset();
    temp_dir dir;
    const std::string rxdb = dir.path + "/big-rx.db", txdb = dir.path + "/big-tx.db";
    const struct {
        const std::string* db;
        zel::collect::stream_kind kind;
        const char* line;
    } streams[] = {
        {&rxdb, zel::collect::stream_kind::analyzer,
         "NUM 2 ID 2 T UDP TS 1700000060 ELA 60 P 4000000 B 6000000000 ZELAVGD 0.000 ZELMAXD 0.000 ZELMIND "
         "0.000 ZELJ 0.000 OWNEAVGD 1.000 OWNEMAXD 1.000 OWNEMIND 1.000 OWNEJ 0.000 OWFEAVGD NULL OWFEMAXD "
         "NULL "
         "OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL FL 0 DUP 0 REO 0"},
        {&txdb, zel::collect::stream_kind::generator,
         "NUM 2 ID 2 T UDP PER 1 P 5000000000 B 320000000000 D 0"},
    };
    for (const auto& s : streams) {
        zel::collect::stats_store store;
        ASSERT_EQ(zel::collect::store_open(store, s.db->c_str(), s.kind), SQLITE_OK);
        zel::collect::collector_state c;
        c.kind = s.kind;
        c.store = &store;
        const char* open = s.kind == zel::collect::stream_kind::analyzer ? "RESULTS {" : "STATUS {";
        long n = 0;
        for (const char* l : {open, s.line, "}"}) zel::collect::collect_line(c, l, ++n, 0);
        ASSERT_EQ(zel::collect::collect_finish(c), 0);
    }

    collected got;
    ASSERT_EQ(rx_stats_query(rxdb.c_str(), -1, -1, 0, collect_row, &got), 0);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].received_bytes, 6000000000LL);
    zel_rx_conf* none = nullptr;
    EXPECT_NE(printed_rx_row(got.rows[0], none, 0, 0).find(" Packets       : 4000000 (6000000000 B)\n"),
              std::string::npos);

    cli_program prog{};
    int count = 0;
    zel_tx_flow* list = nullptr;
    tx_row_user u{&count, &list, &prog};
    testing::internal::CaptureStdout();
    ASSERT_EQ(tx_status_query(txdb.c_str(), -1, -1, tx_print_row, &u), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" Packets       : 5000000000 (320000000000 B)\n"),
              std::string::npos);

    // A negative count, which no daemon reports, is shown unsigned in 32 bits, as the counts always were.
    stats_row negative = got.rows[0];
    negative.received_bytes = -1;
    EXPECT_NE(printed_rx_row(negative, none, 0, 0).find(" Packets       : 4000000 (4294967295 B)\n"),
              std::string::npos);
    testing::internal::CaptureStdout();
    ASSERT_EQ(tx_print_row(2, 2, 4, 1, -1, -4294967298LL, 0, 1700000000, &u), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" Packets       : 4294967295 (4294967294 B)\n"),
              std::string::npos);
}
