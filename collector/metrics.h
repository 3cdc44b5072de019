// Metrics of the collector for Prometheus: what the report stream said since the collector started (the
// analyzer's RESULTS lines summed per flow with the delays of each flow's last interval, the generator's
// counters of its last STATUS line per flow) and the collector's own line and queue counts, and their text
// exposition format. Pure: the stream's records come in, the text goes out; flow names come through a
// lookup that the caller provides.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collector/report_line.h"

namespace zel::collect {

struct rx_flow_metrics {
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t lost = 0;
    uint64_t duplicates = 0;
    uint64_t reordered = 0;
    int layer = 0;                             // of the last RESULTS line: 2 L2, 4 UDP
    std::array<opt_real, delay_count> last{};  // delays of the last RESULTS line, in microseconds
    bool has_tos = false;                      // a RESULTS line had the type-of-service items
    uint64_t dscp_mismatch = 0;                // summed over the lines with them
    uint64_t ecn_ce = 0;
};

struct tx_flow_metrics {
    int64_t frames = 0;  // the generator's own counters: cumulative, reset only when the flow is rebuilt
    int64_t bytes = 0;
    int64_t dropped = 0;
};

// Flows by flow index and flow ID, so that a flow given another ID starts a series of its own.
using flow_key = std::pair<int32_t, int64_t>;

struct collect_metrics {
    stream_kind kind = stream_kind::analyzer;
    std::map<flow_key, rx_flow_metrics> rx;
    std::map<flow_key, tx_flow_metrics> tx;
};

// Takes one flow line of a block: RESULTS lines of the analyzer, STATUS lines of the generator; the
// analyzer's STATUS lines show an interval not yet closed and count for nothing here.
void metrics_take(collect_metrics& m, bool results_block, const report_line& line);

// The collector's own figures at the time of a scrape.
struct collect_counts {
    uint64_t lines;
    uint64_t malformed;
    uint64_t queued_blocks;
};

// Name of a flow index for the name label; empty when the flow has none or is unknown.
using flow_name_lookup = std::string (*)(int32_t idx, void* user);

// What one scrape shows, taken at once: every flow with its label text, and the collector's figures. The
// text is then written from it piece by piece, so that a large exposition never holds up the collecting.
struct metrics_snapshot {
    stream_kind kind = stream_kind::analyzer;
    collect_counts counts{};
    std::string iface_label;  // {iface="..."} and a blank, for the collector's own figures
    bool any_tos = false;     // some flow has type-of-service counts: their families are written
    std::vector<std::pair<std::string, rx_flow_metrics>> rx;
    std::vector<std::pair<std::string, tx_flow_metrics>> tx;
};

metrics_snapshot metrics_snapshot_of(const collect_metrics& m, const collect_counts& counts,
                                     std::string_view iface, flow_name_lookup names, void* user);

// Where the writing of an exposition stands.
struct metrics_cursor {
    size_t family = 0;
    bool header_done = false;
    size_t flow = 0;
};

// Appends the next lines of the exposition to out, at least want bytes unless it ends first (whole lines
// only); false once it has ended.
bool metrics_text_more(const metrics_snapshot& s, metrics_cursor& cur, std::string& out, size_t want);

// The exposition (text format 0.0.4): # HELP and # TYPE for every family, labels iface, idx, flow_id and
// name, values in base units (delays in seconds). The type-of-service families (zel_rx_dscp_mismatch_total,
// zel_rx_ce_total) have the flows whose lines carried the items, and are left out when no flow's did.
std::string metrics_text(const collect_metrics& m, const collect_counts& counts, std::string_view iface,
                         flow_name_lookup names, void* user);

// A label value as the text format writes it between quotes: backslash, quote and line end escaped, bytes
// that are not UTF-8 replaced by U+FFFD.
std::string metrics_label_value(std::string_view text);

}  // namespace zel::collect
