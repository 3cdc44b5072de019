// Page assembly: the flow table, the per-flow sections and their charts.
#include "report/html_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/loss_percent.h"
#include "report/svg_chart.h"
#include "report/thin.h"
#include "testframe/traffic_class.h"

namespace zel::report {
namespace {

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222;background:#fff}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:2em;border-bottom:1px solid #ccc}"
    "h3{font-size:1em;margin:1.2em 0 .3em}"
    "table{border-collapse:collapse;margin:.5em 0;font-size:.92em}"
    "th,td{border:1px solid #ccc;padding:.2em .5em;text-align:right;white-space:nowrap}"
    "th{background:#f0f0f0}td.l,th.l{text-align:left}"
    "dl{display:grid;grid-template-columns:max-content auto;gap:.1em 1em;margin:.5em 0}dt{font-weight:bold}"
    "dd{margin:0}.bad{color:#b00;font-weight:bold}.note{color:#555;font-size:.9em}"
    "svg.chart{display:block;max-width:100%;height:auto;font-size:11px}"
    "svg .plot{fill:#fafafa;stroke:#999}svg .grid{stroke:#e2e2e2}svg .tick{fill:#444}"
    "svg .axis-title{fill:#222}svg .lost{fill:#c00}svg text.lost{fill:#c00}"
    "svg .avg{fill:none;stroke:#1f5fa8;stroke-width:1.5}svg circle.avg{fill:#1f5fa8}"
    "svg .frames{fill:none;stroke:#2a7d2a;stroke-width:1.5}svg circle.frames{fill:#2a7d2a}"
    "svg .band{fill:#1f5fa8;fill-opacity:.18;stroke:#1f5fa8;stroke-opacity:.3;stroke-width:.5}"
    "svg .fband{fill:#2a7d2a;fill-opacity:.15;stroke:none}"
    "svg .p99{fill:none;stroke:#d07000;stroke-width:1.2;stroke-dasharray:5 3}svg circle.p99{fill:#d07000}"
    ".key span{display:inline-block;margin-right:1.2em}.key i{display:inline-block;width:1.6em;height:.6em;"
    "margin-right:.3em;vertical-align:middle}.k-avg{background:#1f5fa8}.k-band{background:#1f5fa833}"
    ".k-p99{border-top:2px dashed #d07000;height:0!important}.k-frames{background:#2a7d2a}"
    ".k-lost{background:#c00}";

std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
std::string int_text(int64_t v) { return std::to_string(v); }

const char* layer_name(int layer) { return layer == 2 ? "L2" : layer == 4 ? "UDP" : "unknown"; }
// A flow's type with its IP version where that is known to be IPv6; IPv4 flows read as they always did.
std::string type_name(const flow_data& f) {
    return std::string(layer_name(f.layer)) + (f.layer == 4 && f.family == 6 ? "/IPv6" : "");
}

// Series a flow of this layer reports, in display order.
std::vector<int> series_for(int layer) {
    std::vector<int> v;
    for (int s = 0; s < series_count; ++s)
        if (measured_on(s, layer)) v.push_back(s);
    return v;
}

struct series_totals {
    opt_real min, max, p99_worst, p50_median;
    double avg_weighted = 0, weight = 0;
    std::size_t with_values = 0;
    opt_real avg() const { return weight > 0 ? opt_real{true, avg_weighted / weight} : opt_real{}; }
};

struct flow_totals {
    int64_t received = 0, bytes = 0, lost = 0, dup = 0, reordered = 0;
    std::size_t records = 0, gaps = 0, lossy = 0;
    // Type-of-service counts of the records that have them.
    std::size_t tos_records = 0, remarked_intervals = 0;
    int64_t remarked = 0, ce = 0;
    std::array<series_totals, series_count> s;
    // Loss in percent of the frames expected, with the digits it takes to show a loss of a few frames;
    // empty when no frame was expected.
    std::string loss_percent() const {
        return zel::loss_percent_text(lost, zel::expected_frames(received, dup, lost));
    }
};

flow_totals totals_of(const flow_data& f) {
    flow_totals t;
    const int64_t gap = gap_threshold(f.records);
    for (std::size_t i = 0; i < f.records.size(); ++i) {
        const record& r = f.records[i];
        ++t.records;
        if (i > 0 && r.time - f.records[i - 1].time > gap) ++t.gaps;
        t.received = count_sum(t.received, r.received);
        t.bytes = count_sum(t.bytes, r.bytes);
        t.lost = count_sum(t.lost, r.lost);
        t.dup = count_sum(t.dup, r.dup);
        t.reordered = count_sum(t.reordered, r.reordered);
        if (r.lost > 0) ++t.lossy;
        if (r.tos) {
            ++t.tos_records;
            t.remarked = count_sum(t.remarked, r.dscp_mismatch);
            t.ce = count_sum(t.ce, r.ecn_ce);
            if (r.dscp_mismatch > 0) ++t.remarked_intervals;
        }
        for (int s = 0; s < series_count; ++s) {
            const delay_values& d = r.delays[s];
            series_totals& o = t.s[s];
            if (d.min.present && (!o.min.present || d.min.value < o.min.value)) o.min = d.min;
            if (d.max.present && (!o.max.present || d.max.value > o.max.value)) o.max = d.max;
            if (d.p99.present && (!o.p99_worst.present || d.p99.value > o.p99_worst.value))
                o.p99_worst = d.p99;
            if (d.avg.present) {
                const double w = r.received > 0 ? static_cast<double>(r.received) : 1.0;
                o.avg_weighted += d.avg.value * w;
                o.weight += w;
                ++o.with_values;
            }
        }
    }
    return t;
}

std::string us(const opt_real& v) { return v.present ? fmt("%.3f", v.value) : "–"; }

// The series the flow table shows: the L2 delay, or the two-way delay where there is one, else the near end.
int main_series(const flow_data& f, const flow_totals& t) {
    if (f.layer == 2) return series_zel;
    if (t.s[series_tw].with_values > 0) return series_tw;
    return series_ow_near;
}

std::string flow_anchor(const flow_data& f) { return "flow-" + int_text(f.idx); }

std::string flow_title(const flow_data& f) {
    char b[96];
    std::snprintf(b, sizeof b, "Flow %04d · ID %d · %s", f.idx, f.flow_id, type_name(f).c_str());
    return b;
}

void flow_table(std::string& o, const report_data& d, const std::vector<flow_totals>& totals) {
    o += "<h2 id=\"flows\">Flows</h2>";
    if (d.flows.empty()) {
        o += "<p>The database holds no flow.</p>";
        return;
    }
    o += "<table class=\"flows\"><tr><th class=\"l\">Flow</th><th>ID</th><th>Type</th><th>Records</th>"
         "<th>Frames</th><th>Lost</th><th>Loss %</th><th>Dup.</th><th>Reord.</th><th class=\"l\">Delay</th>"
         "<th>Min. (µs)</th><th>Avg. (µs)</th><th>Max. (µs)</th>";
    if (d.has_percentiles) o += "<th>Worst p99 (µs)</th>";
    o += "</tr>";
    for (std::size_t i = 0; i < d.flows.size(); ++i) {
        const flow_data& f = d.flows[i];
        const flow_totals& t = totals[i];
        const int s = main_series(f, t);
        char idx[16];
        std::snprintf(idx, sizeof idx, "%04d", f.idx);
        const std::string lp = t.loss_percent();
        o += "<tr><td class=\"l\"><a href=\"#" + flow_anchor(f) + "\">" + idx + "</a></td><td>" +
             int_text(f.flow_id) + "</td><td>" + type_name(f) + "</td><td>" + int_text(t.records) +
             "</td><td>" + int_text(t.received) + "</td><td" + (t.lost > 0 ? " class=\"bad\"" : "") + ">" +
             int_text(t.lost) + "</td><td" + (t.lost > 0 ? " class=\"bad\"" : "") + ">" +
             (lp.empty() ? "–" : lp) + "</td><td>" + int_text(t.dup) + "</td><td>" + int_text(t.reordered) +
             "</td><td class=\"l\">" + series_of(s).title + "</td><td>" + us(t.s[s].min) + "</td><td>" +
             us(t.s[s].avg()) + "</td><td>" + us(t.s[s].max) + "</td>";
        if (d.has_percentiles) o += "<td>" + us(t.s[s].p99_worst) + "</td>";
        o += "</tr>";
    }
    o += "</table>";
}

void dl_item(std::string& o, const std::string& term, const std::string& value) {
    o += "<dt>" + term + "</dt><dd>" + value + "</dd>";
}

std::string dscp_text(int dscp) {
    if (dscp < 0) return "–";
    const std::string_view name = zel::tf::dscp_name(dscp);
    return name.empty() ? int_text(dscp) : int_text(dscp) + " (" + std::string(name) + ")";
}

// The intervals in which frames arrived re-marked, each with its count and the DSCP its last frame had:
// the first kRemarkedShown of them, then how many more there are.
constexpr std::size_t kRemarkedShown = 20;

void remarked_table(std::string& o, const flow_data& f, const flow_totals& t) {
    if (t.remarked_intervals == 0) return;
    o += "<table class=\"remarked\"><tr><th class=\"l\">Interval re-marked, ending</th><th>Frames "
         "re-marked</th>"
         "<th>Last DSCP</th><th>ECN CE</th></tr>";
    std::size_t shown = 0;
    for (const record& r : f.records) {
        if (!r.tos || r.dscp_mismatch <= 0) continue;
        if (shown++ == kRemarkedShown) break;
        o += "<tr class=\"bad\"><td class=\"l\">" + local_time_text(r.time) + "</td><td>" +
             int_text(r.dscp_mismatch) + "</td><td>" + dscp_text(r.dscp_last) + "</td><td>" +
             int_text(r.ecn_ce) + "</td></tr>";
    }
    o += "</table>";
    if (t.remarked_intervals > kRemarkedShown)
        o += "<p class=\"note\">and " +
             int_text(static_cast<int64_t>(t.remarked_intervals - kRemarkedShown)) +
             " more intervals with re-marked frames.</p>";
}

void flow_header(std::string& o, const report_data& d, const flow_data& f, const flow_totals& t) {
    char idx[16];
    std::snprintf(idx, sizeof idx, "%04d", f.idx);
    o += "<dl class=\"config\">";
    dl_item(o, "Flow index", idx);
    dl_item(o, "Flow ID", int_text(f.flow_id));
    dl_item(o, "Measured on",
            f.layer == 2   ? "L2 test frames"
            : f.layer == 4 ? "UDP test frames"
                           : "layer " + int_text(f.layer));
    if (f.records.size() >= 2)
        dl_item(o, "Results interval", "about " + int_text(gap_threshold(f.records) / 2) + " s");
    if (f.status.present)
        dl_item(
            o, "Latest status",
            local_time_text(f.status.time) + ", " + int_text(f.status.elapsed) + " s since the flow started");
    if (!d.tx_path.empty()) {
        if (f.generator.present) {
            char b[64];
            std::snprintf(b, sizeof b, "%04d", f.generator.idx);
            dl_item(o, "Generator flow",
                    std::string(b) + ", every " + int_text(f.generator.period_ms) + " ms; " +
                        int_text(f.generator.packets) + " frames (" + int_text(f.generator.bytes) +
                        " B) sent, " + int_text(f.generator.dropped) + " dropped, as of " +
                        local_time_text(f.generator.time));
        } else {
            dl_item(o, "Generator flow", "none with this flow ID in the generator database");
        }
    }
    o += "</dl><dl class=\"totals\">";
    dl_item(o, "Records in range",
            int_text(t.records) + (t.records ? " (" + local_time_text(f.records.front().time) + " to " +
                                                   local_time_text(f.records.back().time) + ")"
                                             : ""));
    if (t.gaps) dl_item(o, "Gaps", int_text(t.gaps) + " without records");
    dl_item(o, "Frames", int_text(t.received) + " (" + int_text(t.bytes) + " B)");
    const std::string lp = t.loss_percent();
    dl_item(o, "Lost",
            std::string(t.lost > 0 ? "<span class=\"bad\">" : "<span>") + int_text(t.lost) +
                (lp.empty() ? "" : " (" + lp + " %)") + "</span>" +
                (t.lossy ? ", in " + int_text(t.lossy) + " interval" + (t.lossy > 1 ? "s" : "") : ""));
    dl_item(o, "Duplicates", int_text(t.dup));
    dl_item(o, "Reordered", int_text(t.reordered));
    if (t.tos_records) {
        dl_item(o, "Re-marked",
                std::string(t.remarked > 0 ? "<span class=\"bad\">" : "<span>") + int_text(t.remarked) +
                    " frames with another DSCP than expected</span>" +
                    (t.remarked_intervals ? ", in " + int_text(static_cast<int64_t>(t.remarked_intervals)) +
                                                " interval" + (t.remarked_intervals > 1 ? "s" : "")
                                          : ""));
        dl_item(o, "ECN CE", int_text(t.ce) + " frames marked");
    }
    o += "</dl>";
    remarked_table(o, f, t);
    std::vector<int> shown;
    for (int s : series_for(f.layer))
        if (t.s[s].with_values) shown.push_back(s);
    if (shown.empty()) return;
    o += "<table class=\"delays\"><tr><th class=\"l\">Delay (µs)</th><th>Min.</th><th>Avg.</th><th>Max.</th>";
    if (d.has_percentiles) o += "<th>Worst p99</th>";
    o += "<th>Records with values</th></tr>";
    for (int s : shown) {
        const series_totals& st = t.s[s];
        o += "<tr><td class=\"l\">" + std::string(series_of(s).title) + "</td><td>" + us(st.min) +
             "</td><td>" + us(st.avg()) + "</td><td>" + us(st.max) + "</td>";
        if (d.has_percentiles) o += "<td>" + us(st.p99_worst) + "</td>";
        o += "<td>" + int_text(st.with_values) + "</td></tr>";
    }
    o += "</table>";
}

chart base_chart(const report_data& d, const std::vector<point>& pts, const std::string& id) {
    chart c;
    c.id = id;
    c.from = d.from;
    c.to = d.to;
    for (const point& p : pts) {
        c.x.push_back(p.time);
        c.gap_before.push_back(p.gap_before);
    }
    return c;
}

void thinning_note(std::string& o, const flow_data& f, const std::vector<point>& pts) {
    std::size_t most = 0;
    for (const point& p : pts) most = std::max(most, p.records);
    if (most > 1)
        o += "<p class=\"note\">" + int_text(f.records.size()) + " records drawn as " + int_text(pts.size()) +
             " points of up to " + int_text(most) +
             " records each: frames and averages as the mean per interval, frames and delays with their "
             "range, "
             "lost frames and p99 at the worst interval of each point.</p>";
}

void flow_charts(std::string& o, const report_data& d, const flow_data& f, const flow_totals& t) {
    if (f.records.empty()) {
        o += "<p>No result records in this range.</p>";
        return;
    }
    const std::vector<point> pts = thin_records(f.records, kChartPoints);
    const std::string anchor = flow_anchor(f);
    thinning_note(o, f, pts);

    o += "<h3>Frames per interval</h3><p class=\"key\"><span><i class=\"k-frames\"></i>frames received</span>"
         "<span><i class=\"k-lost\"></i>lost frames (right axis)</span></p>";
    chart fc = base_chart(d, pts, anchor + "-frames");
    fc.label = flow_title(f) + ": frames and lost frames per interval";
    fc.unit = "frames per interval";
    fc.zero_based = true;
    fc.line_class = "frames";
    fc.band_class = "fband";
    bool thinned = false;
    for (const point& p : pts) {
        fc.line.push_back({true, p.frames_avg});
        fc.band_low.push_back({p.records > 1, static_cast<double>(p.frames_min)});
        fc.band_high.push_back({p.records > 1, static_cast<double>(p.frames_max)});
        fc.bars.push_back(p.lost_max);
        thinned = thinned || p.records > 1;
    }
    if (!thinned) fc.band_low.assign(pts.size(), {});
    o += render_chart(fc);

    for (int s : series_for(f.layer)) {
        const series_info& info = series_of(s);
        o += "<h3>" + std::string(info.title) + "</h3>";
        if (t.s[s].with_values == 0) {
            o += "<p class=\"note\">No values in this range.</p>";
            continue;
        }
        double most = 0;
        bool p99 = false;
        for (const point& p : pts) {
            const point::delay& v = p.delays[s];
            for (const opt_real* x : {&v.min, &v.max, &v.avg, &v.p99})
                if (x->present) most = std::max(most, std::fabs(x->value));
            p99 = p99 || v.p99.present;
        }
        const delay_scale scale = delay_unit(most);
        const double div = scale.divisor;
        o += "<p class=\"key\"><span><i class=\"k-avg\"></i>average</span><span><i class=\"k-band\"></i>"
             "minimum to maximum</span>" +
             std::string(p99 ? "<span><i class=\"k-p99\"></i>99th percentile</span>" : "") + "</p>";
        chart dc = base_chart(d, pts, anchor + "-delay-" + info.slug);
        dc.label = flow_title(f) + ": " + info.title;
        dc.unit = std::string("delay (") + scale.name + ")";
        auto scaled = [div](const opt_real& v) { return v.present ? opt_real{true, v.value / div} : v; };
        for (const point& p : pts) {
            const point::delay& v = p.delays[s];
            dc.line.push_back(scaled(v.avg));
            dc.band_low.push_back(scaled(v.min));
            dc.band_high.push_back(scaled(v.max));
            dc.dashed.push_back(scaled(v.p99));
        }
        o += render_chart(dc);
    }
}

}  // namespace

std::string html_escape(const std::string& s) {
    std::string o;
    for (char ch : s) {
        switch (ch) {
            case '&':
                o += "&amp;";
                break;
            case '<':
                o += "&lt;";
                break;
            case '>':
                o += "&gt;";
                break;
            case '"':
                o += "&quot;";
                break;
            case '\'':
                o += "&#39;";
                break;
            default:
                o += ch;
        }
    }
    return o;
}

std::string render_sat_page(const std::string& section) {
    return std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">") +
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Service activation tests</title><style>" +
           kStyle + "</style></head><body>\n<h1>Service activation tests</h1>\n" + section +
           "</body></html>\n";
}

