// SQLite writer of the collector. The schema holds every column the utilities read; delays are REAL and NULL
// where the daemon had no value. Every value reaches SQLite through bound parameters, never through the text
// of a statement.
#include "collector/stats_store.h"

#include <time.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collector/db_time.h"
#include "testframe/delay_series.h"

namespace zel::collect {
namespace {

// The analyzer's delay columns in the order of the stream's items: the four delay items of each series, or
// the percentile items of each series.
std::vector<std::string> series_columns(std::span<const std::string_view> endings) {
    std::vector<std::string> v;
    for (int g = 0; g < delay_groups; ++g)
        for (std::string_view e : endings) v.push_back(zel::tf::series_column(g, e));
    return v;
}

std::string joined(const std::vector<std::string>& names, const char* suffix, const char* sep) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += sep;
        out += n;
        out += suffix;
    }
    return out;
}

// One line of delay columns per series, as the tables were first written out.
std::string delay_schema() {
    const std::vector<std::string> all = series_columns(zel::tf::kDelayItemColumns);
    std::string out;
    for (std::size_t g = 0; g < all.size(); g += delay_items) {
        const auto first = all.begin() + static_cast<long>(g);
        out += ' ';
        out += joined({first, first + delay_items}, " REAL", ", ");
        out += ',';
    }
    return out;
}

}  // namespace

std::string rx_schema_sql() {
    const std::string delays = delay_schema();
    return "CREATE TABLE IF NOT EXISTS status ("
           " idx INTEGER PRIMARY KEY, flow_id INTEGER, layer INTEGER, elapsed INTEGER,"
           " received INTEGER, received_bytes INTEGER," +
           delays +
           " loss INTEGER, dup INTEGER, reordered INTEGER, time TEXT);"
           "CREATE TABLE IF NOT EXISTS results ("
           " idx INTEGER NOT NULL, flow_id INTEGER, layer INTEGER, bucket_id INTEGER NOT NULL,"
           " elapsed INTEGER,"
           " received INTEGER, received_bytes INTEGER," +
           delays +
           " loss INTEGER, dup INTEGER, reordered INTEGER, time TEXT,"
           " PRIMARY KEY (idx, bucket_id));"
           "CREATE INDEX IF NOT EXISTS results_idx_time ON results (idx, time);";
}

namespace {

constexpr const char* tx_schema =
    "CREATE TABLE IF NOT EXISTS status ("
    " idx INTEGER PRIMARY KEY, flow_id INTEGER, layer INTEGER, period INTEGER,"
    " sended_packets INTEGER, sended_bytes INTEGER, dropped_packets INTEGER, time TEXT);";

// The percentile columns (series_columns of the percentile items) and the type-of-service columns came after
// the first schema: databases made before they existed get them added when they are opened; rows stored
// from lines without the items hold NULL there.
// Type-of-service columns, in the order of the stream's items (TOSDIFF, TOSLAST, CE); TOSLAST NULL also where
// the line says so.
constexpr const char* rx_tos_columns[tos_count] = {"dscp_mismatch", "dscp_last", "ecn_ce"};

struct added_column {
    std::string name;
    const char* type;
};

// Positions of the bound parameters of an analyzer line, in the order of rx_columns().
constexpr int rx_time_at = 26;
constexpr int rx_pctl_at = 27;
constexpr int rx_tos_at = rx_pctl_at + pctl_count;
constexpr int rx_bound = rx_tos_at + tos_count - 1;
static_assert(rx_bound == 41, "the bucket is the parameter after the last column");

// Every column an analyzer line is stored in, in the order of its bound parameters.
std::vector<std::string> rx_columns() {
    std::vector<std::string> v = {"idx", "flow_id", "layer", "elapsed", "received", "received_bytes"};
    for (std::string& c : series_columns(zel::tf::kDelayItemColumns)) v.push_back(std::move(c));
    for (const char* c : {"loss", "dup", "reordered", "time"}) v.push_back(c);
    for (std::string& c : series_columns(zel::tf::kPctlItemColumns)) v.push_back(std::move(c));
    for (const char* c : rx_tos_columns) v.push_back(c);
    return v;
}

std::string rx_values() {
    std::string out;
    for (int i = 1; i <= rx_bound; ++i) out += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return out;
}

}  // namespace

