// The engine of zel-top: figures of a flow and the lines of a view.
#include "top/top_view.h"

#include <time.h>

#include <cstdio>
#include <ctime>

#include "common/loss_percent.h"
#include "common/utf8.h"

namespace zel::top {
namespace {

// Series in the order of the other displays: the L2 delay, or two-way, far end, near end; each shown where
// the flow's layer measures it.
constexpr series_id kShown[] = {series_zel, series_tw, series_ow_far, series_ow_near};

const char* layer_text(int layer) { return layer == 2 ? "L2" : layer == 4 ? "UDP" : "?"; }

std::string int_text(int64_t v) { return std::to_string(v); }

std::string us_text(const opt_real& v) {
    if (!v.present) return "-";
    char b[48];
    std::snprintf(b, sizeof b, "%.3f", v.value);
    return b;
}

std::string delays_text(const flow_figures& f) {
    std::string o;
    for (series_id id : kShown) {
        const series_values& v = f.delays[id];
        if (!zel::tf::db_measures(f.layer, id) || !v.avg.present) continue;  // not measured (or no frame)
        if (!o.empty()) o += "  ";
        o += std::string(zel::tf::kDelaySeries[id].label) + " " + us_text(v.avg) + "/" + us_text(v.p99) +
             "/" + us_text(v.jitter);
    }
    return o.empty() ? "-" : o;
}

// Length of the well-formed UTF-8 sequence at s[i] that is no control character (C0, DEL or C1), or 0.
std::size_t printable_sequence(const std::string& s, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const std::size_t n = zel::utf8_length(p, s.size() - i);
    if (n == 1 && (p[0] < 0x20 || p[0] == 0x7f)) return 0;
    if (n == 2 && p[0] == 0xc2 && p[1] <= 0x9f) return 0;  // U+0080 to U+009F
    return n;
}

// The name column: width characters, cut or padded.
std::string name_cell(const std::string& name, std::size_t width) {
    const std::string text = name.empty() ? "-" : printable(name);
    std::string o;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && chars < width; ++chars) {
        const std::size_t n = printable_sequence(text, i);  // printable() left only whole sequences
        o.append(text, i, n);
        i += n;
    }
    o.append(width - chars, ' ');
    return o;
}

std::string local_time_text(int64_t t) {
    const time_t v = static_cast<time_t>(t);
    tm local{};
    char b[64];
    if (!localtime_r(&v, &local) || std::strftime(b, sizeof b, "%d.%m.%Y %H:%M:%S", &local) == 0) return "?";
    return b;
}

std::string cell(const std::string& text, int width) {
    char b[128];
    std::snprintf(b, sizeof b, "%*s", width, text.c_str());
    return b;
}

}  // namespace

const rx_record* newest_record(const flow_rows& f) {
    if (f.status.present && (!f.last.present || f.status.time > f.last.time)) return &f.status;
    if (f.last.present) return &f.last;
    return nullptr;
}

int64_t run_start(const flow_rows& f) {
    const rx_record* n = newest_record(f);
    return n ? n->time - n->elapsed : 0;
}

flow_figures figures_of(const flow_rows& f) {
    flow_figures g;
    g.idx = f.idx;
    g.flow_id = f.flow_id;
    g.layer = f.layer;
    g.name = f.name;
    g.tx = f.tx;
    g.total = f.results;
    const rx_record* n = newest_record(f);
    if (!n) return g;
    const int64_t start = run_start(f);
    auto in_run = [start](const rx_record& r) { return r.present && r.time > start; };
    // ELA where the latest interval began: at the record before it within the run, else at the start.
    const rx_record& earlier = n == &f.status ? f.last : f.before;
    const int64_t began = in_run(earlier) ? earlier.elapsed : 0;
    g.as_of = n->time;
    g.seconds = n->elapsed > began ? n->elapsed - began : 0;
    g.received = n->received;
    g.bytes = n->bytes;
    g.lost = n->lost;
    g.dup = n->dup;
    g.delays = n->delays;
    if (n == &f.status) {
        // The open interval is part of the run, in no result record yet.
        g.total.received += n->received;
        g.total.bytes += n->bytes;
        g.total.lost += n->lost;
        g.total.dup += n->dup;
        g.total.reordered += n->reordered;
    }
    return g;
}

std::string frame_rate_text(int64_t frames, int64_t seconds) {
    if (seconds <= 0) return "-";
    char b[48];
    std::snprintf(b, sizeof b, "%.1f", static_cast<double>(frames) / static_cast<double>(seconds));
    return b;
}

