// The engine of zel-top: pure functions from the rows of a flow to its figures (the latest interval and
// the totals of the current run) and from figures to the lines of a view. No database, terminal or clock
// inside, so that every line can be checked from plain records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "top/top_rows.h"

namespace zel::top {

// The newest of the flow's stored lines: the status row when it is later than the latest result record
// (it then holds the interval still open), else the latest result record (a status row of the same second
// holds the same interval). Null when the flow has neither.
const rx_record* newest_record(const flow_rows& f);

// The start of the flow's current run, seconds since 1970: TS minus ELA of its newest line. The analyzer
// counts ELA from the flow's last reset (a daemon start, a reload that changed the flow), and its records
// since then are the run that the totals cover.
int64_t run_start(const flow_rows& f);

struct flow_figures {
    int32_t idx = 0;
    int32_t flow_id = 0;
    int layer = 0;
    std::string name;
    int64_t as_of = 0;  // TS of the newest line; 0 without one
    // The latest interval: the open one of the status row, or the latest result record's.
    int64_t seconds = 0;  // its length; 0 where it cannot be told
    int64_t received = 0;
    int64_t bytes = 0;
    int64_t lost = 0;
    int64_t dup = 0;
    // The current run: its result records and the open interval.
    run_sums total;
    std::array<series_values, series_count> delays;  // of the latest interval
    tx_row tx;
};

flow_figures figures_of(const flow_rows& f);

// What the title line names.
struct view_source {
    std::string rx_path;
    std::string tx_path;  // empty: no generator columns
};

// The lines of one view: a title, the column heads, one line per flow.
std::vector<std::string> view_lines(const view_source& src, const std::vector<flow_rows>& flows);

// The parts of a line, for the tests and for the lines above.
std::string title_line(const view_source& src, const std::vector<flow_figures>& flows);
std::string head_line(bool with_tx);
std::string flow_line(const flow_figures& f, bool with_tx);

// A rate per second as "%.1f" (frames) or with an SI prefix (bits: 512, 51.20k, 1.00G).
std::string frame_rate_text(int64_t frames, int64_t seconds);
std::string bit_rate_text(int64_t bytes, int64_t seconds);

// Text from a flow's configuration made safe for a terminal: control bytes become '?'.
std::string printable(const std::string& text);

// Cuts a line to at most width columns without splitting a UTF-8 sequence (0: no limit).
std::string clip_line(const std::string& line, std::size_t width);

}  // namespace zel::top
