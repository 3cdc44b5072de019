// STATUS and RESULTS blocks of the analyzer.
#include "analyzer/report.h"

#include <string_view>

#include "analyzer/flow_update.h"
#include "analyzer/pctl.h"
#include "analyzer/series.h"
#include "analyzer/tos.h"
#include "analyzer/tracker.h"

namespace zel::rx {

day_span day_bounds(std::int64_t t) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // Let the calendar decide the daylight-saving flag of each midnight: the flag of t itself belongs to t's
    // hour, and on a day of change it is wrong for one of the two midnights.
    tm.tm_isdst = -1;
    std::tm next = tm;
    day_span d;
    d.start = static_cast<std::int64_t>(std::mktime(&tm));
    next.tm_mday += 1;
    next.tm_isdst = -1;
    d.end = static_cast<std::int64_t>(std::mktime(&next));
    return d;
}

namespace {

void write_item(std::FILE* out, std::string_view prefix, int item, bool has, double ns) {
    const std::string_view name = tf::kDelayItemNames[item];
    std::fprintf(out, " %.*s%.*s", static_cast<int>(prefix.size()), prefix.data(),
                 static_cast<int>(name.size()), name.data());
    if (has)
        std::fprintf(out, " %.3lf", ns / 1000.0);
    else
        std::fputs(" NULL", out);
}

}  // namespace

void write_flow_line(std::FILE* out, const rx_flow& f, std::int64_t ts, bool percentiles, bool tos) {
    std::fprintf(out, "NUM %d ID %u T %s TS %lu ELA %.0lf P %u B %llu", f.conf.index,
                 unsigned{f.conf.flow_id}, zel::tf::stream_layer(zel::tf::layer_of(f.conf.layer)),
                 static_cast<unsigned long>(ts),
                 std::difftime(static_cast<std::time_t>(ts), static_cast<std::time_t>(f.start_time)),
                 f.seq.frames, static_cast<unsigned long long>(f.seq.bytes));
    const std::uint32_t c = f.delay_count;
    bool has_values[kSeriesCount];
    for (int s = 0; s < kSeriesCount; ++s) {
        const tf::delay_series& series = tf::kDelaySeries[s];
        const bool values = c >= 1 && (!series.reflected_only || f.reflected == 1);
        has_values[s] = values;
        const delay_stats& d = f.series[s];
        write_item(out, series.stream, tf::kItemAvg, values, d.avg);
        write_item(out, series.stream, tf::kItemMax, values, static_cast<double>(d.max));
        write_item(out, series.stream, tf::kItemMin, values, static_cast<double>(d.min));
        write_item(out, series.stream, tf::kItemJitter, values && c >= 2, d.jitter);
    }
    std::fprintf(out, " FL %u DUP %u REO %u", f.seq.lost, f.seq.duplicates, f.seq.reordered);
    if (percentiles) write_pctl_items(out, f, has_values);
    if (tos) write_tos_items(out, f);
    std::fputc('\n', out);
}

bool on_boundary(std::int64_t ts, std::int64_t day_start, std::int32_t period) {
    const auto diff = static_cast<std::int32_t>(ts - day_start);
    return diff % period == 0;
}

bool report_snapshot::reserve(std::uint32_t slots, alloc_fn alloc) {
    if (capacity >= slots) return true;
    flows.reset(static_cast<rx_flow*>(alloc(slots, sizeof(rx_flow))));
    status_lines.reset(static_cast<std::uint32_t*>(alloc(slots, sizeof(std::uint32_t))));
    results_lines.reset(static_cast<std::uint32_t*>(alloc(slots, sizeof(std::uint32_t))));
    capacity = flows && status_lines && results_lines ? slots : 0;
    return capacity != 0 || slots == 0;
}

void report_take(report_snapshot& snap, rx_flow* table, std::uint32_t slots, std::int64_t ts,
                 std::int32_t status_period, day_span& day) {
    const bool new_day = ts >= day.end;
    const auto now32 = static_cast<std::uint32_t>(ts);
    snap.status = new_day || on_boundary(ts, day.start, status_period);
    snap.status_count = 0;
    snap.results_count = 0;
    std::uint32_t copies = 0;
    for (std::uint32_t i = 0; i < slots && i < snap.capacity; ++i) {
        rx_flow& f = table[i];
        if (!zel::tf::is_on(f.conf.state) || f.start_time == now32) continue;
        // A period below 1 never reaches a slot through a sound configuration; never divide by it.
        const bool results = new_day || (f.conf.period >= 1 && on_boundary(ts, day.start, f.conf.period));
        if (!snap.status && !results) continue;
        compute_lost(f.seq);
        compute_averages(f);
        snap.flows[copies] = f;
        if (snap.status) snap.status_lines[snap.status_count++] = copies;
        if (results) {
            snap.results_lines[snap.results_count++] = copies;
            interval_reset(f);
        }
        ++copies;
    }
    if (new_day) day = day_bounds(ts);
}

void report_write(std::FILE* out, const report_snapshot& snap, std::int64_t ts, bool percentiles, bool tos) {
    if (snap.status) {
        std::fputs("STATUS {\n", out);
        for (std::uint32_t i = 0; i < snap.status_count; ++i)
            write_flow_line(out, snap.flows[snap.status_lines[i]], ts, percentiles, tos);
        std::fputs("}\n", out);
        std::fflush(out);
    }
    if (snap.results_count != 0) {
        std::fputs("RESULTS {\n", out);
        for (std::uint32_t i = 0; i < snap.results_count; ++i)
            write_flow_line(out, snap.flows[snap.results_lines[i]], ts, percentiles, tos);
        std::fputs("}\n", out);
    }
    std::fflush(out);
}

int allocate_flows(std::uint32_t slots, rx_flow*& table, report_snapshot& snap, alloc_fn alloc) {
    table = static_cast<rx_flow*>(alloc(slots, sizeof(rx_flow)));
    // A daemon that could not copy its lines out would have to write them under the flow locks, with
    // reception waiting on the output: it does not start instead.
    if (table == nullptr || !snap.reserve(slots, alloc)) {
        std::perror("calloc flows");
        std::free(table);
        table = nullptr;
        return 12;
    }
    return 0;
}

}  // namespace zel::rx
