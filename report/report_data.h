// What zel-report draws: the result records of each flow of an analyzer statistics database within a time
// range, the flow's latest status row, and the matching generator status row of an optional generator
// database. Plain records; delays in microseconds as stored, a NULL kept as absent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/stats_record.h"

namespace zel::report {

// The last time SQLite's date functions can name (9999-12-31 23:59:59 UTC): the range is compared with the
// stored time text through datetime(), which gives NULL, and so matches no record, for any later time.
constexpr int64_t kLastRecordTime = 253402300799;

// Counts summed over records, and the difference of two: at the largest or smallest 64-bit value instead of
// overflowing (a damaged or foreign database may hold any value in a count column).
inline int64_t count_sum(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}
inline int64_t count_diff(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// Delay series in the order the displays give them for a UDP flow, then the L2 series.
enum series_id : int { series_tw, series_ow_far, series_ow_near, series_zel, series_count };

// Column stem and title of each series.
struct series_info {
    const char* column;  // zel, ow_near, ... as in zel_avg_delay
    const char* title;
    const char* slug;  // for element ids
};
const series_info& series_of(int s);
// Whether records of the layer (2 L2, 4 UDP) measure the series: L2 records the L2 delay, UDP records the
// others, any other layer none. The analyzer writes 0.000 for the series of the other layer, which is no
// measurement; dropping it keeps a flow whose layer changed within the range from drawing and summing those
// zeros as delays.
bool measured_on(int series, int layer);

struct delay_values {
    opt_real min, avg, max, jitter;
    opt_real p50, p95, p99;  // only where the database has the columns
};

// A result record: the counts of a stored line, and what the report draws beside them.
struct record : zel::record_counts {
    int64_t bucket = 0;
    int32_t flow_id = 0;
    int layer = 0;
    std::array<delay_values, series_count> delays;
    // The type-of-service counts, where the database has the columns and the record has values.
    bool tos = false;
    int64_t dscp_mismatch = 0;  // frames received with another DSCP than the flow expects
    int dscp_last = -1;         // DSCP of the interval's last frame; -1: none
    int64_t ecn_ce = 0;         // frames marked ECN CE
};

struct rx_status {
    bool present = false;
    int64_t time = 0;
    int64_t elapsed = 0;
    int32_t flow_id = 0;
    int layer = 0;
};

struct tx_status {
    bool present = false;
    int32_t idx = 0;
    int64_t time = 0;
    int64_t period_ms = 0;
    int64_t packets = 0;
    int64_t bytes = 0;
    int64_t dropped = 0;
};

struct flow_data {
    int32_t idx = 0;
    int32_t flow_id = 0;          // of the latest record, else of the status row
    int layer = 0;                // 2 L2, 4 UDP
    int family = 0;               // UDP: 6 when a generator flow of the same ID sends over IPv6, else 0
    std::vector<record> records;  // in time order
    rx_status status;
    tx_status generator;
};

struct report_data {
    std::string rx_path;
    std::string tx_path;  // empty without a generator database
    int64_t from = 0;     // range, seconds since 1970, both included
    int64_t to = 0;
    bool range_fitted = false;  // from (and to, unless given) moved in to the records found
    int64_t searched_from = 0;  // with range_fitted: the range the records were looked for in
    int64_t searched_to = 0;
    bool has_percentiles = false;  // the results table has the percentile columns
    bool has_tos = false;          // the results table has the type-of-service columns
    std::vector<flow_data> flows;  // by flow index
};

// Reads the analyzer database at path: result records with from <= time <= to and every status row. Returns
// 0, or an SQLite result code with a message in err.
int read_rx_database(const char* path, report_data& out, std::string& err);

// Reads a generator database's status rows and attaches each to the flows with its flow ID. Returns as above.
int read_tx_database(const char* path, report_data& out, std::string& err);

// Moves the range in to the records read: from to the earliest record's time and, with end_too, to to the
// latest one's, so that a short run fills the charts instead of being a sliver of the day. A range without
// records stays as it is.
void fit_range_to_records(report_data& d, bool end_too);
// Reads a generator flow directory and marks the UDP flows whose generator flow of the same flow ID is an
// IPv6 one. Returns 0, or an error number with a message in err.
int read_tx_families(const char* dir, report_data& out, std::string& err);

}  // namespace zel::report
