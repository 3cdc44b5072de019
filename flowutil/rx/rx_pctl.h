// Percentiles in zel-rx's listings at verbosity 1: the P50, P95 and P99 columns that the collector keeps
// beside a row's delays when the analyzer reports them, fetched per listed row over a read-only connection of
// its own; and, over the same connection, the type-of-service counts (frames re-marked to another DSCP than
// expected, the last DSCP, frames marked ECN CE) at every verbosity. A database without the columns, or rows
// without values there, list exactly as before.
#pragma once

#include <sqlite3.h>

#include "flowutil/stats_db.h"

namespace zel::flowutil {

// P50, P95 and P99 of one delay group, in microseconds; kStatsNullDelay where there is none.
struct stats_pctl {
    double p50;
    double p95;
    double p99;
};

// The groups in the order of stats_row: zel, one-way near end, one-way far end, two-way.
struct stats_row_pctl {
    stats_pctl zel;
    stats_pctl ow_near;
    stats_pctl ow_far;
    stats_pctl tw;
};

struct rx_pctl_lookup {
    const char* path = nullptr;
    bool tried = false;  // the connection is made at the first fetch
    sqlite3* db = nullptr;
    sqlite3_stmt* results = nullptr;  // by idx and bucket_id
    sqlite3_stmt* status = nullptr;   // by idx
    sqlite3_stmt* tos_results = nullptr;
    sqlite3_stmt* tos_status = nullptr;
};

// The type-of-service counts of a row; present false where the row has none.
struct stats_row_tos {
    bool present;
    long long dscp_mismatch;
    int dscp_last;  // -1: none (no frame with an IP header in the interval)
    long long ecn_ce;
};

// Takes the database path. The first fetch opens it read-only and prepares the lookups where the tables have
// the columns: by then the listing's own query has opened the database (waiting while it was busy) and given
// a row. Never fails the listing: what cannot be opened or prepared is simply not looked up.
void rx_pctl_open(rx_pctl_lookup* l, const char* path);
void rx_pctl_close(rx_pctl_lookup* l);

// The percentiles of a listed row (a statistics row by its record number, a status row by its index).
// Returns 1 when at least one value is there, else 0 with every value kStatsNullDelay.
int rx_pctl_fetch(rx_pctl_lookup* l, const stats_row* row, stats_row_pctl* out);

// The type-of-service counts of a listed row (found as rx_pctl_fetch finds its percentiles). Returns 1 when
// the row has them.
int rx_tos_fetch(rx_pctl_lookup* l, const stats_row* row, stats_row_tos* out);

// " DSCP mismatch : ", " Last DSCP     : " (the value and its name, or N/A) and " ECN CE        : " lines.
void rx_tos_print(const stats_row_tos& t);

// Whether a group has any value, and its lines: " P50 delay     : " and its value as the other delays.
bool rx_pctl_present(const stats_pctl& p);
void rx_pctl_print(const stats_pctl& p);

}  // namespace zel::flowutil