std::string bit_rate_text(int64_t bytes, int64_t seconds) {
    if (seconds <= 0) return "-";
    const double v = 8.0 * static_cast<double>(bytes) / static_cast<double>(seconds);
    char b[48];
    if (v < 1e3)
        std::snprintf(b, sizeof b, "%.0f", v);
    else if (v < 1e6)
        std::snprintf(b, sizeof b, "%.2fk", v / 1e3);
    else if (v < 1e9)
        std::snprintf(b, sizeof b, "%.2fM", v / 1e6);
    else
        std::snprintf(b, sizeof b, "%.2fG", v / 1e9);
    return b;
}

std::string printable(const std::string& text) {
    std::string o;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = printable_sequence(text, i);
        if (n == 0) {
            o += '?';
            ++i;
        } else {
            o.append(text, i, n);
            i += n;
        }
    }
    return o;
}

std::string clip_line(const std::string& line, std::size_t width) {
    if (width == 0) return line;
    std::size_t chars = 0, i = 0;
    while (i < line.size() && chars < width) {
        ++i;
        while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xc0) == 0x80) ++i;
        ++chars;
    }
    return line.substr(0, i);
}

std::string title_line(const view_source& src, const std::vector<flow_figures>& flows) {
    std::string o = "zel-top: " + printable(src.rx_path);
    if (!src.tx_path.empty()) o += " (generator: " + printable(src.tx_path) + ")";
    o += ", " + int_text(static_cast<int64_t>(flows.size())) + (flows.size() == 1 ? " flow" : " flows");
    int64_t newest = 0;
    for (const flow_figures& f : flows)
        if (f.as_of > newest) newest = f.as_of;
    if (newest > 0) o += ", latest record " + local_time_text(newest);
    return o;
}

std::string head_line(bool with_tx) {
    std::string o = "FLOW " + name_cell("NAME", 12) + " TYPE " + cell("FRAMES/S", 9) + " " +
                    cell("BIT/S", 8) + " " + cell("LOST", 6) + " " + cell("LOSS%", 7) + " " +
                    cell("ALL FRAMES", 11) + " " + cell("ALL LOST", 9) + " " + cell("ALL LOSS%", 9) + " " +
                    cell("DUP", 6) + " " + cell("REO", 6);
    if (with_tx) {
        o += ' ';
        o += cell("SENT", 11);
        o += ' ';
        o += cell("DROPPED", 8);
    }
    return o + " DELAY us avg/p99/jitter";
}

std::string flow_line(const flow_figures& f, bool with_tx) {
    char idx[16];
    std::snprintf(idx, sizeof idx, "%04d", f.idx);
    const std::string lp = loss_percent_text(f.lost, expected_frames(f.received, f.dup, f.lost));
    const run_sums& t = f.total;
    const std::string tp = loss_percent_text(t.lost, expected_frames(t.received, t.dup, t.lost));
    char type[8];
    std::snprintf(type, sizeof type, "%-4s", layer_text(f.layer));
    std::string o = std::string(idx) + " " + name_cell(f.name, 12) + " " + type + " " +
                    cell(frame_rate_text(f.received, f.seconds), 9) + " " +
                    cell(bit_rate_text(f.bytes, f.seconds), 8) + " " + cell(int_text(f.lost), 6) + " " +
                    cell(lp.empty() ? "-" : lp, 7) + " " + cell(int_text(t.received), 11) + " " +
                    cell(int_text(t.lost), 9) + " " + cell(tp.empty() ? "-" : tp, 9) + " " +
                    cell(int_text(t.dup), 6) + " " + cell(int_text(t.reordered), 6);
    if (with_tx) {
        o += ' ';
        o += cell(f.tx.present ? int_text(f.tx.sent) : "-", 11);
        o += ' ';
        o += cell(f.tx.present ? int_text(f.tx.dropped) : "-", 8);
    }
    return o + " " + delays_text(f);
}

std::vector<std::string> view_lines(const view_source& src, const std::vector<flow_rows>& flows) {
    std::vector<flow_figures> figures;
    figures.reserve(flows.size());
    for (const flow_rows& f : flows) figures.push_back(figures_of(f));
    const bool with_tx = !src.tx_path.empty();
    std::vector<std::string> lines{title_line(src, figures), head_line(with_tx)};
    for (const flow_figures& f : figures) lines.push_back(flow_line(f, with_tx));
    return lines;
}

}  // namespace zel::top
