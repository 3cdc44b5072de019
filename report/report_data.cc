// Reading the statistics databases for zel-report: read-only connections, busy waits without limit in 100 ms
// steps (one message per wait), every value through bound parameters. The percentile columns are read only
// where the table has them, so that databases written before they existed are drawn as before.
#include "report/report_data.h"

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "common/sqlite_handle.h"
#include "extlib/zelcfg/zelcfg.h"
#include "testframe/delay_series.h"
#include "testframe/layer_state.h"

namespace zel::report {
namespace {

// The shared series (testframe/delay_series.h) of each series_id.
constexpr int kShared[series_count] = {zel::tf::kSeriesTw, zel::tf::kSeriesOwfe, zel::tf::kSeriesOwne,
                                       zel::tf::kSeriesZel};

// The table's texts are literals, so their data ends with the terminating zero.
constexpr const char* column_of(int s) { return zel::tf::kDelaySeries[kShared[s]].column.data(); }

constexpr series_info kSeries[series_count] = {
    {column_of(series_tw), "Two-way delay", "tw"},
    {column_of(series_ow_far), "One-way far-end delay", "ow-far"},
    {column_of(series_ow_near), "One-way near-end delay", "ow-near"},
    {column_of(series_zel), "L2 one-way delay", "zel"},
};

using zel::db_handle;
using zel::stmt_handle;

void pause_100ms() {
    timespec ts{0, 100000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

bool is_busy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

int fail(sqlite3* db, int rc, const char* path, std::string& err) {
    err = std::string(path) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return rc;
}

int open_read_only(const char* path, db_handle& db, std::string& err) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK) return fail(raw, rc, path, err);
    sqlite3_busy_timeout(raw, 100);
    return SQLITE_OK;
}

int prepare(sqlite3* db, const std::string& sql, stmt_handle& st, const char* path, std::string& err) {
    bool noticed = false;
    for (;;) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
        st.reset(raw);
        if (rc == SQLITE_OK) return rc;
        if (!is_busy(rc)) return fail(db, rc, path, err);
        if (!noticed) std::fputs("Prepare --- database is busy. Waiting...\n", stderr);
        noticed = true;
        pause_100ms();
    }
}

// One step, waiting while the database is busy; SQLITE_ROW or SQLITE_DONE, else a failure.
int step(sqlite3_stmt* st) {
    bool noticed = false;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (!is_busy(rc)) return rc;
        if (!noticed) std::fputs("Step --- database is busy. Waiting...\n", stderr);
        noticed = true;
        pause_100ms();
    }
}

opt_real column_real(sqlite3_stmt* st, int col) {
    if (sqlite3_column_type(st, col) == SQLITE_NULL) return {};
    const double v = sqlite3_column_double(st, col);
    if (!std::isfinite(v)) return {};  // no measurement, and nothing a chart could place
    return {true, v};
}

// Whether table has a column of that name.
int has_column(sqlite3* db, const char* table, const char* column, bool& out, const char* path,
               std::string& err) {
    stmt_handle st;
    int rc = prepare(db, std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?1", st,
                     path, err);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_text(st.get(), 1, column, -1, SQLITE_STATIC);
    rc = step(st.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(db, rc, path, err);
    out = rc == SQLITE_ROW;
    return SQLITE_OK;
}

flow_data& flow_at(std::map<int32_t, flow_data>& flows, int32_t idx) {
    flow_data& f = flows[idx];
    f.idx = idx;
    return f;
}

}  // namespace

const series_info& series_of(int s) { return kSeries[s]; }

bool measured_on(int series, int layer) { return zel::tf::db_measures(layer, kShared[series]); }

