// Block assembly and SQLite writer together: the recorded streams of tests/collector go in, and the tables
// must hold exactly the expected rows (NULL items, layers, record numbering per flow and across runs, the
// time read back by strftime). Damaged streams lose only their damaged lines; a busy database is waited for;
// a block the database refuses is kept and stored with the next one.
#include "collector/collect_stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/lib/collector_db.h"
#include "tests/lib/test_kit.h"

namespace zc = zel::collect;

namespace {

const std::string fixtures = ZEL_COLLECT_FIXTURES;

using zel::test::temp_dir;

// Diagnostics collected in memory.
using diag_buffer = zel::test::mem_stream;

using run_result = zel::test::collected;

run_result feed_file(const std::string& db, zc::stream_kind kind, const std::string& fixture,
                     int64_t now = 0) {
    return zel::test::collect_file(db, kind, fixtures + "/" + fixture, now);
}

// All rows of a query, each as its columns joined by "|", NULL as "NULL".
std::vector<std::string> rows(const std::string& db, const char* sql) {
    std::vector<std::string> out;
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(h, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string r;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            if (i) r += "|";
            const unsigned char* t = sqlite3_column_text(st, i);
            r += t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        out.push_back(r);
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

constexpr const char* results_brief =
    "SELECT idx, bucket_id, flow_id, layer, elapsed, received, received_bytes, zel_avg_delay, zel_jitter,"
    " ow_near_avg_delay, ow_near_jitter, tw_avg_delay, tw_jitter, loss, dup, reordered, strftime('%s', time)"
    " FROM results ORDER BY idx, bucket_id";

const std::vector<std::string> analyzer_results = {
    "1|0|1|2|60|6000|384000|10.25|0.5|0.0|0.0|NULL|NULL|0|0|0|1700000060",
    "1|1|1|2|60|5990|383360|11.0|0.625|0.0|0.0|NULL|NULL|10|0|0|1700000120",
    "1|2|1|2|60|6000|384000|10.0|0.0|0.0|0.0|NULL|NULL|0|2|1|1700000180",
    "1|3|1|2|60|6001|384064|9.875|0.375|0.0|0.0|NULL|NULL|0|0|0|1700000240",
    "3|0|7|4|60|600|76800|0.0|0.0|121.0|4.0|232.0|0.0|2|1|3|1700000060",
    "3|1|7|4|60|1|128|0.0|NULL|122.0|NULL|234.0|NULL|599|0|0|1700000120",
    "3|2|7|4|60|0|0|NULL|NULL|NULL|NULL|NULL|NULL|0|0|0|1700000180",
    "3|3|7|4|60|600|76800|0.0|0.0|119.5|5.0|229.0|6.5|0|0|0|1700000240",
    "5|0|40000|4|45|1|128|0.0|NULL|55.125|NULL|NULL|NULL|4294967295|0|0|1700000060",
    "5|1|40000|4|180|2|256|0.0|0.0|56.0|2.0|NULL|NULL|0|0|0|1700000240",
};

TEST(CollectStream, AnalyzerStreamFillsResultsAndStatus) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    run_result r = feed_file(db, zc::stream_kind::analyzer, "analyzer_stream.txt");
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(r.diag, "");
    EXPECT_EQ(rows(db, results_brief), analyzer_results);
    // Every delay column of one row, in the order of the stream.
    EXPECT_EQ(
        rows(db,
             "SELECT zel_avg_delay, zel_max_delay, zel_min_delay, zel_jitter, ow_near_avg_delay,"
             " ow_near_max_delay, ow_near_min_delay, ow_near_jitter, ow_far_avg_delay, ow_far_max_delay,"
             " ow_far_min_delay, ow_far_jitter, tw_avg_delay, tw_max_delay, tw_min_delay, tw_jitter"
             " FROM results WHERE idx = 3 AND bucket_id = 0"),
        std::vector<std::string>{
            "0.0|0.0|0.0|0.0|121.0|181.0|95.0|4.0|111.0|151.0|91.0|3.0|232.0|332.0|186.0|0.0"});
    // Status: the last line of each flow replaced the earlier ones.
    EXPECT_EQ(rows(db,
                   "SELECT idx, flow_id, layer, elapsed, received, received_bytes, zel_avg_delay, zel_jitter,"
                   " ow_near_avg_delay, tw_jitter, loss, dup, reordered, strftime('%s', time), time"
                   " FROM status ORDER BY idx"),
              (std::vector<std::string>{
                  "1|1|2|30|2999|191936|10.75|0.875|0.0|NULL|1|0|0|1700000150|2023-11-14 22:15:50",
                  "3|7|4|30|0|0|NULL|NULL|NULL|NULL|0|0|0|1700000150|2023-11-14 22:15:50",
                  "5|40000|4|90|0|0|NULL|NULL|NULL|NULL|0|0|0|1700000150|2023-11-14 22:15:50",
              }));
    EXPECT_EQ(rows(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST(CollectStream, SecondRunContinuesRecordNumbers) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    EXPECT_EQ(feed_file(db, zc::stream_kind::analyzer, "analyzer_stream.txt").left, 0);
    EXPECT_EQ(feed_file(db, zc::stream_kind::analyzer, "analyzer_stream.txt").left, 0);
    EXPECT_EQ(rows(db,
                   "SELECT idx, group_concat(bucket_id) FROM (SELECT idx, bucket_id FROM results"
                   " ORDER BY idx, bucket_id) GROUP BY idx"),
              (std::vector<std::string>{"1|0,1,2,3,4,5,6,7", "3|0,1,2,3,4,5,6,7", "5|0,1,2,3"}));
    EXPECT_EQ(rows(db, "SELECT count(*) FROM status"), std::vector<std::string>{"3"});
}

// The tables as the collector made them before the percentile columns existed.
constexpr const char* schema_before_percentiles =
    "CREATE TABLE status ( idx INTEGER PRIMARY KEY, flow_id INTEGER, layer INTEGER, elapsed INTEGER,"
    " received INTEGER, received_bytes INTEGER,"
    " zel_avg_delay REAL, zel_max_delay REAL, zel_min_delay REAL, zel_jitter REAL,"
    " ow_near_avg_delay REAL, ow_near_max_delay REAL, ow_near_min_delay REAL, ow_near_jitter REAL,"
    " ow_far_avg_delay REAL, ow_far_max_delay REAL, ow_far_min_delay REAL, ow_far_jitter REAL,"
    " tw_avg_delay REAL, tw_max_delay REAL, tw_min_delay REAL, tw_jitter REAL,"
    " loss INTEGER, dup INTEGER, reordered INTEGER, time TEXT);"
    "CREATE TABLE results ( idx INTEGER NOT NULL, flow_id INTEGER, layer INTEGER, bucket_id INTEGER NOT NULL,"
    " elapsed INTEGER, received INTEGER, received_bytes INTEGER,"
    " zel_avg_delay REAL, zel_max_delay REAL, zel_min_delay REAL, zel_jitter REAL,"
    " ow_near_avg_delay REAL, ow_near_max_delay REAL, ow_near_min_delay REAL, ow_near_jitter REAL,"
    " ow_far_avg_delay REAL, ow_far_max_delay REAL, ow_far_min_delay REAL, ow_far_jitter REAL,"
    " tw_avg_delay REAL, tw_max_delay REAL, tw_min_delay REAL, tw_jitter REAL,"
    " loss INTEGER, dup INTEGER, reordered INTEGER, time TEXT, PRIMARY KEY (idx, bucket_id));"
    "INSERT INTO results (idx, flow_id, layer, bucket_id, elapsed, received, loss, time)"
    " VALUES (3, 7, 4, 0, 60, 600, 2, '2023-11-14 22:14:20'), (3, 7, 4, 1, 60, 600, 0, '2023-11-14 "
    "22:15:20');"
    "INSERT INTO status (idx, flow_id, layer, elapsed, received, time)"
    " VALUES (9, 9, 2, 10, 100, '2023-11-14 22:15:20');";

constexpr const char* pctl_of_results =
    "SELECT idx, bucket_id, received, loss, zel_p50_delay, ow_near_p50_delay, ow_near_p95_delay,"
    " ow_near_p99_delay, tw_p99_delay FROM results ORDER BY idx, bucket_id";

TEST(CollectStream, PercentilesExtendADatabaseWrittenBefore) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, schema_before_percentiles, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
    run_result r = feed_file(db, zc::stream_kind::analyzer, "analyzer_stream_pctl.txt");
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(r.diag, "");
    // The rows from before are kept, with NULL percentiles; numbering goes on; a line without the items
    // (flow 1) is stored as before.
    EXPECT_EQ(rows(db, pctl_of_results), (std::vector<std::string>{
                                             "1|0|6000|0|NULL|NULL|NULL|NULL|NULL",
                                             "3|0|600|2|NULL|NULL|NULL|NULL|NULL",
                                             "3|1|600|0|NULL|NULL|NULL|NULL|NULL",
                                             "3|2|600|1|0.0|119.0|161.0|176.5|NULL",
                                         }));
    EXPECT_EQ(rows(db,
                   "SELECT idx, received, ow_near_p50_delay, ow_far_p95_delay, tw_p50_delay, tw_p95_delay,"
                   " tw_p99_delay FROM status ORDER BY idx"),
              (std::vector<std::string>{"3|300|118.25|140.0|228.0|300.0|325.125",
                                        "9|100|NULL|NULL|NULL|NULL|NULL"}));
    // Opening it again adds nothing twice.
    EXPECT_EQ(feed_file(db, zc::stream_kind::analyzer, "analyzer_stream_pctl.txt").left, 0);
    for (const char* table : {"results", "status"}) {
        const std::string sql = std::string("SELECT count(*) FROM pragma_table_info('") + table +
                                "') WHERE name GLOB '*_p[0-9][0-9]_delay'";
        EXPECT_EQ(rows(db, sql.c_str()), std::vector<std::string>{"12"}) << table;
    }
    EXPECT_EQ(rows(db, "SELECT count(*) FROM results"), std::vector<std::string>{"6"});
}

// The type-of-service items go into columns added to a database of the first schema; a line without them,
// and the rows from before, hold NULL there, and so does a TOSLAST of NULL.
TEST(CollectStream, TypeOfServiceCountsExtendADatabaseWrittenBefore) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, schema_before_percentiles, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
    for (int run = 0; run < 2; ++run) {
        run_result r = feed_file(db, zc::stream_kind::analyzer, "analyzer_stream_tos.txt");
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.skipped, 0);
        EXPECT_EQ(r.diag, "");
    }
    EXPECT_EQ(rows(db,
                   "SELECT idx, bucket_id, received, ow_near_p95_delay, dscp_mismatch, dscp_last, ecn_ce"
                   " FROM results WHERE bucket_id IN (0, 2) ORDER BY idx, bucket_id"),
              (std::vector<std::string>{
                  "1|0|6000|NULL|0|NULL|0",
                  "3|0|600|NULL|NULL|NULL|NULL",
                  "3|2|600|161.0|45|46|3",
                  "5|0|60|NULL|NULL|NULL|NULL",
              }));
    EXPECT_EQ(rows(db, "SELECT idx, received, dscp_mismatch, dscp_last, ecn_ce FROM status ORDER BY idx"),
              (std::vector<std::string>{"3|300|20|0|1", "4|0|0|NULL|0", "9|100|NULL|NULL|NULL"}));
    for (const char* table : {"results", "status"}) {
        const std::string sql =
            std::string("SELECT group_concat(name || ' ' || type) FROM pragma_table_info('") + table +
            "') WHERE name IN ('dscp_mismatch', 'dscp_last', 'ecn_ce')";
        EXPECT_EQ(rows(db, sql.c_str()),
                  std::vector<std::string>{"dscp_mismatch INTEGER,dscp_last INTEGER,ecn_ce INTEGER"})
            << table;
    }
}

TEST(CollectStream, DamagedLinesAreSkippedWithTheirNumbers) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    run_result r = feed_file(db, zc::stream_kind::analyzer, "analyzer_malformed.txt");
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.skipped, 6);
    for (const char* want :
         {"line 1 skipped (flow line outside a block): NUM 9 ID 9",
          "line 4 skipped (wrong number of fields for a flow line): NUM 2 ID 2",
          "line 5 skipped (flow type is neither L2 nor UDP): NUM 3 ID 3",
          "line 7 skipped (not a block line nor a flow line): garbage in the stream\n",
          "line 8 skipped (malformed number): NUM 5 ID 5", "line 10 skipped (block end outside a block): }\n",
          "line 13: block of line 11 was not closed, stored as it is\n",
          "end of input inside the block of line 13, stored as it is\n"}) {
        EXPECT_NE(r.diag.find(want), std::string::npos) << want << "\nin:\n" << r.diag;
    }
    EXPECT_EQ(rows(db, "SELECT idx, bucket_id, strftime('%s', time) FROM results ORDER BY rowid"),
              (std::vector<std::string>{"1|0|1700000060", "4|0|1700000060", "1|1|1700000120"}));
    EXPECT_EQ(rows(db, "SELECT idx, elapsed, received FROM status"), std::vector<std::string>{"4|70|7000"});
}

