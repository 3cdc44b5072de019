// Fuzz target of the collector's report line parser: any bytes as one line of either daemon's stream, in a
// heap block of exactly the line's length (the parser gets no terminating NUL to lean on). Beyond surviving,
// every run checks that
//  - the status is one of the parser's, with a text;
//  - a line end does not change the outcome;
//  - an accepted flow line holds values inside its fields' ranges, and written out again in the stream's
//    own form it parses to the same record.
//
// Input: one byte choosing the stream (analyzer or generator), then the line.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "collector/report_line.h"

namespace zc = zel::collect;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "collector_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

int parse_exact(std::string_view text, zc::stream_kind kind, zc::report_line* out) {
    std::unique_ptr<char[]> copy(new char[text.size() ? text.size() : 1]);
    std::memcpy(copy.get(), text.data(), text.size());
    return zc::parse_report_line(std::string_view(copy.get(), text.size()), kind, out);
}

constexpr const char* kGroups[] = {"ZEL", "OWNE", "OWFE", "TW"};
constexpr const char* kItems[] = {"AVGD", "MAXD", "MIND", "J"};

// The line as the analyzer writes it. A delay may print with hundreds of digits.
std::string format_rx(const zc::rx_line& r) {
    char buf[512];
    std::string s;
    std::snprintf(buf, sizeof buf,
                  "NUM %" PRId32 " ID %" PRIu32 " T %s TS %" PRId64 " ELA %" PRId64 " P %" PRId64
                  " B %" PRId64,
                  r.idx, r.flow_id, r.layer == 2 ? "L2" : "UDP", r.ts, r.elapsed, r.frames, r.bytes);
    s += buf;
    for (int g = 0; g < zc::delay_groups; ++g)
        for (int i = 0; i < zc::delay_items; ++i) {
            const zc::opt_real& d = r.delays[g * zc::delay_items + i];
            if (d.present)
                std::snprintf(buf, sizeof buf, " %s%s %.3f", kGroups[g], kItems[i], d.value);
            else
                std::snprintf(buf, sizeof buf, " %s%s NULL", kGroups[g], kItems[i]);
            s += buf;
        }
    std::snprintf(buf, sizeof buf, " FL %" PRId64 " DUP %" PRId64 " REO %" PRId64, r.lost, r.dup,
                  r.reordered);
    s += buf;
    constexpr const char* kPctl[] = {"P50", "P95", "P99"};
    for (int g = 0; r.has_pctl && g < zc::delay_groups; ++g)
        for (int i = 0; i < zc::pctl_items; ++i) {
            const zc::opt_real& d = r.pctl[g * zc::pctl_items + i];
            if (d.present)
                std::snprintf(buf, sizeof buf, " %s%s %.3f", kGroups[g], kPctl[i], d.value);
            else
                std::snprintf(buf, sizeof buf, " %s%s NULL", kGroups[g], kPctl[i]);
            s += buf;
        }
    return s + "\n";
}

std::string format_tx(const zc::tx_line& t) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "NUM %" PRId32 " ID %" PRId32 " T %s PER %" PRId32 " P %" PRId64 " B %" PRId64 " D %" PRId64
                  "\n",
                  t.idx, t.flow_id, t.layer == 2 ? "L2" : "UDP", t.period, t.packets, t.bytes, t.dropped);
    return buf;
}

bool same_rx(const zc::rx_line& a, const zc::rx_line& b) {
    if (a.idx != b.idx || a.flow_id != b.flow_id || a.layer != b.layer || a.ts != b.ts ||
        a.elapsed != b.elapsed || a.frames != b.frames || a.bytes != b.bytes || a.lost != b.lost ||
        a.dup != b.dup || a.reordered != b.reordered)
        return false;
    for (int i = 0; i < zc::delay_count; ++i) {
        if (a.delays[i].present != b.delays[i].present) return false;
        if (a.delays[i].present && a.delays[i].value != b.delays[i].value) return false;
    }
    if (a.has_pctl != b.has_pctl) return false;
    for (int i = 0; a.has_pctl && i < zc::pctl_count; ++i) {
        if (a.pctl[i].present != b.pctl[i].present) return false;
        if (a.pctl[i].present && a.pctl[i].value != b.pctl[i].value) return false;
    }
    return true;
}

