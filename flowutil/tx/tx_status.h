// The generator's status listing (zel-tx --show-status): the status statement over the generator's table
// status, its row stepper with eight integer columns, the status query and the row display.
#pragma once

#include "extlib/getoptw/getoptw.h"
#include "extlib/zelcfg/zelcfg.h"
#include "flowutil/stats_db.h"

namespace zel::flowutil {

struct tx_status_statement {
    char text[kTxStatusSqlMax];
    int params[2];
    int count;
};

// Row callback: 0 goes on, nonzero stops the listing.
// Packets and bytes are the generator's 64-bit counters, which never reset while it runs; elapsed, dropped
// and time are read whole too (the text display shows them in its own widths).
using tx_status_cb = int (*)(int idx, int flow_id, int layer, long long elapsed, long long packets,
                             long long bytes, long long dropped, long long time, void* user);

// Builds the statement; no range when range_start is negative. Returns 0, or 12 when it does not fit.
int build_tx_status_statement(int range_start, int range_end, tx_status_statement* out);

// The row stepper: each row's eight columns, read as ints, to cb. 0 at the end of the rows, 4 when the
// callback stopped or a step failed; without a callback it steps nothing and returns 0.
int tx_step_rows(sqlite3_stmt* st, tx_status_cb cb, void* user);

// The status query over path.
int tx_status_query(const char* path, int range_start, int range_end, tx_status_cb cb, void* user);

// What the row display needs: the flow list (by address) and the verbosity.
struct tx_row_user {
    const int* count;
    zel_tx_flow* const* list;
    const cli_program* prog;
};

// The row display: one flow's block with its configuration entry; 1 when the timestamp cannot be converted.
int tx_print_row(int idx, int flow_id, int layer, long long elapsed, long long packets, long long bytes,
                 long long dropped, long long time, void* user);

}  // namespace zel::flowutil
