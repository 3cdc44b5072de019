// SQLite writer of the collector: creates the statistics database and its tables when missing, switches it to
// write-ahead logging so that the utilities can read while it is written, and stores one report block per
// transaction, waiting while another connection holds the database. Owns the connection and its prepared
// statements through RAII handles.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "collector/report_line.h"
#include "common/sqlite_handle.h"

namespace zel::collect {

using zel::db_handle;
using zel::stmt_handle;

enum class block_kind { status, results };

// Called once when a wait for a busy database begins (the collector reports it on standard error).
using busy_notice = void (*)(const char* step);

struct stats_store {
    stream_kind kind = stream_kind::analyzer;
    db_handle db;
    stmt_handle begin;
    stmt_handle commit;
    stmt_handle rollback;
    stmt_handle drop_status;  // removes a flow's status row before put_status writes the new one
    stmt_handle put_status;   // one row per flow index, replaced
    stmt_handle put_result;   // analyzer only
    stmt_handle next_bucket;  // analyzer only: the next record number of a flow
    busy_notice on_busy = nullptr;
    int busy_pause_ms = 100;
    bool busy_spell = false;        // a write found the database busy and none has succeeded since
    std::array<char, 256> error{};  // text of the last failure
};

// The analyzer's schema and its two row statements, built from the delay series table (testframe/
// delay_series.h); the utilities and older collectors know them by their text.
std::string rx_schema_sql();
std::string rx_put_status_sql();
std::string rx_put_result_sql();

// Opens (creating when missing) the database at path for the given stream. Returns an SQLite result code;
// on failure s.error describes it.
int store_open(stats_store& s, const char* path, stream_kind kind);

// Stores one block in one transaction: status rows replace the flow's row; result rows are appended with the
// flow's next record number. read_time (seconds since 1970) is the generator rows' time. While another
// connection holds the database it waits (wait) or gives up after one pause with SQLITE_BUSY; on_busy is
// called once per busy spell. Returns an SQLite result code; on failure nothing of the block is stored and
// s.error describes the failure.
int store_write(stats_store& s, block_kind kind, std::span<const report_line> rows, int64_t read_time,
                bool wait);

}  // namespace zel::collect