bool same_tx(const zc::tx_line& a, const zc::tx_line& b) {
    return a.idx == b.idx && a.flow_id == b.flow_id && a.layer == b.layer && a.period == b.period &&
           a.packets == b.packets && a.bytes == b.bytes && a.dropped == b.dropped;
}

bool same(const zc::report_line& a, const zc::report_line& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == zc::line_kind::rx_flow) return same_rx(a.rx, b.rx);
    if (a.kind == zc::line_kind::tx_flow) return same_tx(a.tx, b.tx);
    return true;
}

void check_ranges(const zc::report_line& l) {
    if (l.kind == zc::line_kind::rx_flow) {
        const zc::rx_line& r = l.rx;
        check(r.idx >= 0 && (r.layer == 2 || r.layer == 4), "analyzer line NUM or T out of range");
        check(r.ts >= 0 && r.ts <= zc::max_report_ts, "analyzer line TS out of range");
        check(r.frames >= 0 && r.bytes >= 0, "analyzer line P or B negative");
        check(r.lost >= 0 && r.lost <= UINT32_MAX && r.dup >= 0 && r.dup <= UINT32_MAX && r.reordered >= 0 &&
                  r.reordered <= UINT32_MAX,
              "analyzer line FL, DUP or REO out of range");
        for (const auto& d : r.delays)
            check(!d.present || std::isfinite(d.value), "a delay that is no number");
        for (const auto& d : r.pctl) check(r.has_pctl || !d.present, "a percentile on a line without them");
    } else if (l.kind == zc::line_kind::tx_flow) {
        const zc::tx_line& t = l.tx;
        check(t.idx >= 0 && (t.layer == 2 || t.layer == 4), "generator line NUM or T out of range");
        check(t.packets >= 0 && t.bytes >= 0 && t.dropped >= 0, "generator line counts negative");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const zc::stream_kind kind = (data[0] & 1) ? zc::stream_kind::generator : zc::stream_kind::analyzer;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    zc::report_line a{};
    const int rc = parse_exact(text, kind, &a);
    check(rc >= 0 && rc < zc::parse_status_max, "status outside the parser's codes");
    check(zc::parse_status_text(rc) != nullptr, "no text for a status");

    zc::report_line b{};
    const std::string with_end = std::string(text) + "\r\n";
    check(parse_exact(with_end, kind, &b) == rc, "a line end changed the outcome");
    if (rc != zc::parse_ok) return 0;
    check(same(a, b), "a line end changed the record");
    check_ranges(a);
    if (kind == zc::stream_kind::generator)
        check(a.kind != zc::line_kind::results_open && a.kind != zc::line_kind::rx_flow,
              "an analyzer line taken from the generator's stream");
    else
        check(a.kind != zc::line_kind::tx_flow, "a generator line taken from the analyzer's stream");

    // Written again in the stream's own form, an accepted flow line reads back the same (delays to the
    // three decimals the stream carries).
    if (a.kind == zc::line_kind::rx_flow) {
        const std::string once = format_rx(a.rx);
        zc::report_line c{};
        check(parse_exact(once, kind, &c) == zc::parse_ok, "a flow line written again is refused");
        check(format_rx(c.rx) == once, "a flow line does not read back the same");
    } else if (a.kind == zc::line_kind::tx_flow) {
        const std::string once = format_tx(a.tx);
        zc::report_line c{};
        check(parse_exact(once, kind, &c) == zc::parse_ok, "a flow line written again is refused");
        check(same(a, c), "a flow line does not read back the same");
    }
    return 0;
}
