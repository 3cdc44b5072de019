// Reading the analyzer's and the generator's databases for zel-top. Every value reaches SQLite through
// bound parameters; the p99 columns are read only where a table has them.
#include "top/top_db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "testframe/delay_series.h"
#include "top/top_view.h"

namespace zel::top {
namespace {

// How long one statement waits for another connection's lock before the draw is given up for this time.
constexpr int kBusyWaitMs = 250;

constexpr std::string_view kP99Column = zel::tf::kPctlItemColumns[2];
constexpr const char* kRxKind = "an analyzer statistics database";
constexpr const char* kTxKind = "a generator status database";

bool is_busy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

int fail(sqlite3* db, int rc, const std::string& path, std::string& err) {
    err = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return rc;
}

int open_read_only(const std::string& path, zel::db_handle& db, std::string& err) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        err = path + ": " + std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        err = path + ": not a database file";
        return -1;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK) return fail(raw, rc, path, err);
    sqlite3_extended_result_codes(raw, 0);
    sqlite3_busy_timeout(raw, kBusyWaitMs);
    return SQLITE_OK;
}

// Prepares a statement of an open database; what fails here is a table or a column the database lacks, so
// the message says what kind of database was expected.
int prepare(sqlite3* db, const std::string& sql, zel::stmt_handle& st, const std::string& path,
            const char* kind, std::string& err) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    st.reset(raw);
    if (rc == SQLITE_OK) return rc;
    err = path + ": " +
          (is_busy(rc) ? std::string(sqlite3_errmsg(db))
                       : std::string("not ") + kind + " (" + sqlite3_errmsg(db) + ")");
    return rc;
}

int has_column(sqlite3* db, const char* table, const char* column, bool& out, const std::string& path,
               std::string& err) {
    zel::stmt_handle st;
    int rc = prepare(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", st, path, kRxKind, err);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_text(st.get(), 1, table, -1, SQLITE_STATIC);
    sqlite3_bind_text(st.get(), 2, column, -1, SQLITE_STATIC);
    rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(db, rc, path, err);
    out = rc == SQLITE_ROW;
    return SQLITE_OK;
}

// The columns of an rx_record, in the order read_record takes them.
std::string record_columns(bool p99) {
    std::string sql =
        "CAST(strftime('%s', time) AS INTEGER), elapsed, received, received_bytes, loss, dup, reordered";
    for (int s = 0; s < series_count; ++s) {
        sql += ", " + zel::tf::series_column(s, zel::tf::kDelayItemColumns[zel::tf::kItemAvg]) + ", " +
               zel::tf::series_column(s, zel::tf::kDelayItemColumns[zel::tf::kItemJitter]);
        sql += p99 ? ", " + zel::tf::series_column(s, kP99Column) : std::string(", NULL");
    }
    return sql;
}

opt_real column_real(sqlite3_stmt* st, int col) {
    if (sqlite3_column_type(st, col) == SQLITE_NULL) return {};
    const double v = sqlite3_column_double(st, col);
    if (!std::isfinite(v)) return {};
    return {true, v};
}

void read_record(sqlite3_stmt* st, int col, rx_record& r) {
    r.present = true;
    r.time = sqlite3_column_int64(st, col++);
    r.elapsed = sqlite3_column_int64(st, col++);
    r.received = sqlite3_column_int64(st, col++);
    r.bytes = sqlite3_column_int64(st, col++);
    r.lost = sqlite3_column_int64(st, col++);
    r.dup = sqlite3_column_int64(st, col++);
    r.reordered = sqlite3_column_int64(st, col++);
    for (series_values& v : r.delays) {
        v.avg = column_real(st, col++);
        v.jitter = column_real(st, col++);
        v.p99 = column_real(st, col++);
    }
}

// The flow's two latest result records and the sums of its run, the records since the last draw added.
int read_flow_results(rx_source& s, flow_rows& f, std::string& err) {
    sqlite3_stmt* st = s.latest.get();
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, f.idx);
    int rc;
    for (rx_record* r : {&f.last, &f.before}) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            sqlite3_reset(st);
            return fail(s.db.get(), rc, s.path, err);
        }
        if (!f.status.present && r == &f.last) {
            // A flow without a status row yet (its first results came before the first status report).
            f.flow_id = sqlite3_column_int(st, 0);
            f.layer = sqlite3_column_int(st, 1);
        }
        read_record(st, 2, *r);
    }
    sqlite3_reset(st);

    run_cache& c = s.runs[f.idx];
    const int64_t start = run_start(f);
    if (c.start != start) c = run_cache{start, -1, {}};  // a new run: its records are summed from the first
    st = s.sums.get();
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, f.idx);
    sqlite3_bind_int64(st, 2, c.last_bucket);
    sqlite3_bind_int64(st, 3, start);
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        return fail(s.db.get(), rc, s.path, err);
    }
    if (sqlite3_column_type(st, 0) != SQLITE_NULL) {
        c.last_bucket = sqlite3_column_int64(st, 0);
        c.sums.records += sqlite3_column_int64(st, 1);
        c.sums.received += sqlite3_column_int64(st, 2);
        c.sums.bytes += sqlite3_column_int64(st, 3);
        c.sums.lost += sqlite3_column_int64(st, 4);
        c.sums.dup += sqlite3_column_int64(st, 5);
        c.sums.reordered += sqlite3_column_int64(st, 6);
    }
    sqlite3_reset(st);
    f.results = c.sums;
    return SQLITE_OK;
}