std::string rx_put_status_sql() {
    return "INSERT OR REPLACE INTO status (" + joined(rx_columns(), "", ", ") + ") VALUES (" + rx_values() +
           ")";
}
std::string rx_put_result_sql() {
    return "INSERT INTO results (" + joined(rx_columns(), "", ", ") + ", bucket_id) VALUES (" + rx_values() +
           ", ?42)";
}

namespace {

constexpr const char* rx_next_bucket = "SELECT COALESCE(MAX(bucket_id) + 1, 0) FROM results WHERE idx = ?1";
// A status row replaces the flow's earlier one. The row is removed first, because a table that another
// program made may have no key on idx, and INSERT OR REPLACE alone would then add a row per block.
constexpr const char* drop_status = "DELETE FROM status WHERE idx = ?1";
constexpr const char* tx_put_status =
    "INSERT OR REPLACE INTO status (idx, flow_id, layer, period, sended_packets, sended_bytes,"
    " dropped_packets, time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

void keep_error(stats_store& s, const char* text) {
    std::snprintf(s.error.data(), s.error.size(), "%s", text);
}

void pause_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

bool is_busy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Runs a statement that yields no rows, waiting while the database is busy. Only for statements that may be
// repeated after SQLITE_BUSY: BEGIN, COMMIT, ROLLBACK and statements outside a transaction.
int step_waiting(stats_store& s, sqlite3_stmt* st, const char* step) {
    bool noticed = false;
    for (;;) {
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) return SQLITE_OK;
        if (!is_busy(rc)) return rc;
        if (!noticed && s.on_busy) s.on_busy(step);
        noticed = true;
        pause_ms(s.busy_pause_ms);
    }
}

int exec_waiting(stats_store& s, const char* sql, const char* step) {
    bool noticed = false;
    for (;;) {
        int rc = sqlite3_exec(s.db.get(), sql, nullptr, nullptr, nullptr);
        if (!is_busy(rc)) return rc;
        if (!noticed && s.on_busy) s.on_busy(step);
        noticed = true;
        pause_ms(s.busy_pause_ms);
    }
}

int prepare(stats_store& s, const char* sql, stmt_handle& out) {
    sqlite3_stmt* st = nullptr;
    bool noticed = false;
    for (;;) {
        int rc = sqlite3_prepare_v2(s.db.get(), sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            out.reset(st);
            return rc;
        }
        if (!is_busy(rc)) return rc;
        if (!noticed && s.on_busy) s.on_busy("prepare");
        noticed = true;
        pause_ms(s.busy_pause_ms);
    }
}

int bind_rx(sqlite3_stmt* st, const rx_line& r, const db_time_text& time) {
    int rc = SQLITE_OK;
    auto bind_i = [&](int at, int64_t v) {
        if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, at, v);
    };
    bind_i(1, r.idx);
    bind_i(2, r.flow_id);
    bind_i(3, r.layer);
    bind_i(4, r.elapsed);
    bind_i(5, r.frames);
    bind_i(6, r.bytes);
    for (int i = 0; i < delay_count && rc == SQLITE_OK; ++i) {
        rc = r.delays[i].present ? sqlite3_bind_double(st, 7 + i, r.delays[i].value)
                                 : sqlite3_bind_null(st, 7 + i);
    }
    bind_i(23, r.lost);
    bind_i(24, r.dup);
    bind_i(25, r.reordered);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(st, rx_time_at, time.data(), -1, SQLITE_TRANSIENT);
    for (int i = 0; i < pctl_count && rc == SQLITE_OK; ++i) {
        const opt_real& p = r.pctl[i];
        rc = r.has_pctl && p.present ? sqlite3_bind_double(st, rx_pctl_at + i, p.value)
                                     : sqlite3_bind_null(st, rx_pctl_at + i);
    }
    const int64_t tos[tos_count] = {r.dscp_mismatch, r.dscp_last, r.ecn_ce};
    for (int i = 0; i < tos_count && rc == SQLITE_OK; ++i) {
        rc = r.has_tos && tos[i] >= 0 ? sqlite3_bind_int64(st, rx_tos_at + i, tos[i])
                                      : sqlite3_bind_null(st, rx_tos_at + i);
    }
    return rc;
}

