// Four tables: runs (one row a run), y1564_steps (one row a measured step of a service), rfc2544_trials
// (every trial of every test) and rfc2544_results (the figure of each test and frame size). Rates in bit/s,
// delays in milliseconds, ratios as fractions; a figure that was not measured is NULL.
#include "sat/store.h"

#include <sqlite3.h>

#include "common/sqlite_handle.h"

namespace zel::sat {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS runs (id INTEGER PRIMARY KEY, method TEXT NOT NULL, host TEXT NOT NULL, "
    "port INTEGER NOT NULL, started INTEGER NOT NULL, ended INTEGER NOT NULL, pass INTEGER NOT NULL, "
    "interrupted INTEGER NOT NULL, line_rate_bps INTEGER);"
    "CREATE TABLE IF NOT EXISTS y1564_steps (run_id INTEGER NOT NULL REFERENCES runs(id), service TEXT NOT "
    "NULL, step_no INTEGER NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL, rate_bps REAL NOT NULL, "
    "offered_bps REAL NOT NULL, received_bps REAL NOT NULL, sent INTEGER NOT NULL, received INTEGER NOT "
    "NULL, "
    "flr REAL NOT NULL, ftd_avg_ms REAL, ftd_min_ms REAL, ftd_max_ms REAL, fdv_ms REAL, avail REAL, pass "
    "INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS rfc2544_trials (run_id INTEGER NOT NULL REFERENCES runs(id), test TEXT NOT "
    "NULL, frame_size INTEGER NOT NULL, trial_no INTEGER NOT NULL, asked_pct REAL NOT NULL, asked_bps REAL "
    "NOT NULL, offered_bps REAL NOT NULL, received_bps REAL NOT NULL, sent INTEGER NOT NULL, received "
    "INTEGER "
    "NOT NULL);"
    "CREATE TABLE IF NOT EXISTS rfc2544_results (run_id INTEGER NOT NULL REFERENCES runs(id), test TEXT NOT "
    "NULL, frame_size INTEGER NOT NULL, rate_bps REAL, fps REAL, frames INTEGER, avg_ms REAL, min_ms REAL, "
    "max_ms REAL, p99_ms REAL);";

const char* kind_name(step_kind k) {
    switch (k) {
        case step_kind::cir:
            return "cir";
        case step_kind::eir:
            return "eir";
        case step_kind::policing:
            return "policing";
        case step_kind::performance:
            return "performance";
    }
    return "";
}

// Binds values in order; a negative delay or avail is NULL.
struct binder {
    sqlite3_stmt* st;
    int i = 1;
    void text(const std::string& v) { sqlite3_bind_text(st, i++, v.c_str(), -1, SQLITE_TRANSIENT); }
    void integer(std::int64_t v) { sqlite3_bind_int64(st, i++, v); }
    void real(double v) { sqlite3_bind_double(st, i++, v); }
    void opt(bool present, double v) {
        if (present)
            sqlite3_bind_double(st, i++, v);
        else
            sqlite3_bind_null(st, i++);
    }
};

class writer {
  public:
    writer(sqlite3* db, std::string& error) : db_(db), error_(error) {}

    bool exec(const char* sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
        error_ = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return false;
    }

    // Prepares sql, lets fill bind, steps once.
    template <typename F>
    bool row(const char* sql, F fill) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_);
            return false;
        }
        zel::stmt_handle st(raw);
        binder b{raw};
        fill(b);
        if (sqlite3_step(raw) != SQLITE_DONE) {
            error_ = sqlite3_errmsg(db_);
            return false;
        }
        return true;
    }

  private:
    sqlite3* db_;
    std::string& error_;
};

void delay_cols(binder& b, const delay_summary& d, bool p99) {
    const bool has = d.count > 0;
    b.opt(has, d.avg_ns / 1e6);
    b.opt(has, static_cast<double>(d.min_ns) / 1e6);
    b.opt(has, static_cast<double>(d.max_ns) / 1e6);
    b.opt(has, static_cast<double>(p99 ? d.p99_ns : d.fdv_ns) / 1e6);
}

