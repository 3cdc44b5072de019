// Metrics of the collector and their text exposition format.
#include "collector/metrics.h"

#include <charconv>
#include <iterator>

#include "common/utf8.h"
#include "testframe/delay_series.h"

namespace zel::collect {
namespace {

// The items of each delay group (AVGD, MAXD, MIND, J).
constexpr int item_avg = zel::tf::kItemAvg;
constexpr int item_max = zel::tf::kItemMax;
constexpr int item_min = zel::tf::kItemMin;
constexpr int item_jitter = zel::tf::kItemJitter;

// The series that belong to a layer. The other layer's series carries 0.000 placeholders in the stream,
// which are no measurement.
bool series_of_layer(int group, int layer) { return zel::tf::db_measures(layer, group); }

std::string series_label(int group) { return std::string(zel::tf::kDelaySeries[group].label); }

void append_double(std::string& out, double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

template <class T>
void append_int(std::string& out, T v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

std::string labels_of(std::string_view iface, const flow_key& k, flow_name_lookup names, void* user) {
    std::string s = "iface=\"" + metrics_label_value(iface) + "\",idx=\"";
    append_int(s, k.first);
    s += "\",flow_id=\"";
    append_int(s, k.second);
    s += "\",name=\"";
    s += metrics_label_value(names ? names(k.first, user) : std::string());
    s += '"';
    return s;
}

void sample(std::string& out, const char* name, const std::string& labels, const char* extra) {
    out += name;
    out += '{';
    out += labels;
    if (extra) out += extra;
    out += "} ";
}

using zel::utf8_length;

}  // namespace

void metrics_take(collect_metrics& m, bool results_block, const report_line& line) {
    if (line.kind == line_kind::rx_flow) {
        if (!results_block) return;
        const rx_line& r = line.rx;
        rx_flow_metrics& f = m.rx[{r.idx, r.flow_id}];
        f.frames += static_cast<uint64_t>(r.frames);
        f.bytes += static_cast<uint64_t>(r.bytes);
        f.lost += static_cast<uint64_t>(r.lost);
        f.duplicates += static_cast<uint64_t>(r.dup);
        f.reordered += static_cast<uint64_t>(r.reordered);
        f.layer = r.layer;
        f.last = r.delays;
        if (r.has_tos) {
            f.has_tos = true;
            f.dscp_mismatch += r.dscp_mismatch;
            f.ecn_ce += r.ecn_ce;
        }
    } else if (line.kind == line_kind::tx_flow) {
        const tx_line& t = line.tx;
        tx_flow_metrics& f = m.tx[{t.idx, t.flow_id}];
        f.frames = t.packets;
        f.bytes = t.bytes;
        f.dropped = t.dropped;
    }
}

std::string metrics_label_value(std::string_view text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = utf8_length(p + i, text.size() - i);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

metrics_snapshot metrics_snapshot_of(const collect_metrics& m, const collect_counts& counts,
                                     std::string_view iface, flow_name_lookup names, void* user) {
    metrics_snapshot s;
    s.kind = m.kind;
    s.counts = counts;
    s.iface_label = "{iface=\"" + metrics_label_value(iface) + "\"} ";
    if (m.kind == stream_kind::analyzer) {
        s.rx.reserve(m.rx.size());
        for (const auto& [k, f] : m.rx) {
            s.rx.push_back({labels_of(iface, k, names, user), f});
            s.any_tos = s.any_tos || f.has_tos;
        }
    } else {
        s.tx.reserve(m.tx.size());
        for (const auto& [k, f] : m.tx) s.tx.push_back({labels_of(iface, k, names, user), f});
    }
    return s;
}

namespace {

using rx_samples = void (*)(std::string& out, const std::string& labels, const rx_flow_metrics& f);
using tx_samples = void (*)(std::string& out, const std::string& labels, const tx_flow_metrics& f);

template <uint64_t rx_flow_metrics::*field>
void rx_counter(std::string& out, const char* name, const std::string& labels, const rx_flow_metrics& f) {
    sample(out, name, labels, nullptr);
    append_int(out, f.*field);
    out += '\n';
}

void rx_delays(std::string& out, const std::string& labels, const rx_flow_metrics& f) {
    static constexpr std::pair<int, const char*> stats[] = {
        {item_min, "min"}, {item_avg, "avg"}, {item_max, "max"}};
    for (int g = 0; g < delay_groups; ++g) {
        if (!series_of_layer(g, f.layer)) continue;
        for (const auto& [item, stat] : stats) {
            const opt_real& v = f.last[static_cast<size_t>(g * delay_items + item)];
            if (!v.present) continue;
            const std::string extra =
                std::string(",series=\"") + series_label(g) + "\",stat=\"" + stat + "\"";
            sample(out, "zel_rx_delay_seconds", labels, extra.c_str());
            append_double(out, v.value / 1e6);
            out += '\n';
        }
    }
}

void rx_jitter(std::string& out, const std::string& labels, const rx_flow_metrics& f) {
    for (int g = 0; g < delay_groups; ++g) {
        if (!series_of_layer(g, f.layer)) continue;
        const opt_real& v = f.last[static_cast<size_t>(g * delay_items + item_jitter)];
        if (!v.present) continue;
        const std::string extra = std::string(",series=\"") + series_label(g) + "\"";
        sample(out, "zel_rx_jitter_seconds", labels, extra.c_str());
        append_double(out, v.value / 1e6);
        out += '\n';
    }
}

// A type-of-service count, for the flows that had the items.
template <uint64_t rx_flow_metrics::*field>
void rx_tos_counter(std::string& out, const char* name, const std::string& labels, const rx_flow_metrics& f) {
    if (f.has_tos) rx_counter<field>(out, name, labels, f);
}

template <int64_t tx_flow_metrics::*field>
void tx_counter(std::string& out, const char* name, const std::string& labels, const tx_flow_metrics& f) {
    sample(out, name, labels, nullptr);
    append_int(out, f.*field);
    out += '\n';
}

// One family of the exposition: its header, then the samples of every flow (or one sample of the
// collector's own, by position in collect_counts).
struct family_def {
    const char* name;
    const char* type;
    const char* help;
    void (*rx)(std::string&, const char*, const std::string&, const rx_flow_metrics&);
    void (*tx)(std::string&, const char*, const std::string&, const tx_flow_metrics&);
    int own;           // 0 lines, 1 malformed, 2 queued; -1 for a flow family
    bool tos = false;  // written only when some flow has type-of-service counts
};

void rx_delays_of(std::string& out, const char*, const std::string& l, const rx_flow_metrics& f) {
    rx_delays(out, l, f);
}
void rx_jitter_of(std::string& out, const char*, const std::string& l, const rx_flow_metrics& f) {
    rx_jitter(out, l, f);
}

constexpr family_def rx_families[] = {
    {"zel_rx_frames_total", "counter", "Test frames received, summed over the analyzer's RESULTS lines.",
     rx_counter<&rx_flow_metrics::frames>, nullptr, -1},
    {"zel_rx_bytes_total", "counter", "Bytes of the test frames received, summed over the RESULTS lines.",
     rx_counter<&rx_flow_metrics::bytes>, nullptr, -1},
    {"zel_rx_lost_total", "counter", "Test frames lost, summed over the RESULTS lines.",
     rx_counter<&rx_flow_metrics::lost>, nullptr, -1},
    {"zel_rx_duplicates_total", "counter", "Duplicated test frames, summed over the RESULTS lines.",
     rx_counter<&rx_flow_metrics::duplicates>, nullptr, -1},
    {"zel_rx_reordered_total", "counter", "Reordered test frames, summed over the RESULTS lines.",
     rx_counter<&rx_flow_metrics::reordered>, nullptr, -1},
    {"zel_rx_delay_seconds", "gauge",
     "Delay of the last RESULTS interval: minimum, average and maximum, by series (zel: layer 2; owne, owfe: "
     "one-way near and far end; tw: two-way).",
     rx_delays_of, nullptr, -1},
    {"zel_rx_jitter_seconds", "gauge", "Jitter of the last RESULTS interval, by series.", rx_jitter_of,
     nullptr, -1},
    {"zel_rx_dscp_mismatch_total", "counter",
     "Test frames received with another DSCP than the flow expects, summed over the RESULTS lines.",
     rx_tos_counter<&rx_flow_metrics::dscp_mismatch>, nullptr, -1, true},
    {"zel_rx_ce_total", "counter", "Test frames received marked ECN CE, summed over the RESULTS lines.",
     rx_tos_counter<&rx_flow_metrics::ecn_ce>, nullptr, -1, true},
};

constexpr family_def tx_families[] = {
    {"zel_tx_frames_total", "counter", "Test frames sent, as the generator's last STATUS line counts them.",
     nullptr, tx_counter<&tx_flow_metrics::frames>, -1},
    {"zel_tx_bytes_total", "counter", "Bytes of the test frames sent, from the last STATUS line.", nullptr,
     tx_counter<&tx_flow_metrics::bytes>, -1},
    {"zel_tx_dropped_total", "counter", "Test frames dropped by the generator, from the last STATUS line.",
     nullptr, tx_counter<&tx_flow_metrics::dropped>, -1},
};

constexpr family_def own_families[] = {
    {"zel_collect_lines_total", "counter", "Lines of the report stream read.", nullptr, nullptr, 0},
    {"zel_collect_malformed_lines_total", "counter",
     "Lines of the report stream skipped as not of its format.", nullptr, nullptr, 1},
    {"zel_collect_queued_blocks", "gauge", "Report blocks kept waiting for the database.", nullptr, nullptr,
     2},
};

// The families of a snapshot in order: the stream's own, then the collector's.
const family_def* family_at(const metrics_snapshot& s, size_t i) {
    const size_t n = s.kind == stream_kind::analyzer ? std::size(rx_families) : std::size(tx_families);
    if (i < n) return s.kind == stream_kind::analyzer ? &rx_families[i] : &tx_families[i];
    i -= n;
    return i < std::size(own_families) ? &own_families[i] : nullptr;
}

}  // namespace

bool metrics_text_more(const metrics_snapshot& s, metrics_cursor& cur, std::string& out, size_t want) {
    const size_t target = out.size() + want;
    while (out.size() < target) {
        const family_def* f = family_at(s, cur.family);
        if (!f) return false;
        if (f->tos && !s.any_tos) {
            ++cur.family;
            continue;
        }
        if (!cur.header_done) {
            family(out, f->name, f->type, f->help);
            cur.header_done = true;
            cur.flow = 0;
        }
        const size_t flows = f->own >= 0 ? 1 : f->rx ? s.rx.size() : s.tx.size();
        if (cur.flow < flows) {
            if (f->own >= 0) {
                const uint64_t v[] = {s.counts.lines, s.counts.malformed, s.counts.queued_blocks};
                out += f->name;
                out += s.iface_label;
                append_int(out, v[f->own]);
                out += '\n';
            } else if (f->rx) {
                f->rx(out, f->name, s.rx[cur.flow].first, s.rx[cur.flow].second);
            } else {
                f->tx(out, f->name, s.tx[cur.flow].first, s.tx[cur.flow].second);
            }
            ++cur.flow;
            continue;
        }
        ++cur.family;
        cur.header_done = false;
    }
    return family_at(s, cur.family) != nullptr;
}

std::string metrics_text(const collect_metrics& m, const collect_counts& counts, std::string_view iface,
                         flow_name_lookup names, void* user) {
    const metrics_snapshot s = metrics_snapshot_of(m, counts, iface, names, user);
    metrics_cursor cur;
    std::string out;
    while (metrics_text_more(s, cur, out, 65536)) {
    }
    return out;
}

}  // namespace zel::collect
