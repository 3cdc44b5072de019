// Percentile lookups of zel-rx's listings.
#include "flowutil/rx/rx_pctl.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "testframe/delay_series.h"
#include "testframe/traffic_class.h"

namespace zel::flowutil {
namespace {

// The percentile columns of every series, in the order of stats_row_pctl.
std::string pctl_columns() {
    std::string out;
    for (int g = 0; g < tf::kSeriesCount; ++g)
        for (std::string_view item : tf::kPctlItemColumns)
            out += (out.empty() ? "" : ", ") + tf::series_column(g, item);
    return out;
}

constexpr const char* kTosColumns = "dscp_mismatch, dscp_last, ecn_ce";

sqlite3_stmt* prepare(sqlite3* db, const char* columns, const char* table, const char* where) {
    char sql[512];
    std::snprintf(sql, sizeof sql, "SELECT %s FROM %s WHERE %s", columns, table, where);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

void set_null(stats_row_pctl* out) {
    for (stats_pctl* g : {&out->zel, &out->ow_near, &out->ow_far, &out->tw})
        g->p50 = g->p95 = g->p99 = kStatsNullDelay;
}

bool has_value(double v) { return !std::isnan(v) && v > kStatsNullDelay; }

void connect(rx_pctl_lookup* l) {
    l->tried = true;
    if (sqlite3_open_v2(l->path, &l->db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(l->db);
        l->db = nullptr;
        return;
    }
    sqlite3_busy_timeout(l->db, 100);
    const std::string columns = pctl_columns();
    l->results = prepare(l->db, columns.c_str(), "results", "idx = ?1 AND bucket_id = ?2");
    l->status = prepare(l->db, columns.c_str(), "status", "idx = ?1");
    l->tos_results = prepare(l->db, kTosColumns, "results", "idx = ?1 AND bucket_id = ?2");
    l->tos_status = prepare(l->db, kTosColumns, "status", "idx = ?1");
}

// The row's statement of the two, reset and bound; null when the table has no such columns.
sqlite3_stmt* row_statement(const stats_row* row, sqlite3_stmt* results, sqlite3_stmt* status) {
    // The statistics statement numbers records from 1; the status statement gives 0.
    sqlite3_stmt* st = row->bucket_id > 0 ? results : status;
    if (!st) return nullptr;
    sqlite3_reset(st);
    sqlite3_bind_int(st, 1, row->idx);
    if (row->bucket_id > 0) sqlite3_bind_int(st, 2, row->bucket_id - 1);
    return st;
}

}  // namespace

void rx_pctl_open(rx_pctl_lookup* l, const char* path) {
    *l = {};
    l->path = path;
}

void rx_pctl_close(rx_pctl_lookup* l) {
    sqlite3_finalize(l->results);
    sqlite3_finalize(l->status);
    sqlite3_finalize(l->tos_results);
    sqlite3_finalize(l->tos_status);
    sqlite3_close(l->db);
    *l = {};
}

int rx_pctl_fetch(rx_pctl_lookup* l, const stats_row* row, stats_row_pctl* out) {
    set_null(out);
    if (!l->tried && l->path) connect(l);
    sqlite3_stmt* st = row_statement(row, l->results, l->status);
    if (!st) return 0;
    int any = 0;
    if (stats_step(st) == SQLITE_ROW) {
        stats_pctl* groups[] = {&out->zel, &out->ow_near, &out->ow_far, &out->tw};
        int col = 0;
        for (stats_pctl* g : groups) {
            for (double* v : {&g->p50, &g->p95, &g->p99}) {
                if (sqlite3_column_type(st, col) != SQLITE_NULL) {
                    *v = sqlite3_column_double(st, col);
                    if (has_value(*v)) any = 1;
                }
                ++col;
            }
        }
    }
    sqlite3_reset(st);
    return any;
}

int rx_tos_fetch(rx_pctl_lookup* l, const stats_row* row, stats_row_tos* out) {
    *out = {false, 0, -1, 0};
    if (!l->tried && l->path) connect(l);
    sqlite3_stmt* st = row_statement(row, l->tos_results, l->tos_status);
    if (!st) return 0;
    // The collector writes the three together: a row has them all (the last DSCP perhaps NULL) or none.
    if (stats_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
        out->present = true;
        out->dscp_mismatch = sqlite3_column_int64(st, 0);
        out->dscp_last = sqlite3_column_type(st, 1) != SQLITE_NULL ? sqlite3_column_int(st, 1) : -1;
        out->ecn_ce = sqlite3_column_int64(st, 2);
    }
    sqlite3_reset(st);
    return out->present ? 1 : 0;
}

void rx_tos_print(const stats_row_tos& t) {
    std::printf(" DSCP mismatch : %lld\n", t.dscp_mismatch);
    const std::string_view name = tf::dscp_name(t.dscp_last);
    if (t.dscp_last < 0)
        std::printf(" Last DSCP     : N/A\n");
    else if (name.empty())
        std::printf(" Last DSCP     : %d\n", t.dscp_last);
    else
        std::printf(" Last DSCP     : %d (%.*s)\n", t.dscp_last, static_cast<int>(name.size()), name.data());
    std::printf(" ECN CE        : %lld\n", t.ecn_ce);
}

bool rx_pctl_present(const stats_pctl& p) { return has_value(p.p50) || has_value(p.p95) || has_value(p.p99); }

void rx_pctl_print(const stats_pctl& p) {
    std::printf(" P50 delay     : ");
    stats_print_delay(p.p50);
    std::printf(" P95 delay     : ");
    stats_print_delay(p.p95);
    std::printf(" P99 delay     : ");
    stats_print_delay(p.p99);
}

}  // namespace zel::flowutil
