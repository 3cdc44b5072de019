// What zel-top reads per flow: the analyzer's status row of the flow, its two latest result records, the
// sums of the result records of its current run, and the generator's status row with its flow ID. Plain
// records, filled by the database reader and turned into figures and lines by the view.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/stats_record.h"
#include "testframe/delay_series.h"

namespace zel::top {

// Delay series in the order of the databases' columns, as the shared table has them.
enum series_id : int {
    series_zel = tf::kSeriesZel,
    series_ow_near = tf::kSeriesOwne,
    series_ow_far = tf::kSeriesOwfe,
    series_tw = tf::kSeriesTw,
    series_count = tf::kSeriesCount
};

// What the view shows of a series, in microseconds as stored; p99 only where the database keeps it.
struct series_values {
    opt_real avg;
    opt_real p99;
    opt_real jitter;
};

// One stored line of the analyzer: a status row (the interval so far) or a result record (a closed one).
struct rx_record : zel::record_counts {
    bool present = false;
    std::array<series_values, series_count> delays;
};

// Counts summed over result records.
struct run_sums {
    int64_t records = 0;
    int64_t received = 0;
    int64_t bytes = 0;
    int64_t lost = 0;
    int64_t dup = 0;
    int64_t reordered = 0;
};

// The generator's status row of the flow: its counts since the generator started the flow.
struct tx_row {
    bool present = false;
    int32_t idx = 0;
    int64_t sent = 0;
    int64_t dropped = 0;
};

struct flow_rows {
    int32_t idx = 0;
    int32_t flow_id = 0;
    int layer = 0;     // 2 L2, 4 UDP, as the databases store it
    std::string name;  // from the flow's configuration; empty without one
    rx_record status;  // the flow's status row
    rx_record last;    // its latest result record
    rx_record before;  // the one before it
    run_sums results;  // the result records of the current run (run_start below)
    tx_row tx;
};

}  // namespace zel::top
