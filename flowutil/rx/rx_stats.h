// The receiver's statistics listing (zel-rx --show-stats): the statistics statement over the table results
// with its range and record selector, the statistics query, and the row display that the statistics and the
// status listings share.
#pragma once

#include <cstddef>

#include "extlib/getoptw/getoptw.h"
#include "extlib/zelcfg/zelcfg.h"
#include "flowutil/rx/rx_pctl.h"
#include "flowutil/stats_db.h"

namespace zel::flowutil {

// A statement and the values bound to its positions 1, 2, 3.
struct stats_statement {
    char text[kStatsSqlMax];
    int params[3];
    int count;
};

// Builds the statistics statement: no range when range_start is negative; selector N < 0 picks the last -N
// records of each flow, N > 0 record number N, 0 all. Returns 0, or 12 when it does not fit.
int build_stats_statement(int range_start, int range_end, int selector, stats_statement* out);

// The statistics query: the statement over path, each row to cb.
int rx_stats_query(const char* path, int range_start, int range_end, int selector, stats_row_cb cb,
                   void* user);

// What the row display needs: the flow list (by address: count and list), the verbosity and the lookup of
// the columns beside the row (none: no such lines); its percentiles are shown at verbosity 1 and above, its
// type-of-service counts at every verbosity.
struct rx_row_user {
    const int* count;
    zel_rx_conf* const* list;
    const cli_program* prog;
    rx_pctl_lookup* pctl = nullptr;
};

// The row display (row callback): one flow's block with its configuration entry. 0, or 1 when the
// timestamp cannot be converted.
int rx_print_row(const stats_row* row, void* user);

}  // namespace zel::flowutil
