// Applying a freshly read list of receiver configurations to the flow table: which slots keep their
// statistics, which start afresh, which become unused, with the RECONF trace lines and the error messages.
// The caller reads the list, holds both flow locks and writes the "RECONF {" and "}" lines around it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "analyzer/rx_flow.h"

namespace zel::rx {

using strerror_fn = const char* (*)(int code);

// True when a record must reset its slot before being copied in: the slot is unused, or the flow index, flow
// ID, period or layer differ.
bool reload_resets(const rx_flow& slot, const zel_rx_conf& rec);

// read_status is the result of reading the directory; list and count are used only when it is 0. Messages go
// to err; the trace only when verbose.
void apply_flows(rx_flow* table, std::uint32_t slots, int read_status, const zel_rx_conf* list, int count,
                 std::uint32_t now, bool verbose, const char* dir, std::FILE* err, strerror_fn errtext);

}  // namespace zel::rx
