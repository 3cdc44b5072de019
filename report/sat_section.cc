// The section is built from the database's own tables (see zel-sat(1)); the charts are bars, one per step in
// the order the steps ran, green for a step that passed and red for one that failed, so that the step where
// a service breaks stands out.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "common/sqlite_handle.h"
#include "report/html_page.h"
#include "report/sat_data.h"
#include "report/svg_chart.h"

namespace zel::report {

namespace {

opt_real column_opt(sqlite3_stmt* st, int i) {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return {};
    return {true, sqlite3_column_double(st, i)};
}

std::string column_text(sqlite3_stmt* st, int i) {
    const unsigned char* t = sqlite3_column_text(st, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}

int prepare(sqlite3* db, const char* sql, zel::stmt_handle& out, std::string& err) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    out.reset(raw);
    if (rc != SQLITE_OK) err = sqlite3_errmsg(db);
    return rc;
}

std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

std::string mbps(double bps) { return fmt("%.3f", bps / 1e6); }
std::string opt_text(const opt_real& v, const char* f) { return v.present ? fmt(f, v.value) : "-"; }
std::string verdict(bool pass) {
    return pass ? "<td class=\"pass\">PASS</td>" : "<td class=\"bad\">FAIL</td>";
}

// One bar chart of a figure over the steps of a service.
std::string step_chart(const std::string& title, const std::string& unit,
                       const std::vector<const sat_step*>& steps, const std::vector<opt_real>& values) {
    constexpr int kW = 420, kH = 170, kLeft = 50, kBottom = 40, kTop = 22;
    double top = 0;
    for (const opt_real& v : values)
        if (v.present) top = std::max(top, v.value);
    if (top <= 0) top = 1;
    const int plot_h = kH - kTop - kBottom;
    const double slot =
        static_cast<double>(kW - kLeft - 10) / static_cast<double>(std::max<std::size_t>(steps.size(), 1));
    std::string o = "<svg class=\"chart\" role=\"img\" aria-label=\"" + html_escape(title) +
                    "\" viewBox=\"0 0 " + std::to_string(kW) + " " + std::to_string(kH) + "\" width=\"" +
                    std::to_string(kW) + "\" height=\"" + std::to_string(kH) + "\">";
    o += "<text class=\"axis-title\" x=\"" + std::to_string(kLeft) + "\" y=\"14\">" + html_escape(title) +
         " (" + html_escape(unit) + ")</text>";
    o += "<rect class=\"plot\" x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) +
         "\" width=\"" + std::to_string(kW - kLeft - 10) + "\" height=\"" + std::to_string(plot_h) + "\"/>";
    o += "<text class=\"tick\" x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + std::to_string(kTop + 4) +
         "\" text-anchor=\"end\">" + fmt("%.3g", top) + "</text>";
    o += "<text class=\"tick\" x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + std::to_string(kTop + plot_h) +
         "\" text-anchor=\"end\">0</text>";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const double x = kLeft + slot * static_cast<double>(i);
        if (values[i].present) {
            const double h = values[i].value / top * plot_h;
            o += "<rect class=\"" + std::string(steps[i]->pass ? "step-pass" : "step-fail") + "\" x=\"" +
                 fmt("%.1f", x + slot * 0.15) + "\" y=\"" + fmt("%.1f", kTop + plot_h - h) + "\" width=\"" +
                 fmt("%.1f", slot * 0.7) + "\" height=\"" + fmt("%.1f", h) + "\"><title>" +
                 html_escape(steps[i]->name) + ": " + fmt("%.4g", values[i].value) + " " + html_escape(unit) +
                 "</title></rect>";
        }
        o += "<text class=\"tick\" x=\"" + fmt("%.1f", x + slot / 2) + "\" y=\"" +
             std::to_string(kTop + plot_h + 14) + "\" text-anchor=\"middle\">" + html_escape(steps[i]->name) +
             "</text>";
    }
    o += "</svg>";
    return o;
}

void y1564_run(std::string& o, const sat_run& r) {
    o +=
        "<table><tr><th class=\"l\">service</th><th class=\"l\">step</th><th>offered Mbit/s</th><th>received "
        "Mbit/s</th><th>FLR %</th><th>FTD avg ms</th><th>FTD max ms</th><th>FDV ms</th><th>avail %</th>"
        "<th>verdict</th></tr>";
    for (const sat_step& s : r.steps)
        o += "<tr><td class=\"l\">" + html_escape(s.service) + "</td><td class=\"l\">" + html_escape(s.name) +
             "</td><td>" + mbps(s.offered_bps) + "</td><td>" + mbps(s.received_bps) + "</td><td>" +
             fmt("%.4f", s.flr * 100) + "</td><td>" + opt_text(s.ftd_avg_ms, "%.3f") + "</td><td>" +
             opt_text(s.ftd_max_ms, "%.3f") + "</td><td>" + opt_text(s.fdv_ms, "%.3f") + "</td><td>" +
             (s.avail.present ? fmt("%.3f", s.avail.value * 100) : "-") + "</td>" + verdict(s.pass) + "</tr>";
    o += "</table>\n";
    // Charts per service, of its configuration steps (the performance step runs with the others).
    std::vector<std::string> services;
    for (const sat_step& s : r.steps)
        if (std::find(services.begin(), services.end(), s.service) == services.end())
            services.push_back(s.service);
    for (const std::string& name : services) {
        std::vector<const sat_step*> steps;
        for (const sat_step& s : r.steps)
            if (s.service == name) steps.push_back(&s);
        std::vector<opt_real> flr, ftd, fdv;
        for (const sat_step* s : steps) {
            flr.push_back({true, s->flr * 100});
            ftd.push_back(s->ftd_avg_ms);
            fdv.push_back(s->fdv_ms);
        }
        o += "<h3>" + html_escape(name) + ": the rate steps</h3><div class=\"charts\">";
        o += step_chart("FLR", "%", steps, flr) + step_chart("FTD average", "ms", steps, ftd) +
             step_chart("FDV", "ms", steps, fdv);
        o += "</div>\n";
    }
}

void rfc2544_run(std::string& o, const sat_run& r) {
    o += "<table><tr><th class=\"l\">test</th><th>frame size</th><th>rate Mbit/s</th><th>frames/s</th>"
         "<th>burst frames</th><th>avg ms</th><th>min ms</th><th>max ms</th><th>p99 ms</th></tr>";
    for (const sat_result& s : r.results) {
        const bool none = s.test == "throughput" && (!s.rate_bps.present || s.rate_bps.value <= 0);
        o += "<tr><td class=\"l\">" + html_escape(s.test) + "</td><td>" + std::to_string(s.frame_size) +
             "</td>" +
             (none ? std::string("<td class=\"bad\">none</td>")
                   : "<td>" + (s.rate_bps.present ? mbps(s.rate_bps.value) : "-") + "</td>") +
             "<td>" + opt_text(s.fps, "%.0f") + "</td><td>" + opt_text(s.frames, "%.0f") + "</td><td>" +
             opt_text(s.avg_ms, "%.3f") + "</td><td>" + opt_text(s.min_ms, "%.3f") + "</td><td>" +
             opt_text(s.max_ms, "%.3f") + "</td><td>" + opt_text(s.p99_ms, "%.3f") + "</td></tr>";
    }
    o += "</table>\n";
}

}  // namespace