bool store_rfc2544(writer& w, std::int64_t id, const rfc2544_result& r) {
    const char* trial_sql = "INSERT INTO rfc2544_trials VALUES (?,?,?,?,?,?,?,?,?,?)";
    const char* result_sql = "INSERT INTO rfc2544_results VALUES (?,?,?,?,?,?,?,?,?,?)";
    auto trials = [&](const char* test, const std::vector<rfc2544_trial>& ts) {
        int n = 0;
        for (const rfc2544_trial& t : ts)
            if (!w.row(trial_sql, [&](binder& b) {
                    b.integer(id);
                    b.text(test);
                    b.integer(t.frame_size);
                    b.integer(n++);
                    b.real(t.asked_pct);
                    b.real(t.asked_bps);
                    b.real(t.measure.offered_bps);
                    b.real(t.measure.received_bps);
                    b.integer(static_cast<std::int64_t>(t.measure.sent));
                    b.integer(static_cast<std::int64_t>(t.measure.received));
                }))
                return false;
        return true;
    };
    for (const throughput_row& t : r.throughput) {
        if (!trials("throughput", t.trials)) return false;
        if (!w.row(result_sql, [&](binder& b) {
                b.integer(id);
                b.text("throughput");
                b.integer(t.frame_size);
                b.real(t.rate_bps);
                b.real(t.fps);
                b.opt(false, 0);
                delay_cols(b, {}, true);
            }))
            return false;
    }
    for (const latency_row& l : r.latency)
        if (!w.row(result_sql, [&](binder& b) {
                b.integer(id);
                b.text("latency");
                b.integer(l.frame_size);
                b.real(l.rate_bps);
                b.opt(false, 0);
                b.opt(false, 0);
                delay_cols(b, l.delay, true);
            }))
            return false;
    for (const frame_loss_row& f : r.frame_loss)
        if (!trials("frame_loss", f.steps)) return false;
    for (const back_to_back_row& bb : r.back_to_back) {
        if (!trials("back_to_back", bb.trials)) return false;
        if (!w.row(result_sql, [&](binder& b) {
                b.integer(id);
                b.text("back_to_back");
                b.integer(bb.frame_size);
                b.opt(false, 0);
                b.opt(false, 0);
                b.integer(static_cast<std::int64_t>(bb.frames));
                delay_cols(b, {}, true);
            }))
            return false;
    }
    return true;
}

bool store_y1564(writer& w, std::int64_t id, const std::vector<service_result>& services) {
    for (const service_result& s : services) {
        int n = 0;
        for (const step_result& st : s.steps)
            if (!w.row("INSERT INTO y1564_steps VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", [&](binder& b) {
                    b.integer(id);
                    b.text(s.name);
                    b.integer(n++);
                    b.text(st.plan.name);
                    b.text(kind_name(st.plan.kind));
                    b.real(st.plan.rate_bps);
                    b.real(st.measure.offered_bps);
                    b.real(st.measure.received_bps);
                    b.integer(static_cast<std::int64_t>(st.measure.sent));
                    b.integer(static_cast<std::int64_t>(st.measure.received));
                    b.real(st.flr);
                    delay_cols(b, st.measure.delay, false);
                    b.opt(st.avail >= 0, st.avail);
                    b.integer(st.pass ? 1 : 0);
                }))
                return false;
    }
    return true;
}

}  // namespace

int store_run(const char* path, const run_record& run, std::string& error) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    zel::db_handle db(raw);
    if (rc != SQLITE_OK) {
        error = std::string("cannot open the database ") + path + ": " +
                (raw ? sqlite3_errmsg(raw) : "no memory");
        return 1;
    }
    sqlite3_busy_timeout(raw, 5000);
    std::string why;
    writer w(raw, why);
    bool ok = w.exec("BEGIN IMMEDIATE") && w.exec(kSchema);
    ok = ok && w.row(
                   "INSERT INTO runs (method, host, port, started, ended, pass, interrupted, line_rate_bps) "
                   "VALUES (?,?,?,?,?,?,?,?)",
                   [&](binder& b) {
                       b.text(run.method == run_method::rfc2544 ? "rfc2544" : "y1564");
                       b.text(run.host);
                       b.integer(run.port);
                       b.integer(run.started);
                       b.integer(run.ended);
                       b.integer(run.pass ? 1 : 0);
                       b.integer(run.interrupted ? 1 : 0);
                       b.opt(run.method == run_method::rfc2544, static_cast<double>(run.rfc2544.line_bps));
                   });
    const std::int64_t id = sqlite3_last_insert_rowid(raw);
    ok = ok && store_rfc2544(w, id, run.rfc2544) && store_y1564(w, id, run.services) && w.exec("COMMIT");
    if (!ok) {
        sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        error = std::string("cannot store the results in ") + path + ": " + why;
        return 1;
    }
    return 0;
}

}  // namespace zel::sat