// A restarted analyzer on the same pipe: the one that ended left its last line cut short, and the next one's
// first block opens on that same line. The cut lines are skipped; each block keeps its own kind, so that no
// STATUS line lands among the results.
TEST(CollectStream, ABlockThatBeginsInACutLineIsABlockOfItsOwn) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    run_result r = feed_file(db, zc::stream_kind::analyzer, "analyzer_restarted.txt");
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.skipped, 2);
    for (const char* want : {"line 3 skipped (cut short, a new block begins in it): NUM 5 ID 40000 T UDP TS "
                             "1700000060 ELA 45 P 1 B 128 ZELAVGD \n",
                             "line 3: block of line 1 was not closed, stored as it is\n",
                             "line 6 skipped (cut short, a new block begins in it): NUM 1 ID 1 T L\n"}) {
        EXPECT_NE(r.diag.find(want), std::string::npos) << want << "\nin:\n" << r.diag;
    }
    EXPECT_EQ(rows(db, "SELECT idx, bucket_id, elapsed FROM results ORDER BY rowid"),
              (std::vector<std::string>{"3|0|60", "5|0|45"}));
    EXPECT_EQ(rows(db, "SELECT idx, elapsed, received FROM status"), std::vector<std::string>{"1|30|3000"});
}

TEST(CollectStream, GeneratorStreamFillsStatus) {
    temp_dir dir;
    const std::string db = dir.path + "/tx.db";
    run_result r = feed_file(db, zc::stream_kind::generator, "generator_stream.txt", 1700000042);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.diag, "");
    EXPECT_EQ(rows(db,
                   "SELECT idx, flow_id, layer, period, sended_packets, sended_bytes, dropped_packets,"
                   " strftime('%s', time) FROM status ORDER BY idx"),
              (std::vector<std::string>{
                  "1|1|2|1|60000|3840000|3|1700000042",
                  "2|7|4|10|6000|384000|0|1700000042",
                  "4|-25536|4|100|300|38400|12|1700000042",
              }));
    // An analyzer stream is not a generator stream: its lines are refused, not stored half.
    run_result wrong = feed_file(db, zc::stream_kind::generator, "analyzer_stream.txt", 1700000042);
    EXPECT_GT(wrong.skipped, 0);
    EXPECT_EQ(rows(db, "SELECT count(*) FROM status"), std::vector<std::string>{"3"});
}