int read_sat_database(const char* path, int64_t from, int64_t to, std::vector<sat_run>& out,
                      std::string& err) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY, nullptr);
    zel::db_handle db(raw);
    if (rc != SQLITE_OK) {
        err = std::string(path) + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory");
        return rc;
    }
    zel::stmt_handle runs, steps, results;
    if ((rc = prepare(
             raw,
             "SELECT id, method, host, port, started, ended, pass, interrupted, line_rate_bps FROM runs "
             "WHERE started BETWEEN ? AND ? ORDER BY started, id",
             runs, err)) != SQLITE_OK ||
        (rc = prepare(
             raw,
             "SELECT service, name, kind, offered_bps, received_bps, flr, ftd_avg_ms, ftd_max_ms, fdv_ms, "
             "avail, pass FROM y1564_steps WHERE run_id = ? ORDER BY rowid",
             steps, err)) != SQLITE_OK ||
        (rc = prepare(raw,
                      "SELECT test, frame_size, rate_bps, fps, frames, avg_ms, min_ms, max_ms, p99_ms FROM "
                      "rfc2544_results WHERE run_id = ? ORDER BY rowid",
                      results, err)) != SQLITE_OK) {
        err = std::string(path) + ": " + err;
        return rc;
    }
    sqlite3_bind_int64(runs.get(), 1, from);
    sqlite3_bind_int64(runs.get(), 2, to);
    while ((rc = sqlite3_step(runs.get())) == SQLITE_ROW) {
        sat_run r;
        sqlite3_stmt* st = runs.get();
        r.id = sqlite3_column_int64(st, 0);
        r.method = column_text(st, 1);
        r.host = column_text(st, 2);
        r.port = sqlite3_column_int64(st, 3);
        r.started = sqlite3_column_int64(st, 4);
        r.ended = sqlite3_column_int64(st, 5);
        r.pass = sqlite3_column_int64(st, 6) != 0;
        r.interrupted = sqlite3_column_int64(st, 7) != 0;
        r.line_rate_bps = column_opt(st, 8);
        sqlite3_reset(steps.get());
        sqlite3_bind_int64(steps.get(), 1, r.id);
        while (sqlite3_step(steps.get()) == SQLITE_ROW) {
            sqlite3_stmt* s = steps.get();
            sat_step x;
            x.service = column_text(s, 0);
            x.name = column_text(s, 1);
            x.kind = column_text(s, 2);
            x.offered_bps = sqlite3_column_double(s, 3);
            x.received_bps = sqlite3_column_double(s, 4);
            x.flr = sqlite3_column_double(s, 5);
            x.ftd_avg_ms = column_opt(s, 6);
            x.ftd_max_ms = column_opt(s, 7);
            x.fdv_ms = column_opt(s, 8);
            x.avail = column_opt(s, 9);
            x.pass = sqlite3_column_int64(s, 10) != 0;
            r.steps.push_back(x);
        }
        sqlite3_reset(results.get());
        sqlite3_bind_int64(results.get(), 1, r.id);
        while (sqlite3_step(results.get()) == SQLITE_ROW) {
            sqlite3_stmt* s = results.get();
            sat_result x;
            x.test = column_text(s, 0);
            x.frame_size = sqlite3_column_int64(s, 1);
            x.rate_bps = column_opt(s, 2);
            x.fps = column_opt(s, 3);
            x.frames = column_opt(s, 4);
            x.avg_ms = column_opt(s, 5);
            x.min_ms = column_opt(s, 6);
            x.max_ms = column_opt(s, 7);
            x.p99_ms = column_opt(s, 8);
            r.results.push_back(x);
        }
        out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        err = std::string(path) + ": " + sqlite3_errmsg(raw);
        return rc;
    }
    return 0;
}

