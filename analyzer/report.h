// The analyzer's report stream: flow lines of STATUS and RESULTS blocks, the NULL rules of the delay items,
// local-midnight day bounds and the once-a-second report tick that decides which blocks and lines are due.
// Time is passed in; the caller holds both flow locks around report_tick.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "analyzer/rx_flow.h"

namespace rx {

struct day_span {
    std::int64_t start;  // local midnight starting the day
    std::int64_t end;    // the following local midnight
};

// Local midnight before or at t and the next one, by the calendar (days of 23 or 25 hours included).
day_span day_bounds(std::int64_t t);

// Writes one flow line (three pieces, ending with a line end) for report time ts; with percentiles, the
// percentile items of each series before the line end.
void write_flow_line(std::FILE* out, const rx_flow& f, std::int64_t ts, bool percentiles = false);

// Signed remainder of the 32-bit difference, as the schedule uses it; period must not be 0.
bool on_boundary(std::int64_t ts, std::int64_t day_start, std::int32_t period);

// One report tick at ts: STATUS block when due, RESULTS block for the flows that are due, interval resets,
// and a new day span when the day ended. Flushes out after each block.
void report_tick(std::FILE* out, rx_flow* table, std::uint32_t slots, std::int64_t ts,
                 std::int32_t status_period, day_span& day, bool percentiles = false);

}  // namespace rx