// A database whose tables another program made holds the columns the listings read, but its status table
// need not have a key on idx: a flow's status row is still replaced, not added to, at every block.
struct keyless_case {
    zc::stream_kind kind;
    const char* fixture;
    const char* schema;
    const char* status_rows;
    std::vector<std::string> expected;
};

TEST(CollectStream, StatusRowIsReplacedInATableWithoutAKey) {
    const keyless_case cases[] = {
        {zc::stream_kind::analyzer,
         "analyzer_stream.txt",
         "CREATE TABLE status (idx, flow_id, layer, elapsed, received, received_bytes,"
         " zel_avg_delay, zel_max_delay, zel_min_delay, zel_jitter,"
         " ow_near_avg_delay, ow_near_max_delay, ow_near_min_delay, ow_near_jitter,"
         " ow_far_avg_delay, ow_far_max_delay, ow_far_min_delay, ow_far_jitter,"
         " tw_avg_delay, tw_max_delay, tw_min_delay, tw_jitter, loss, dup, reordered, time);"
         "CREATE TABLE results (idx, flow_id, layer, bucket_id, elapsed, received, received_bytes,"
         " zel_avg_delay, zel_max_delay, zel_min_delay, zel_jitter,"
         " ow_near_avg_delay, ow_near_max_delay, ow_near_min_delay, ow_near_jitter,"
         " ow_far_avg_delay, ow_far_max_delay, ow_far_min_delay, ow_far_jitter,"
         " tw_avg_delay, tw_max_delay, tw_min_delay, tw_jitter, loss, dup, reordered, time);"
         "INSERT INTO status (idx, flow_id, layer, elapsed, received, time)"
         " VALUES (1, 1, 2, 5, 1, '2023-11-14 22:00:00'), (9, 9, 2, 5, 1, '2023-11-14 22:00:00');",
         "SELECT idx, elapsed, received, strftime('%s', time) FROM status ORDER BY idx, rowid",
         {"1|30|2999|1700000150", "3|30|0|1700000150", "5|90|0|1700000150", "9|5|1|1699999200"}},
        {zc::stream_kind::generator,
         "generator_stream.txt",
         "CREATE TABLE status (idx, flow_id, layer, period, sended_packets, sended_bytes, dropped_packets,"
         " time);"
         "INSERT INTO status VALUES (2, 7, 4, 10, 1, 128, 0, '2023-11-14 22:00:00');",
         "SELECT idx, sended_packets, dropped_packets FROM status ORDER BY idx, rowid",
         {"1|60000|3", "2|6000|0", "4|300|12"}},
    };
    for (const keyless_case& c : cases) {
        temp_dir dir;
        const std::string db = dir.path + "/made-elsewhere.db";
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h, c.schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
        sqlite3_close(h);
        run_result r = feed_file(db, c.kind, c.fixture, 1700000042);
        EXPECT_EQ(r.left, 0) << c.fixture;
        EXPECT_EQ(r.diag, "") << c.fixture;
        EXPECT_EQ(rows(db, c.status_rows), c.expected) << c.fixture;
    }
}

