// Report line parser: splits a line into blank-separated fields and checks them against the fixed field
// layouts of the analyzer's and the generator's flow lines. Every field name must stand at its place and
// every value must be a whole number of its field's form, so that a garbled line is refused as a whole rather
// than stored half right.
#include "collector/report_line.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "testframe/layer_state.h"

namespace zel::collect {
namespace {

constexpr int max_fields = 96;
using field_list = std::array<std::string_view, max_fields>;

// Splits on runs of blanks, tabs and line-end characters. Returns the field count, or -1 when there are more
// fields than any known line has.
int split_fields(std::string_view text, field_list& fields) {
    int n = 0;
    size_t i = 0;
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i == text.size()) break;
        size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        if (n == max_fields) return -1;
        fields[n++] = text.substr(start, i - start);
    }
    return n;
}

struct int_field {
    std::string_view key;
    int64_t min;
    int64_t max;
};

constexpr int64_t i32_max = std::numeric_limits<int32_t>::max();
constexpr int64_t i32_min = std::numeric_limits<int32_t>::min();
constexpr int64_t u32_max = std::numeric_limits<uint32_t>::max();
constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t i64_min = std::numeric_limits<int64_t>::min();

// Strict decimal integer: optional minus, digits, nothing else.
int read_int(std::string_view text, int64_t min, int64_t max, int64_t* out) {
    if (text.empty() || text[0] == '+') return parse_number;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (ec == std::errc::result_out_of_range) return parse_range;
    if (ec != std::errc() || end != text.data() + text.size()) return parse_number;
    if (v < min || v > max) return parse_range;
    *out = v;
    return parse_ok;
}

int read_pair(const field_list& f, int at, const int_field& spec, int64_t* out) {
    if (f[at] != spec.key) return parse_key;
    return read_int(f[at + 1], spec.min, spec.max, out);
}

// A delay value as "%.3lf" prints it, or NULL. A value that is not a number carries no measurement and is
// kept as a missing one; the displays show both the same way.
int read_delay(std::string_view text, opt_real* out) {
    if (text == "NULL") {
        *out = {false, 0.0};
        return parse_ok;
    }
    if (text.empty() || text[0] == '+') return parse_number;
    double v = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) return parse_range;
    if (ec != std::errc() || end != text.data() + text.size()) return parse_number;
    if (std::isnan(v)) {
        *out = {false, 0.0};
        return parse_ok;
    }
    *out = {true, v};
    return parse_ok;
}

int read_layer(const field_list& f, int at, int* layer) {
    if (f[at] != "T") return parse_key;
    zel::tf::layer l = zel::tf::layer::l2;
    if (!zel::tf::layer_of_stream(f[at + 1], &l)) return parse_layer;
    *layer = zel::tf::db_layer(l);
    return parse_ok;
}

// Analyzer flow line: NUM ID T TS ELA P B, sixteen delay items, FL DUP REO, and optionally the twelve
// percentile items after them, then optionally the three type-of-service items. The four field counts differ,
// so the count alone tells which items a line has.
constexpr int rx_fields = 2 * (7 + delay_count + 3);
constexpr int rx_pctl_fields = rx_fields + 2 * pctl_count;
constexpr int rx_tos_fields = rx_fields + 2 * tos_count;
constexpr int rx_pctl_tos_fields = rx_pctl_fields + 2 * tos_count;
static_assert(rx_pctl_tos_fields <= max_fields && rx_tos_fields != rx_pctl_fields);

bool is_item_key(std::string_view key, std::string_view prefix, std::string_view suffix) {
    return key.size() == prefix.size() + suffix.size() && key.starts_with(prefix) && key.ends_with(suffix);
}

// TOSDIFF n TOSLAST d|NULL CE n.
int parse_tos(const field_list& f, int at, rx_line* out) {
    int rc = 0;
    int64_t v = 0;
    if ((rc = read_pair(f, at, {"TOSDIFF", 0, u32_max}, &v))) return rc;
    out->dscp_mismatch = static_cast<uint32_t>(v);
    if (f[at + 2] != "TOSLAST") return parse_key;
    if (f[at + 3] == "NULL") {
        out->dscp_last = -1;
    } else {
        if ((rc = read_int(f[at + 3], 0, 63, &v))) return rc;
        out->dscp_last = static_cast<int16_t>(v);
    }
    if ((rc = read_pair(f, at + 4, {"CE", 0, u32_max}, &v))) return rc;
    out->ecn_ce = static_cast<uint32_t>(v);
    return parse_ok;
}