// Runs a statement inside the open transaction once; a busy result goes back to the caller, which rolls the
// whole block back and starts it again.
int run_once(sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return (rc == SQLITE_DONE || rc == SQLITE_ROW) ? SQLITE_OK : rc;
}

int next_bucket(stats_store& s, int32_t idx, int64_t* bucket) {
    sqlite3_stmt* st = s.next_bucket.get();
    int rc = sqlite3_bind_int64(st, 1, idx);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            *bucket = sqlite3_column_int64(st, 0);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_ERROR;
        }
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc;
}

int clear_status(stats_store& s, int32_t idx) {
    sqlite3_stmt* st = s.drop_status.get();
    const int rc = sqlite3_bind_int64(st, 1, idx);
    return rc == SQLITE_OK ? run_once(st) : rc;
}

int write_row(stats_store& s, block_kind kind, const report_line& row, int64_t read_time) {
    db_time_text time{};
    if (s.kind == stream_kind::generator) {
        const tx_line& t = row.tx;
        if (format_db_time(read_time, time) != 0) return SQLITE_RANGE;
        sqlite3_stmt* st = s.put_status.get();
        int rc = clear_status(s, t.idx);
        const int64_t values[] = {t.idx, t.flow_id, t.layer, t.period, t.packets, t.bytes, t.dropped};
        for (int i = 0; i < 7 && rc == SQLITE_OK; ++i) rc = sqlite3_bind_int64(st, i + 1, values[i]);
        if (rc == SQLITE_OK) rc = sqlite3_bind_text(st, 8, time.data(), -1, SQLITE_TRANSIENT);
        return rc == SQLITE_OK ? run_once(st) : rc;
    }
    const rx_line& r = row.rx;
    if (format_db_time(r.ts, time) != 0) return SQLITE_RANGE;
    if (kind == block_kind::status) {
        int rc = clear_status(s, r.idx);
        if (rc == SQLITE_OK) rc = bind_rx(s.put_status.get(), r, time);
        return rc == SQLITE_OK ? run_once(s.put_status.get()) : rc;
    }
    int64_t bucket = 0;
    int rc = next_bucket(s, r.idx, &bucket);
    if (rc != SQLITE_OK) return rc;
    sqlite3_stmt* st = s.put_result.get();
    rc = bind_rx(st, r, time);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, rx_bound + 1, bucket);
    return rc == SQLITE_OK ? run_once(st) : rc;
}

// The columns that came after the first schema: the percentiles, then the type-of-service counts.
std::vector<added_column> added_columns() {
    std::vector<added_column> v;
    for (std::string& c : series_columns(zel::tf::kPctlItemColumns)) v.push_back({std::move(c), "REAL"});
    for (const char* c : rx_tos_columns) v.push_back({c, "INTEGER"});
    return v;
}