std::atomic<int> busy_notices{0};
void count_busy(const char*) { ++busy_notices; }

zc::report_line status_line(int idx) {
    zc::report_line r{};
    r.kind = zc::line_kind::rx_flow;
    r.rx.idx = idx;
    r.rx.layer = 2;
    r.rx.ts = 1700000000;
    return r;
}

TEST(CollectStream, BusyDatabaseIsWaitedFor) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    zc::stats_store store;
    store.on_busy = count_busy;
    store.busy_pause_ms = 10;
    ASSERT_EQ(zc::store_open(store, db.c_str(), zc::stream_kind::analyzer), SQLITE_OK);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    busy_notices = 0;
    const zc::report_line block[] = {status_line(1), status_line(2)};
    std::atomic<int> rc{-1};
    std::thread writer([&] { rc = zc::store_write(store, zc::block_kind::status, block, 0, true); });
    while (busy_notices == 0) std::this_thread::yield();
    EXPECT_EQ(rc, -1);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    writer.join();
    EXPECT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(busy_notices, 1);
    sqlite3_close(other);
    EXPECT_EQ(rows(db, "SELECT idx FROM status ORDER BY idx"), (std::vector<std::string>{"1", "2"}));
}

TEST(CollectStream, BusyDatabaseDoesNotHoldUpTheStream) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    zc::stats_store store;
    store.on_busy = count_busy;
    store.busy_pause_ms = 10;
    ASSERT_EQ(zc::store_open(store, db.c_str(), zc::stream_kind::analyzer), SQLITE_OK);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    busy_notices = 0;
    diag_buffer diag;
    zc::collector_state c;
    c.store = &store;
    c.diag = diag.file();
    std::ifstream in(fixtures + "/analyzer_stream.txt");
    std::string line;
    long n = 0;
    // The whole stream is taken while the database is held; every block waits in the queue, in order.
    while (std::getline(in, line)) zc::collect_line(c, line, ++n, 0);
    EXPECT_EQ(c.queue.size(), 6u);
    EXPECT_EQ(c.stored_rows, 0);
    EXPECT_EQ(busy_notices, 1);
    EXPECT_EQ(diag.text(), "");
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(zc::collect_finish(c), 0);
    EXPECT_EQ(rows(db, results_brief), analyzer_results);
    EXPECT_EQ(rows(db, "SELECT idx, elapsed FROM status ORDER BY idx"),
              (std::vector<std::string>{"1|30", "3|30", "5|90"}));
}