std::string render_sat_section(const std::string& path, const std::vector<sat_run>& runs) {
    // The section's own style, so that a page without it keeps its bytes.
    std::string o =
        "<section class=\"sat\"><style>.pass{color:#2a7d2a;font-weight:bold}svg .step-pass{fill:#2a7d2a}"
        "svg .step-fail{fill:#c00}.charts{display:flex;flex-wrap:wrap;gap:1em}</style>"
        "<h2 id=\"sat\">Service activation tests</h2><dl>";
    o += "<dt>zel-sat database</dt><dd>" + html_escape(path) + "</dd></dl>";
    if (runs.empty()) o += "<p class=\"note\">No run started within the range.</p>";
    for (const sat_run& r : runs) {
        o += "<h3>" + std::string(r.method == "y1564" ? "Y.1564" : "RFC 2544") + " against " +
             html_escape(r.host) + " port " + std::to_string(r.port) + ", " + local_time_text(r.started) +
             " to " + local_time_text(r.ended) + ": <span class=\"" + (r.pass ? "pass" : "bad") + "\">" +
             (r.pass ? "PASS" : "FAIL") + "</span>" + (r.interrupted ? " (interrupted)" : "") + "</h3>";
        if (r.line_rate_bps.present) o += "<p>Line rate " + mbps(r.line_rate_bps.value) + " Mbit/s</p>";
        if (r.method == "y1564")
            y1564_run(o, r);
        else
            rfc2544_run(o, r);
    }
    o += "</section>\n";
    return o;
}

}  // namespace zel::report