int read_rx_database(const char* path, report_data& out, std::string& err) {
    db_handle db;
    int rc = open_read_only(path, db, err);
    if (rc != SQLITE_OK) return rc;
    rc = has_column(db.get(), "results",
                    zel::tf::series_column(zel::tf::kSeriesZel, zel::tf::kPctlItemColumns[0]).c_str(),
                    out.has_percentiles, path, err);
    if (rc != SQLITE_OK) return rc;
    rc = has_column(db.get(), "results", "dscp_mismatch", out.has_tos, path, err);
    if (rc != SQLITE_OK) return rc;

    std::string sql =
        "SELECT idx, flow_id, layer, bucket_id, elapsed, received, received_bytes, loss, dup,"
        " reordered, CAST(strftime('%s', time) AS INTEGER)";
    for (const series_info& s : kSeries) {
        for (int item : {zel::tf::kItemMin, zel::tf::kItemAvg, zel::tf::kItemMax, zel::tf::kItemJitter})
            sql += std::string(", ") + s.column + std::string(zel::tf::kDelayItemColumns[item]);
        if (out.has_percentiles)
            for (std::string_view item : zel::tf::kPctlItemColumns)
                sql += std::string(", ") + s.column + std::string(item);
    }
    if (out.has_tos) sql += ", dscp_mismatch, dscp_last, ecn_ce";
    // The time text sorts in time order, and the comparison keeps to the index on (idx, time).
    sql +=
        " FROM results WHERE time >= datetime(?1, 'unixepoch') AND time <= datetime(?2, 'unixepoch')"
        " ORDER BY idx, time, bucket_id";
    stmt_handle st;
    rc = prepare(db.get(), sql, st, path, err);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(st.get(), 1, std::min(out.from, kLastRecordTime));
    sqlite3_bind_int64(st.get(), 2, std::min(out.to, kLastRecordTime));
    std::map<int32_t, flow_data> flows;
    while ((rc = step(st.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = st.get();
        record r;
        const int32_t idx = sqlite3_column_int(s, 0);
        r.flow_id = sqlite3_column_int(s, 1);
        r.layer = sqlite3_column_int(s, 2);
        r.bucket = sqlite3_column_int64(s, 3);
        r.elapsed = sqlite3_column_int64(s, 4);
        r.received = sqlite3_column_int64(s, 5);
        r.bytes = sqlite3_column_int64(s, 6);
        r.lost = sqlite3_column_int64(s, 7);
        r.dup = sqlite3_column_int64(s, 8);
        r.reordered = sqlite3_column_int64(s, 9);
        r.time = sqlite3_column_int64(s, 10);
        int col = 11;
        for (int series = 0; series < series_count; ++series) {
            delay_values& d = r.delays[series];
            d.min = column_real(s, col++);
            d.avg = column_real(s, col++);
            d.max = column_real(s, col++);
            d.jitter = column_real(s, col++);
            if (out.has_percentiles) {
                d.p50 = column_real(s, col++);
                d.p95 = column_real(s, col++);
                d.p99 = column_real(s, col++);
            }
            if (!measured_on(series, r.layer)) d = {};
        }
        // The collector writes the three together; an L2 record's are none (no IP header to count).
        if (out.has_tos && sqlite3_column_type(s, col) != SQLITE_NULL &&
            r.layer != zel::tf::db_layer(zel::tf::layer::l2)) {
            r.tos = true;
            r.dscp_mismatch = sqlite3_column_int64(s, col);
            r.dscp_last =
                sqlite3_column_type(s, col + 1) != SQLITE_NULL ? sqlite3_column_int(s, col + 1) : -1;
            r.ecn_ce = sqlite3_column_int64(s, col + 2);
        }
        flow_data& f = flow_at(flows, idx);
        f.flow_id = r.flow_id;
        f.layer = r.layer;
        f.records.push_back(r);
    }
    if (rc != SQLITE_DONE) return fail(db.get(), rc, path, err);

    rc = prepare(db.get(),
                 "SELECT idx, flow_id, layer, elapsed, CAST(strftime('%s', time) AS INTEGER) FROM status"
                 " ORDER BY idx",
                 st, path, err);
    if (rc != SQLITE_OK) return rc;
    while ((rc = step(st.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = st.get();
        flow_data& f = flow_at(flows, sqlite3_column_int(s, 0));
        f.status = {true, sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 3), sqlite3_column_int(s, 1),
                    sqlite3_column_int(s, 2)};
        if (f.records.empty()) {
            f.flow_id = f.status.flow_id;
            f.layer = f.status.layer;
        }
    }
    if (rc != SQLITE_DONE) return fail(db.get(), rc, path, err);
    out.rx_path = path;
    out.flows.clear();
    for (auto& [idx, f] : flows) out.flows.push_back(std::move(f));
    return SQLITE_OK;
}

int read_tx_database(const char* path, report_data& out, std::string& err) {
    db_handle db;
    int rc = open_read_only(path, db, err);
    if (rc != SQLITE_OK) return rc;
    stmt_handle st;
    rc = prepare(db.get(),
                 "SELECT idx, flow_id, period, sended_packets, sended_bytes, dropped_packets,"
                 " CAST(strftime('%s', time) AS INTEGER) FROM status ORDER BY idx",
                 st, path, err);
    if (rc != SQLITE_OK) return rc;
    while ((rc = step(st.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = st.get();
        const int32_t flow_id = sqlite3_column_int(s, 1);
        const tx_status t{true,
                          sqlite3_column_int(s, 0),
                          sqlite3_column_int64(s, 6),
                          sqlite3_column_int64(s, 2),
                          sqlite3_column_int64(s, 3),
                          sqlite3_column_int64(s, 4),
                          sqlite3_column_int64(s, 5)};
        for (flow_data& f : out.flows)
            if (f.flow_id == flow_id && !f.generator.present) f.generator = t;
    }
    if (rc != SQLITE_DONE) return fail(db.get(), rc, path, err);
    out.tx_path = path;
    return SQLITE_OK;
}

void fit_range_to_records(report_data& d, bool end_too) {
    bool any = false;
    int64_t first = 0, last = 0;
    for (const flow_data& f : d.flows) {
        if (f.records.empty()) continue;
        // Records are in time order within a flow.
        const int64_t a = f.records.front().time, b = f.records.back().time;
        first = any ? std::min(first, a) : a;
        last = any ? std::max(last, b) : b;
        any = true;
    }
    if (!any) return;
    d.searched_from = d.from;
    d.searched_to = d.to;
    d.from = first;
    if (end_too) d.to = last;
    d.range_fitted = true;
}

int read_tx_families(const char* dir, report_data& out, std::string& err) {
    zel_tx_conf* list = nullptr;
    int count = -1;
    if (zel_tx_conf_read(dir, &list, &count) != 0) {
        const int e = errno != 0 ? errno : EIO;
        err = std::string("the generator flow directory ") + dir + ": " + std::strerror(e);
        zel_tx_conf_free(list);
        return e;
    }
    for (flow_data& f : out.flows) {
        if (f.layer != 4) continue;
        for (int i = 0; i < count; ++i) {
            const zel_tx_conf& e = list[i];
            if (e.error == 0 && e.layer == 1 && e.flow_id >= 0 && e.flow_id == f.flow_id &&
                zel_tx_conf_family(&e) == 6)
                f.family = 6;
        }
    }
    zel_tx_conf_free(list);
    return 0;
}

}  // namespace zel::report
