// The receiver's status listing (zel-rx --show-status): the status statement and the status query.
#pragma once

#include "flowutil/rx/rx_stats.h"

namespace zel::flowutil {

// Builds the status statement; no range when range_start is negative. Returns 0, or 12 when it does not fit.
int build_rx_status_statement(int range_start, int range_end, stats_statement* out);

// The status query: the statement over path, each row to cb.
int rx_status_query(const char* path, int range_start, int range_end, stats_row_cb cb, void* user);

}  // namespace zel::flowutil