// Runs a statement without parameters and calls take for each row. SQLite's result code.
template <class Take>
int each_row(rx_source& s, sqlite3_stmt* st, std::string& err, Take take) {
    sqlite3_reset(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) take(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : fail(s.db.get(), rc, s.path, err);
}

int read_rx_rows(rx_source& s, std::vector<flow_rows>& out, std::string& err) {
    std::map<int32_t, flow_rows> flows;
    int rc = each_row(s, s.status.get(), err, [&flows](sqlite3_stmt* st) {
        flow_rows& f = flows[sqlite3_column_int(st, 0)];
        f.idx = sqlite3_column_int(st, 0);
        f.flow_id = sqlite3_column_int(st, 1);
        f.layer = sqlite3_column_int(st, 2);
        read_record(st, 3, f.status);
    });
    if (rc == SQLITE_OK)
        rc = each_row(s, s.indexes.get(), err, [&flows](sqlite3_stmt* st) {
            const int32_t idx = sqlite3_column_int(st, 0);
            flows[idx].idx = idx;
        });
    if (rc != SQLITE_OK) return rc;
    for (auto& [idx, f] : flows) out.push_back(std::move(f));
    for (flow_rows& f : out) {
        rc = read_flow_results(s, f, err);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

}  // namespace

int open_rx(rx_source& s, const std::string& path, std::string& err) {
    s = rx_source{};
    s.path = path;
    int rc = open_read_only(path, s.db, err);
    if (rc != SQLITE_OK) return rc;
    sqlite3* db = s.db.get();
    bool status_p99 = false, results_p99 = false;
    const std::string tw_p99 = zel::tf::series_column(zel::tf::kSeriesTw, kP99Column);
    rc = has_column(db, "status", tw_p99.c_str(), status_p99, path, err);
    if (rc == SQLITE_OK) rc = has_column(db, "results", tw_p99.c_str(), results_p99, path, err);
    if (rc == SQLITE_OK)
        rc = prepare(
            db, "SELECT idx, flow_id, layer, " + record_columns(status_p99) + " FROM status ORDER BY idx",
            s.status, path, kRxKind, err);
    if (rc == SQLITE_OK)
        rc = prepare(db,
                     "SELECT flow_id, layer, " + record_columns(results_p99) +
                         " FROM results WHERE idx = ?1 ORDER BY bucket_id DESC LIMIT 2",
                     s.latest, path, kRxKind, err);
    // The flow indexes of the records, one index lookup each rather than a pass over every record.
    if (rc == SQLITE_OK)
        rc = prepare(
            db,
            "WITH RECURSIVE ids(i) AS (SELECT MIN(idx) FROM results UNION ALL"
            " SELECT (SELECT MIN(idx) FROM results WHERE idx > ids.i) FROM ids WHERE ids.i IS NOT NULL)"
            " SELECT i FROM ids WHERE i IS NOT NULL",
            s.indexes, path, kRxKind, err);
    // The records of a run are those after its start; the record number keeps each draw to the new ones.
    if (rc == SQLITE_OK)
        rc = prepare(db,
                     "SELECT MAX(bucket_id), COALESCE(SUM(c), 0), COALESCE(SUM(c * received), 0),"
                     " COALESCE(SUM(c * received_bytes), 0), COALESCE(SUM(c * loss), 0),"
                     " COALESCE(SUM(c * dup), 0), COALESCE(SUM(c * reordered), 0) FROM"
                     " (SELECT bucket_id, received, received_bytes, loss, dup, reordered,"
                     " CAST(strftime('%s', time) AS INTEGER) > ?3 AS c FROM results"
                     " WHERE idx = ?1 AND bucket_id > ?2)",
                     s.sums, path, kRxKind, err);
    return rc;
}

int open_tx(tx_source& s, const std::string& path, std::string& err) {
    s = tx_source{};
    s.path = path;
    const int rc = open_read_only(path, s.db, err);
    if (rc != SQLITE_OK) return rc;
    return prepare(s.db.get(),
                   "SELECT idx, flow_id, layer, sended_packets, dropped_packets FROM status ORDER BY idx",
                   s.status, path, kTxKind, err);
}

int read_rx(rx_source& s, std::vector<flow_rows>& out, std::string& err) {
    out.clear();
    sqlite3* db = s.db.get();
    // One read transaction: the status rows and the records of one draw are of the same moment.
    int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return is_busy(rc) ? SQLITE_BUSY : fail(db, rc, s.path, err);
    std::map<int32_t, run_cache> kept = s.runs;
    rc = read_rx_rows(s, out, err);
    sqlite3_exec(db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        s.runs = std::move(kept);  // nothing of a failed draw is counted
        out.clear();
        if (is_busy(rc)) return SQLITE_BUSY;
    }
    return rc;
}

int read_tx(tx_source& s, std::vector<flow_rows>& flows, std::string& err) {
    sqlite3_stmt* st = s.status.get();
    sqlite3_reset(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        tx_row t;
        t.present = true;
        t.idx = sqlite3_column_int(st, 0);
        const int32_t flow_id = sqlite3_column_int(st, 1);
        const int layer = sqlite3_column_int(st, 2);
        t.sent = sqlite3_column_int64(st, 3);
        t.dropped = sqlite3_column_int64(st, 4);
        for (flow_rows& f : flows)
            if (!f.tx.present && f.flow_id == flow_id && f.layer == layer) f.tx = t;
    }
    sqlite3_reset(st);
    if (rc == SQLITE_DONE) return SQLITE_OK;
    if (is_busy(rc)) return SQLITE_BUSY;
    return fail(s.db.get(), rc, s.path, err);
}

}  // namespace zel::top
