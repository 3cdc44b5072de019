// The analyzer's schema and row statements, which the collector builds from the delay series table: held to
// the texts that the utilities and older collectors know, byte for byte.
#include <gtest/gtest.h>

#include "collector/stats_store.h"

namespace zc = zel::collect;

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS status ( idx INTEGER PRIMARY KEY, flow_id INTEGER, layer INTEGER,"
    " elapsed INTEGER, received INTEGER, received_bytes INTEGER, zel_avg_delay REAL, zel_max_delay"
    " REAL, zel_min_delay REAL, zel_jitter REAL, ow_near_avg_delay REAL, ow_near_max_delay REAL,"
    " ow_near_min_delay REAL, ow_near_jitter REAL, ow_far_avg_delay REAL, ow_far_max_delay REAL,"
    " ow_far_min_delay REAL, ow_far_jitter REAL, tw_avg_delay REAL, tw_max_delay REAL, tw_min_delay"
    " REAL, tw_jitter REAL, loss INTEGER, dup INTEGER, reordered INTEGER, time TEXT);CREATE TABLE IF"
    " NOT EXISTS results ( idx INTEGER NOT NULL, flow_id INTEGER, layer INTEGER, bucket_id INTEGER"
    " NOT NULL, elapsed INTEGER, received INTEGER, received_bytes INTEGER, zel_avg_delay REAL,"
    " zel_max_delay REAL, zel_min_delay REAL, zel_jitter REAL, ow_near_avg_delay REAL,"
    " ow_near_max_delay REAL, ow_near_min_delay REAL, ow_near_jitter REAL, ow_far_avg_delay REAL,"
    " ow_far_max_delay REAL, ow_far_min_delay REAL, ow_far_jitter REAL, tw_avg_delay REAL,"
    " tw_max_delay REAL, tw_min_delay REAL, tw_jitter REAL, loss INTEGER, dup INTEGER, reordered"
    " INTEGER, time TEXT, PRIMARY KEY (idx, bucket_id));CREATE INDEX IF NOT EXISTS results_idx_time"
    " ON results (idx, time);";
constexpr const char* kPutStatus =
    "INSERT OR REPLACE INTO status (idx, flow_id, layer, elapsed, received, received_bytes,"
    " zel_avg_delay, zel_max_delay, zel_min_delay, zel_jitter, ow_near_avg_delay, ow_near_max_delay,"
    " ow_near_min_delay, ow_near_jitter, ow_far_avg_delay, ow_far_max_delay, ow_far_min_delay,"
    " ow_far_jitter, tw_avg_delay, tw_max_delay, tw_min_delay, tw_jitter, loss, dup, reordered,"
    " time, zel_p50_delay, zel_p95_delay, zel_p99_delay, ow_near_p50_delay, ow_near_p95_delay,"
    " ow_near_p99_delay, ow_far_p50_delay, ow_far_p95_delay, ow_far_p99_delay, tw_p50_delay,"
    " tw_p95_delay, tw_p99_delay, dscp_mismatch, dscp_last, ecn_ce) VALUES (?1, ?2, ?3, ?4, ?5, ?6,"
    " ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25,"
    " ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41)";
constexpr const char* kPutResult =
    "INSERT INTO results (idx, flow_id, layer, elapsed, received, received_bytes, zel_avg_delay,"
    " zel_max_delay, zel_min_delay, zel_jitter, ow_near_avg_delay, ow_near_max_delay,"
    " ow_near_min_delay, ow_near_jitter, ow_far_avg_delay, ow_far_max_delay, ow_far_min_delay,"
    " ow_far_jitter, tw_avg_delay, tw_max_delay, tw_min_delay, tw_jitter, loss, dup, reordered,"
    " time, zel_p50_delay, zel_p95_delay, zel_p99_delay, ow_near_p50_delay, ow_near_p95_delay,"
    " ow_near_p99_delay, ow_far_p50_delay, ow_far_p95_delay, ow_far_p99_delay, tw_p50_delay,"
    " tw_p95_delay, tw_p99_delay, dscp_mismatch, dscp_last, ecn_ce, bucket_id) VALUES (?1, ?2, ?3,"
    " ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23,"
    " ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42)";

TEST(StoreSql, BuiltFromTheSeriesTableAsWrittenOut) {
    EXPECT_EQ(zc::rx_schema_sql(), kSchema);
    EXPECT_EQ(zc::rx_put_status_sql(), kPutStatus);
    EXPECT_EQ(zc::rx_put_result_sql(), kPutResult);
}

}  // namespace
