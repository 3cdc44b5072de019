// Statistics database access shared by zel-rx and zel-tx: opening with its busy wait, statement preparation
// and parameter binding by position, row stepping with its busy wait, closing, and the last database error
// that the "Database error" line shows. The utilities only read; they open no transaction of their own, and
// every wait for a busy database is without limit, in 100 ms steps, with one message per wait.
//
// Build: part of the library flowutil_stats with the listings of both utilities; it links SQLite.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace zel::flowutil {

// Statements are assembled in buffers of these sizes.
inline constexpr std::size_t kStatsSqlMax = 4096;     // zel-rx
inline constexpr std::size_t kTxStatusSqlMax = 1024;  // zel-tx

// The value a NULL delay arrives as (the statements wrap every delay column in COALESCE with it).
inline constexpr double kStatsNullDelay = -1e12;

struct stats_delays {
    double avg;
    double max;
    double min;
    double jitter;
};

// One fetched row of the receiver statements, in column order.
struct stats_row {
    int32_t idx;
    int32_t flow_id;
    int32_t layer;      // 2 L2, 4 UDP
    int32_t bucket_id;  // record number from 1 (statistics) or 0 (status)
    int64_t elapsed;    // the columns are read whole; the text displays show them in their own widths
    int64_t received;
    int64_t received_bytes;  // 64 bits: a results period of a fast flow carries more than 4 GiB
    stats_delays zel;
    stats_delays ow_near;
    stats_delays ow_far;
    stats_delays tw;
    int64_t loss;
    int64_t dup;
    int64_t reordered;
    int64_t time;  // seconds since the epoch; 64 bits, for times after January 2038
};
static_assert(sizeof(stats_delays) == 4 * sizeof(double), "four delays per group");

// Row callback: 0 goes on, nonzero stops the stepping.
using stats_row_cb = int (*)(const stats_row* row, void* user);

struct stats_db_error {
    int code;
    char message[1024];
};

// The last database error of this run: 0 and "" before any query, 0 and "OK" after a query that succeeded.
const stats_db_error* stats_last_error();

// Takes the rows of a prepared statement: 0 when all rows were taken (SQLITE_DONE), 4 when the handler
// stopped or a step failed. The handler gets the statement positioned on a row.
using stats_row_reader = int (*)(sqlite3_stmt* st, void* context);

// One step that waits while the database is busy ("Step --- database is busy. Waiting..." once per busy
// spell). Returns the step's final result.
int stats_step(sqlite3_stmt* st);

// The query run of both utilities: resets the last error, opens path read-only (waiting while busy; a
// missing database file fails the open with SQLITE_CANTOPEN and is not created), prepares sql,
// binds params to positions 1, 2, ... with sqlite3_bind_int, calls reader(st, context) for each row (no
// reader: steps nothing), finalizes and closes. Returns 0 (the close's result) or the first failure's code,
// which it also keeps with the connection's message as the last database error.
int stats_db_run(const char* path, const char* sql, std::span<const int> params, stats_row_reader reader,
                 void* context);

// The query run with the receiver row stepper: each row as a stats_row to cb (no callback: no rows). The
// stepper reads columns 0 to 6 as ints, 7 to 22 as doubles, 23 to 26 as ints.
int stats_db_run_rows(const char* path, const char* sql, std::span<const int> params, stats_row_cb cb,
                      void* user);

// Pause between tries while the database is busy; tests shorten it.
void stats_db_set_pause_ms(int ms);

// The "Database error: %s (%i)" line with the last error; after a failed open of a database file that is
// missing from an existing directory, "Error: The database file %s does not exist"; then the
// inaccessible-path warning when path came out of substitution and does not exist.
void stats_report_failure(const char* path, bool substituted, const char* ifaces);

// A count that the displays show unsigned: whole when it is 0 or more (a results period of a fast flow
// passes 4 GiB), and as a 32-bit unsigned number when it is negative, as a 32-bit column shows it.
inline unsigned long long stats_shown_count(int64_t count) {
    return count < 0 ? static_cast<uint32_t>(count) : static_cast<unsigned long long>(count);
}

// A delay as the displays show it: "%.3f us", or "N/A" for a NULL (at or below -1e12) or not a number.
void stats_print_delay(double value);

// The " Timestamp     : " line: local time as "%d.%m.%Y %H:%M:%S". When the time cannot be converted it
// prints "(Error)", reports the fault on standard error and returns 1; else 0.
int stats_print_timestamp(int64_t time);

// The status listing's statement of both utilities: select, with the index range range_start to range_end
// as its two parameters unless range_start is negative, in index order. 0, or 12 (ENOMEM) when it does not
// fit out->text.
template <class Statement>
int build_range_statement(const char* select, int range_start, int range_end, Statement* out) {
    int n = 0;
    out->count = 0;
    if (range_start >= 0) {
        n = std::snprintf(out->text, sizeof(out->text),
                          "%s WHERE ( idx >= :sindex AND idx <= :eindex ) ORDER BY idx", select);
        out->params[out->count++] = range_start;
        out->params[out->count++] = range_end;
    } else {
        n = std::snprintf(out->text, sizeof(out->text), "%s ORDER BY idx", select);
    }
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof(out->text)) return 12;
    return 0;
}

}  // namespace zel::flowutil