TEST(CollectStream, QueueIsBoundedWhileTheDatabaseIsHeld) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    zc::stats_store store;
    store.on_busy = count_busy;
    store.busy_pause_ms = 1;
    ASSERT_EQ(zc::store_open(store, db.c_str(), zc::stream_kind::analyzer), SQLITE_OK);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    diag_buffer diag;
    zc::collector_state c;
    c.store = &store;
    c.diag = diag.file();
    c.queue_limit = 5 * zc::kQueuedRowBytes;
    std::ifstream in(fixtures + "/analyzer_stream.txt");
    std::string line;
    long n = 0;
    size_t most = 0;
    // Blocks of 2, 3, 2, 3, 2 and 3 lines (from lines 3, 7, 12, 16, 21, 25) against room for 5 lines.
    while (std::getline(in, line)) {
        zc::collect_line(c, line, ++n, 0);
        most = std::max(most, c.queued_rows);
    }
    EXPECT_EQ(most, 5u);
    EXPECT_EQ(c.queue.size(), 2u);
    EXPECT_EQ(c.lost_rows, 10);
    // The limit in KiB, as the message gives it, follows the size of a row.
    const std::string kib = "zel-collect: queue full (" + std::to_string(c.queue_limit >> 10) + " KiB): ";
    EXPECT_EQ(diag.text(),
              kib + "block of line 3 given up, 2 lines lost; 2 blocks kept waiting for the database\n" + kib +
                  "block of line 7 given up, 3 lines lost; 2 blocks kept waiting for the database\n" + kib +
                  "block of line 12 given up, 2 lines lost; 2 blocks kept waiting for the database\n" + kib +
                  "block of line 16 given up, 3 lines lost; 2 blocks kept waiting for the database\n");
    const size_t before_finish = diag.text().size();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The newest blocks are stored in order; the run reports the lines it lost.
    EXPECT_EQ(zc::collect_finish(c), 10);
    EXPECT_EQ(diag.text().substr(before_finish),
              "zel-collect: 10 lines were given up while the queue was full\n");
    EXPECT_EQ(rows(db, "SELECT idx, bucket_id, elapsed FROM results ORDER BY idx, bucket_id"),
              (std::vector<std::string>{"1|0|60", "1|1|60", "3|0|60", "3|1|60", "5|0|180"}));
    EXPECT_EQ(rows(db, "SELECT count(*) FROM status"), (std::vector<std::string>{"0"}));
}