std::string render_page(const report_data& d, const std::string& extra) {
    std::vector<flow_totals> totals;
    for (const flow_data& f : d.flows) totals.push_back(totals_of(f));
    std::string o =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Flow report: " +
        html_escape(d.rx_path) + "</title><style>" + kStyle + "</style></head><body>\n";
    o += "<h1>Flow report</h1><dl class=\"range\">";
    dl_item(o, "Analyzer database", html_escape(d.rx_path));
    if (!d.tx_path.empty()) dl_item(o, "Generator database", html_escape(d.tx_path));
    dl_item(o, "Range",
            local_time_text(d.from) + " to " + local_time_text(d.to) + " (local time" +
                (d.range_fitted ? "), the records found from " + local_time_text(d.searched_from) + " to " +
                                      local_time_text(d.searched_to)
                                : ")"));
    o += "</dl>\n";
    flow_table(o, d, totals);
    o += "\n";
    for (std::size_t i = 0; i < d.flows.size(); ++i) {
        const flow_data& f = d.flows[i];
        o += "<section class=\"flow\"><h2 id=\"" + flow_anchor(f) + "\">" + flow_title(f) + "</h2>";
        flow_header(o, d, f, totals[i]);
        flow_charts(o, d, f, totals[i]);
        o += "<p><a href=\"#flows\">Back to the flows</a></p></section>\n";
    }
    o += extra;
    o += "</body></html>\n";
    return o;
}

}  // namespace zel::report