// Adds the columns that a table lacks, all in one transaction, so that two collectors opening the same
// database at once cannot both add one. Existing rows keep their values and get NULL there.
int add_columns(stats_store& s) {
    int rc = exec_waiting(s, "BEGIN IMMEDIATE", "schema");
    if (rc != SQLITE_OK) return rc;
    stmt_handle has;
    rc = prepare(s, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", has);
    for (const char* table : {"status", "results"}) {
        for (const added_column& column : added_columns()) {
            if (rc != SQLITE_OK) break;
            sqlite3_bind_text(has.get(), 1, table, -1, SQLITE_STATIC);
            sqlite3_bind_text(has.get(), 2, column.name.c_str(), -1, SQLITE_STATIC);
            const int found = sqlite3_step(has.get());
            sqlite3_reset(has.get());
            if (found == SQLITE_ROW) continue;
            if (found != SQLITE_DONE) {
                rc = found;
                break;
            }
            char sql[128];
            std::snprintf(sql, sizeof sql, "ALTER TABLE %s ADD COLUMN %s %s", table, column.name.c_str(),
                          column.type);
            rc = sqlite3_exec(s.db.get(), sql, nullptr, nullptr, nullptr);
        }
    }
    has.reset();
    if (rc != SQLITE_OK) {
        keep_error(s, sqlite3_errmsg(s.db.get()));
        sqlite3_exec(s.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }
    return exec_waiting(s, "COMMIT", "schema");
}

}  // namespace

int store_open(stats_store& s, const char* path, stream_kind kind) {
    s.kind = kind;
    keep_error(s, "");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    s.db.reset(db);
    if (rc != SQLITE_OK) {
        keep_error(s, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        return rc;
    }
    sqlite3_extended_result_codes(db, 0);
    // Short spells are absorbed by SQLite itself; longer ones come back as busy and are waited for here.
    sqlite3_busy_timeout(db, s.busy_pause_ms);
    rc = exec_waiting(s, "PRAGMA journal_mode=WAL", "journal mode");
    if (rc == SQLITE_OK)
        rc = exec_waiting(s, kind == stream_kind::analyzer ? rx_schema_sql().c_str() : tx_schema, "schema");
    if (rc == SQLITE_OK && kind == stream_kind::analyzer) rc = add_columns(s);
    if (rc == SQLITE_OK) rc = prepare(s, "BEGIN IMMEDIATE", s.begin);
    if (rc == SQLITE_OK) rc = prepare(s, "COMMIT", s.commit);
    if (rc == SQLITE_OK) rc = prepare(s, "ROLLBACK", s.rollback);
    if (kind == stream_kind::analyzer) {
        if (rc == SQLITE_OK) rc = prepare(s, rx_put_status_sql().c_str(), s.put_status);
        if (rc == SQLITE_OK) rc = prepare(s, rx_put_result_sql().c_str(), s.put_result);
        if (rc == SQLITE_OK) rc = prepare(s, rx_next_bucket, s.next_bucket);
    } else {
        if (rc == SQLITE_OK) rc = prepare(s, tx_put_status, s.put_status);
    }
    if (rc == SQLITE_OK) rc = prepare(s, drop_status, s.drop_status);
    if (rc != SQLITE_OK) keep_error(s, sqlite3_errmsg(db));
    return rc;
}

int store_write(stats_store& s, block_kind kind, std::span<const report_line> rows, int64_t read_time,
                bool wait) {
    keep_error(s, "");
    for (;;) {
        int rc = run_once(s.begin.get());
        if (rc == SQLITE_OK) {
            for (const report_line& row : rows) {
                rc = write_row(s, kind, row, read_time);
                if (rc != SQLITE_OK) break;
            }
        }
        if (rc == SQLITE_OK) rc = run_once(s.commit.get());
        if (rc == SQLITE_OK) {
            s.busy_spell = false;
            return rc;
        }
        keep_error(s, rc == SQLITE_RANGE ? "time out of range" : sqlite3_errmsg(s.db.get()));
        if (sqlite3_get_autocommit(s.db.get()) == 0) step_waiting(s, s.rollback.get(), "rollback");
        if (!is_busy(rc)) return rc;
        // Busy: the block is rolled back and, when waiting, started again from its first row.
        if (!s.busy_spell && s.on_busy) s.on_busy("write");
        s.busy_spell = true;
        if (!wait) return rc;
        pause_ms(s.busy_pause_ms);
    }
}

}  // namespace zel::collect
