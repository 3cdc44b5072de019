// The four delay series, each defined once: its items in the report streams (ZELAVGD, OWNEP99, ...), its
// columns in the statistics databases (zel_avg_delay, ow_near_p99_delay, ...), its metric label, and the
// layer whose flows measure it. Every program that writes, stores, reads or shows a series takes it from
// here, so that all of them agree on which series a flow has.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "testframe/layer_state.h"

namespace zel::tf {

// The series in stream and database order; also the index of a flow's series wherever one is kept.
enum series_index : int { kSeriesZel, kSeriesOwne, kSeriesOwfe, kSeriesTw, kSeriesCount };

struct delay_series {
    std::string_view stream;  // prefix of the stream items: "ZEL" as in ZELAVGD, ZELP50
    std::string_view column;  // stem of the database columns: "zel" as in zel_avg_delay
    std::string_view label;   // the metrics' series label
    layer measured_on;        // the layer whose flows measure the series
    bool reflected_only;      // has values only when the flow's latest sample came back from a reflector
};

constexpr std::array<delay_series, kSeriesCount> kDelaySeries = {{
    {"ZEL", "zel", "zel", layer::l2, false},
    {"OWNE", "ow_near", "owne", layer::udp, false},
    {"OWFE", "ow_far", "owfe", layer::udp, true},
    {"TW", "tw", "tw", layer::udp, true},
}};

// The delay items of a series in stream order, and the database column of each after the stem.
constexpr int kDelayItems = 4;
constexpr std::array<std::string_view, kDelayItems> kDelayItemNames = {"AVGD", "MAXD", "MIND", "J"};
constexpr std::array<std::string_view, kDelayItems> kDelayItemColumns = {"_avg_delay", "_max_delay",
                                                                         "_min_delay", "_jitter"};
enum delay_item : int { kItemAvg, kItemMax, kItemMin, kItemJitter };

// The percentile items of a series (when the analyzer writes them), their columns, and their ranks in per
// mille.
constexpr int kPctlItems = 3;
constexpr std::array<std::string_view, kPctlItems> kPctlItemNames = {"P50", "P95", "P99"};
constexpr std::array<std::string_view, kPctlItems> kPctlItemColumns = {"_p50_delay", "_p95_delay",
                                                                       "_p99_delay"};
constexpr std::array<int, kPctlItems> kPctlPerMille = {500, 950, 990};

// Whether flows of the layer measure the series.
constexpr bool measures(layer l, int series) {
    return series >= 0 && series < kSeriesCount && kDelaySeries[series].measured_on == l;
}

// The same from a flow record's (or frame description's) layer field. A layer neither L2 nor UDP measures
// no series: whatever its lines carry there is no measurement.
constexpr bool record_measures(long long field, int series) {
    return (is_l2(field) && measures(layer::l2, series)) || (is_udp(field) && measures(layer::udp, series));
}

// The same from a database's layer column (2 L2, 4 UDP); any other value measures no series.
constexpr bool db_measures(long long column, int series) {
    return (column == db_layer(layer::l2) && measures(layer::l2, series)) ||
           (column == db_layer(layer::udp) && measures(layer::udp, series));
}

// A database column of a series: the stem and the item's ending, as in "ow_near_p99_delay".
inline std::string series_column(int series, std::string_view ending) {
    return std::string(kDelaySeries[series].column) + std::string(ending);
}

static_assert(measures(layer::l2, kSeriesZel) && !measures(layer::udp, kSeriesZel));
static_assert(measures(layer::udp, kSeriesOwne) && measures(layer::udp, kSeriesOwfe) &&
              measures(layer::udp, kSeriesTw) && !measures(layer::l2, kSeriesTw));
static_assert(!record_measures(7, kSeriesZel) && !record_measures(7, kSeriesOwne) &&
              !db_measures(0, kSeriesZel));

}  // namespace zel::tf
