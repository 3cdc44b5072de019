// The STATUS report: one block on standard output listing every enabled flow with its counters since its
// template was last built. The collector parses these lines, so their form is fixed. The loop takes the
// block's figures at the report's tick (a snapshot); formatting and writing them can happen elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "generator/slot_table.h"
#include "testframe/layer_state.h"

namespace zel::gen {

// What one flow line shows, as it was at the report's tick.
struct status_entry {
    std::uint32_t index;
    std::int16_t flow_id;
    zel::tf::layer layer;
    std::int32_t period;
    std::uint64_t packets, bytes, dropped;
};

// The entry of slot index, which must have a record.
status_entry status_entry_of(std::size_t index, const flow_slot& s);

// Replaces out with the enabled flows' entries in index order; allocates nothing when out's capacity holds
// the table's slot count.
void status_snapshot(const slot_table& t, std::vector<status_entry>& out);

// Formats one flow line into buf (like snprintf).
int format_status_line(char* buf, std::size_t size, const status_entry& e);

// Writes the whole block of these entries and flushes out.
void write_status_block(std::FILE* out, std::span<const status_entry> entries);

// The block of the table as it is now (snapshot and write in one).
void write_status(std::FILE* out, const slot_table& t);

}  // namespace zel::gen
