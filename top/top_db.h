// The databases as zel-top reads them: read-only connections that are never allowed to create a file,
// the statements prepared once, and per draw one read transaction over the analyzer's flows (those with a
// status row or with result records), each flow's two latest result records and the sums of its current run.
// The sums are kept per flow and only the records added since the last draw are read, so that a run of many
// records costs little per draw.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/sqlite_handle.h"
#include "top/top_rows.h"

namespace zel::top {

struct run_cache {
    int64_t start = 0;         // the run the sums belong to
    int64_t last_bucket = -1;  // the highest record number read
    run_sums sums;
};

struct rx_source {
    std::string path;
    zel::db_handle db;
    zel::stmt_handle status;
    zel::stmt_handle indexes;  // the flow indexes of the result records
    zel::stmt_handle latest;   // a flow's two latest result records
    zel::stmt_handle sums;     // a flow's records after a record number, those of the run counted
    std::map<int32_t, run_cache> runs;
};

struct tx_source {
    std::string path;
    zel::db_handle db;
    zel::stmt_handle status;
};

// Opens a database read-only and prepares its statements. A missing file is an error, never created.
// Returns 0, or an SQLite result code (or -1 for a missing file) with a message naming the path in err.
int open_rx(rx_source& s, const std::string& path, std::string& err);
int open_tx(tx_source& s, const std::string& path, std::string& err);

// Reads the analyzer's flows in flow index order: every flow with a status row or a result record. Returns 0;
// SQLITE_BUSY when the database stayed locked (nothing read, try again later); or another SQLite code with
// err.
int read_rx(rx_source& s, std::vector<flow_rows>& out, std::string& err);

// Gives each flow the generator's status row with its flow ID and layer (the lowest flow index first).
// Returns as read_rx.
int read_tx(tx_source& s, std::vector<flow_rows>& flows, std::string& err);

}  // namespace zel::top
