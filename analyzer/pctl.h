// Percentiles of the analyzer's delay series (ZEL_RXPCTL=1): the pool that owns one histogram per series of
// each flow in use (only the series of the flow's layer), attached to the flow slots after each reload, and
// the percentile items appended to the flow lines. Memory is taken at reload time only, never per frame.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "analyzer/histogram.h"
#include "analyzer/rx_flow.h"
#include "testframe/delay_series.h"

namespace zel::rx {

struct pctl_pool {
    std::vector<std::array<std::unique_ptr<delay_histogram>, kSeriesCount>> slots;
};

// After a reload, holding both flow locks: every slot that is on, or that a failed read left off with its
// statistics, gets the histograms of its layer's series, empty when the slot was reset by the reload; slots
// not in use give theirs back. A histogram that cannot be allocated is reported on err and its items are
// NULL. Returns 0, or 12 when memory ran out.
int pctl_attach(pctl_pool& pool, rx_flow* table, std::uint32_t slots, std::FILE* err);

// Adds a sample to a series' histogram, if the flow has one.
inline void pctl_add(rx_flow& f, int series, std::int64_t v) {
    if (f.hist[series]) hist_add(*f.hist[series], v);
}

// Empties the flow's histograms with its interval.
void pctl_reset(rx_flow& f);

// Fixes the percentiles of the interval so far in the record (pctl_ns, pctl_has); with compute_averages.
void pctl_compute(rx_flow& f);

// " %sP50 %.3lf %sP95 %.3lf %sP99 %.3lf" for each series in report order, the values in microseconds, from
// the percentiles pctl_compute fixed (no histogram is read); NULL where the series' AVGD item is NULL
// (has_values false) or it had no histogram or no sample, 0.000 for a series that does not belong to the
// flow's layer, as its other items.
void write_pctl_items(std::FILE* out, const rx_flow& f, const bool (&has_values)[kSeriesCount]);

}  // namespace zel::rx