TEST(CollectStream, RefusedBlockIsKeptAndStoredWithTheNextOne) {
    temp_dir dir;
    const std::string db = dir.path + "/rx.db";
    zc::stats_store store;
    ASSERT_EQ(zc::store_open(store, db.c_str(), zc::stream_kind::analyzer), SQLITE_OK);
    diag_buffer diag;
    zc::collector_state c;
    c.store = &store;
    c.diag = diag.file();
    std::vector<std::string> lines;
    {
        std::ifstream in(fixtures + "/analyzer_stream.txt");
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    // The status table goes away after the first lines, so the next STATUS block is refused.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "ALTER TABLE status RENAME TO status_away", nullptr, nullptr, nullptr),
              SQLITE_OK);
    size_t n = 0;
    for (; n < lines.size() && lines[n] != "RESULTS {"; ++n) zc::collect_line(c, lines[n], long(n + 1), 0);
    EXPECT_NE(diag.text().find("block of line 3 not stored yet"), std::string::npos) << diag.text();
    EXPECT_EQ(c.queue.size(), 1u);
    ASSERT_EQ(sqlite3_exec(other, "ALTER TABLE status_away RENAME TO status", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    for (; n < lines.size(); ++n) zc::collect_line(c, lines[n], long(n + 1), 0);
    EXPECT_EQ(zc::collect_finish(c), 0);
    EXPECT_EQ(rows(db, results_brief), analyzer_results);
    EXPECT_EQ(rows(db, "SELECT idx, elapsed FROM status ORDER BY idx"),
              (std::vector<std::string>{"1|30", "3|30", "5|90"}));
}

}  // namespace
