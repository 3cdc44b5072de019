// The analyzer's report stream: flow lines of STATUS and RESULTS blocks, the NULL rules of the delay items,
// local-midnight day bounds and the once-a-second report tick that decides which blocks and lines are due.
// Time is passed in. A tick has two halves: report_take, under both flow locks, copies the due lines' flows
// into a snapshot and starts the next intervals; report_write formats and writes the snapshot after the
// locks are released, so that reception never waits for the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "analyzer/rx_flow.h"

namespace zel::rx {

struct day_span {
    std::int64_t start;  // local midnight starting the day
    std::int64_t end;    // the following local midnight
};

// Local midnight before or at t and the next one, by the calendar (days of 23 or 25 hours included).
day_span day_bounds(std::int64_t t);

// Writes one flow line (three pieces, ending with a line end) for report time ts; with percentiles, the
// percentile items of each series before the line end; with tos, the type-of-service items after them.
void write_flow_line(std::FILE* out, const rx_flow& f, std::int64_t ts, bool percentiles = false,
                     bool tos = false);

// Signed remainder of the 32-bit difference, as the schedule uses it; period must not be 0.
bool on_boundary(std::int64_t ts, std::int64_t day_start, std::int32_t period);

// How start-up takes its memory: calloc, or a stand-in in tests that makes one allocation fail.
using alloc_fn = void* (*)(std::size_t count, std::size_t size);

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};

// What one tick writes: a copy of each flow that has a line, with its loss and averages computed, as it was
// at the tick, and which copies make the STATUS and the RESULTS block. Room for every slot is made once, at
// start-up.
struct report_snapshot {
    bool status = false;  // a STATUS block is due (written even when empty)
    std::uint32_t capacity = 0;
    std::unique_ptr<rx_flow[], free_deleter> flows;
    std::unique_ptr<std::uint32_t[], free_deleter> status_lines;  // indexes into flows, in slot order
    std::unique_ptr<std::uint32_t[], free_deleter> results_lines;
    std::uint32_t status_count = 0;
    std::uint32_t results_count = 0;
    // False when there is no memory for that many slots (errno as the allocator left it).
    bool reserve(std::uint32_t slots, alloc_fn alloc = std::calloc);
};

// The locked half of a tick at ts: takes the lines that are due, resets the intervals of the RESULTS flows
// and moves to a new day span when the day ended. The snapshot must have room for the slots.
void report_take(report_snapshot& snap, rx_flow* table, std::uint32_t slots, std::int64_t ts,
                 std::int32_t status_period, day_span& day);

// The unlocked half: the STATUS block when due, the RESULTS block when it has lines; flushes after each.
// With percentiles, each line has the percentile items that compute_averages fixed in the copies.
void report_write(std::FILE* out, const report_snapshot& snap, std::int64_t ts, bool percentiles = false,
                  bool tos = false);

// Start-up's memory for slots flows: the flow table (zero-filled) and the report snapshot. Either failing
// ends start-up alike, with perror "calloc flows" and status 12, and nothing kept; 0 when both are had.
int allocate_flows(std::uint32_t slots, rx_flow*& table, report_snapshot& snap, alloc_fn alloc = std::calloc);

}  // namespace zel::rx
