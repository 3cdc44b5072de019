// Report line parser of the collector: one text line of a daemon's report stream (the analyzer's STATUS and
// RESULTS blocks, the generator's STATUS blocks) becomes a plain record or an error code. Pure: no I/O, no
// clock, no allocation, so that it can be driven directly by unit tests and fuzzers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "testframe/delay_series.h"

namespace zel::collect {

// Which daemon wrote the stream; the flow lines of the two differ.
enum class stream_kind { analyzer, generator };

enum class line_kind { status_open, results_open, block_close, rx_flow, tx_flow };

// A delay item: "NULL" in the stream, or a value in microseconds.
struct opt_real {
    bool present;
    double value;
};

// Delay groups in stream order, each with average, maximum, minimum and jitter.
constexpr int delay_groups = tf::kSeriesCount;
constexpr int delay_items = tf::kDelayItems;
constexpr int delay_count = delay_groups * delay_items;
// Percentile items that the analyzer appends when asked to: per group P50, P95, P99.
constexpr int pctl_items = tf::kPctlItems;
constexpr int pctl_count = delay_groups * pctl_items;
// Type-of-service items that the analyzer appends when asked to, after the percentile items: TOSDIFF,
// TOSLAST, CE.
constexpr int tos_count = 3;

// One flow line of the analyzer.
struct rx_line {
    int32_t idx;
    uint32_t flow_id;
    int layer;        // 2 for L2, 4 for UDP, as the databases store it
    int64_t ts;       // seconds since 1970 of the report tick
    int64_t elapsed;  // seconds
    int64_t frames;
    int64_t bytes;
    std::array<opt_real, delay_count> delays;  // ZEL, OWNE, OWFE, TW; each AVGD, MAXD, MIND, J
    int64_t lost;
    int64_t dup;
    int64_t reordered;
    bool has_pctl;  // the line carried the percentile items
    // The type-of-service items, packed beside has_pctl: the queue of blocks waiting for the database holds
    // its rows by size.
    bool has_tos;                           // the line carried the type-of-service items
    int16_t dscp_last;                      // TOSLAST: DSCP of the interval's last frame; -1 for NULL
    uint32_t dscp_mismatch;                 // TOSDIFF: frames with another DSCP than the flow expects
    std::array<opt_real, pctl_count> pctl;  // ZEL, OWNE, OWFE, TW; each P50, P95, P99
    uint32_t ecn_ce;                        // CE: frames marked ECN CE
};

// One flow line of the generator.
struct tx_line {
    int32_t idx;
    int32_t flow_id;  // as the generator prints it: a signed 16-bit number
    int layer;        // 2 for L2, 4 for UDP
    int32_t period;   // milliseconds
    int64_t packets;
    int64_t bytes;
    int64_t dropped;
};

struct report_line {
    line_kind kind;
    rx_line rx;
    tx_line tx;
};

// Parse results; 0 is success.
enum parse_status : int {
    parse_ok = 0,
    parse_empty,        // nothing but blanks
    parse_too_long,     // more fields than any known line has
    parse_unknown,      // neither a block line nor a flow line
    parse_field_count,  // a flow line with the wrong number of fields
    parse_key,          // a field name other than the one expected at its place
    parse_number,       // a value that is not a number of its field's form
    parse_range,        // a number out of its field's range
    parse_layer,        // T other than L2 or UDP
    parse_status_max
};

// Parses one line (without or with its line end). On success fills *out and returns parse_ok.
int parse_report_line(std::string_view text, stream_kind kind, report_line* out);

// Short text for a parse status, for diagnostics.
const char* parse_status_text(int status);

// Largest TS whose calendar form has four year digits (9999-12-31 23:59:59).
constexpr int64_t max_report_ts = 253402300799;

}  // namespace zel::collect
