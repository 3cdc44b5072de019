// The STATUS report: one block on standard output listing every enabled flow with its counters since its
// template was last built. The collector parses these lines, so their form is fixed.
#pragma once

#include <cstddef>
#include <cstdio>

#include "generator/slot_table.h"

namespace gen {

// Formats the flow line of slot index into buf (like snprintf); the slot must have a record.
int format_status_line(char* buf, std::size_t size, std::size_t index, const flow_slot& s);

// Writes the whole block and flushes out.
void write_status(std::FILE* out, const slot_table& t);

}  // namespace gen