int parse_rx(const field_list& f, bool pctl, bool tos, rx_line* out) {
    int64_t v = 0;
    int rc = 0;
    if ((rc = read_pair(f, 0, {"NUM", 0, i32_max}, &v))) return rc;
    out->idx = static_cast<int32_t>(v);
    if ((rc = read_pair(f, 2, {"ID", 0, u32_max}, &v))) return rc;
    out->flow_id = static_cast<uint32_t>(v);
    if ((rc = read_layer(f, 4, &out->layer))) return rc;
    if ((rc = read_pair(f, 6, {"TS", 0, max_report_ts}, &out->ts))) return rc;
    if ((rc = read_pair(f, 8, {"ELA", i64_min, i64_max}, &out->elapsed))) return rc;
    if ((rc = read_pair(f, 10, {"P", 0, i64_max}, &out->frames))) return rc;
    if ((rc = read_pair(f, 12, {"B", 0, i64_max}, &out->bytes))) return rc;
    int at = 14;
    for (int g = 0; g < delay_groups; ++g) {
        for (int i = 0; i < delay_items; ++i, at += 2) {
            if (!is_item_key(f[at], zel::tf::kDelaySeries[g].stream, zel::tf::kDelayItemNames[i]))
                return parse_key;
            if ((rc = read_delay(f[at + 1], &out->delays[g * delay_items + i]))) return rc;
        }
    }
    if ((rc = read_pair(f, at, {"FL", 0, u32_max}, &out->lost))) return rc;
    if ((rc = read_pair(f, at + 2, {"DUP", 0, u32_max}, &out->dup))) return rc;
    if ((rc = read_pair(f, at + 4, {"REO", 0, u32_max}, &out->reordered))) return rc;
    at += 6;
    out->has_pctl = pctl;
    out->pctl = {};
    out->has_tos = tos;
    out->dscp_mismatch = 0;
    out->dscp_last = -1;
    out->ecn_ce = 0;
    for (int g = 0; pctl && g < delay_groups; ++g) {
        for (int i = 0; i < pctl_items; ++i, at += 2) {
            if (!is_item_key(f[at], zel::tf::kDelaySeries[g].stream, zel::tf::kPctlItemNames[i]))
                return parse_key;
            if ((rc = read_delay(f[at + 1], &out->pctl[g * pctl_items + i]))) return rc;
        }
    }
    return tos ? parse_tos(f, at, out) : parse_ok;
}

// Generator flow line: NUM ID T PER P B D.
constexpr int tx_fields = 14;

int parse_tx(const field_list& f, tx_line* out) {
    int64_t v = 0;
    int rc = 0;
    if ((rc = read_pair(f, 0, {"NUM", 0, i32_max}, &v))) return rc;
    out->idx = static_cast<int32_t>(v);
    if ((rc = read_pair(f, 2, {"ID", i32_min, i32_max}, &v))) return rc;
    out->flow_id = static_cast<int32_t>(v);
    if ((rc = read_layer(f, 4, &out->layer))) return rc;
    if ((rc = read_pair(f, 6, {"PER", i32_min, i32_max}, &v))) return rc;
    out->period = static_cast<int32_t>(v);
    if ((rc = read_pair(f, 8, {"P", 0, i64_max}, &out->packets))) return rc;
    if ((rc = read_pair(f, 10, {"B", 0, i64_max}, &out->bytes))) return rc;
    if ((rc = read_pair(f, 12, {"D", 0, i64_max}, &out->dropped))) return rc;
    return parse_ok;
}

}  // namespace

int parse_report_line(std::string_view text, stream_kind kind, report_line* out) {
    field_list f{};
    int n = split_fields(text, f);
    if (n < 0) return parse_too_long;
    if (n == 0) return parse_empty;
    if (n == 2 && f[1] == "{") {
        if (f[0] == "STATUS") {
            out->kind = line_kind::status_open;
            return parse_ok;
        }
        if (f[0] == "RESULTS" && kind == stream_kind::analyzer) {
            out->kind = line_kind::results_open;
            return parse_ok;
        }
        return parse_unknown;
    }
    if (n == 1 && f[0] == "}") {
        out->kind = line_kind::block_close;
        return parse_ok;
    }
    if (f[0] != "NUM") return parse_unknown;
    if (kind == stream_kind::analyzer) {
        if (n != rx_fields && n != rx_pctl_fields && n != rx_tos_fields && n != rx_pctl_tos_fields)
            return parse_field_count;
        out->kind = line_kind::rx_flow;
        return parse_rx(f, n == rx_pctl_fields || n == rx_pctl_tos_fields,
                        n == rx_tos_fields || n == rx_pctl_tos_fields, &out->rx);
    }
    if (n != tx_fields) return parse_field_count;
    out->kind = line_kind::tx_flow;
    return parse_tx(f, &out->tx);
}

const char* parse_status_text(int status) {
    static constexpr std::array<const char*, parse_status_max> texts = {
        "no error",
        "empty line",
        "too many fields",
        "not a block line nor a flow line",
        "wrong number of fields for a flow line",
        "unexpected field name",
        "malformed number",
        "number out of range",
        "flow type is neither L2 nor UDP",
    };
    if (status < 0 || status >= parse_status_max) return "unknown error";
    return texts[status];
}

}  // namespace zel::collect
