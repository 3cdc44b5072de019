// Percentile pool and items of the analyzer.
#include "analyzer/pctl.h"

#include <new>
#include <string_view>

namespace zel::rx {

int pctl_attach(pctl_pool& pool, rx_flow* table, std::uint32_t slots, std::FILE* err) {
    if (pool.slots.size() < slots) pool.slots.resize(slots);
    int rc = 0;
    for (std::uint32_t i = 0; i < slots; ++i) {
        rx_flow& f = table[i];
        auto& owned = pool.slots[i];
        // A slot that a failed read left off keeps its statistics (its start time), and so its histograms.
        const bool in_use = zel::tf::is_on(f.conf.state) || f.start_time != 0;
        for (int s = 0; s < kSeriesCount; ++s) {
            if (!in_use || !tf::record_measures(f.conf.layer, s)) {
                owned[s].reset();
                f.hist[s] = nullptr;
                continue;
            }
            if (!owned[s]) {
                owned[s].reset(new (std::nothrow) delay_histogram());
                if (!owned[s]) {
                    const std::string_view name = tf::kDelaySeries[s].stream;
                    std::fprintf(err, "No memory for the %.*s percentiles of flow %u\n",
                                 static_cast<int>(name.size()), name.data(), i);
                    rc = 12;
                    f.hist[s] = nullptr;
                    continue;
                }
            }
            // A slot that the reload reset lost its pointer with its statistics: its histogram starts empty.
            if (f.hist[s] != owned[s].get()) {
                hist_reset(*owned[s]);
                f.hist[s] = owned[s].get();
            }
        }
    }
    return rc;
}

void pctl_reset(rx_flow& f) {
    for (int s = 0; s < kSeriesCount; ++s) {
        if (f.hist[s]) hist_reset(*f.hist[s]);
        f.pctl_has[s] = false;
    }
}

void pctl_compute(rx_flow& f) {
    for (int s = 0; s < kSeriesCount; ++s) {
        const delay_histogram* h = f.hist[s];
        f.pctl_has[s] = h && h->count > 0;
        if (f.pctl_has[s]) hist_percentiles(*h, tf::kPctlPerMille, f.pctl_ns[s]);
    }
}

void write_pctl_items(std::FILE* out, const rx_flow& f, const bool (&has_values)[kSeriesCount]) {
    for (int s = 0; s < kSeriesCount; ++s) {
        const bool own = tf::record_measures(f.conf.layer, s);
        const bool measured = has_values[s] && own && f.pctl_has[s];
        const std::string_view prefix = tf::kDelaySeries[s].stream;
        for (int q = 0; q < tf::kPctlItems; ++q) {
            const std::string_view item = tf::kPctlItemNames[q];
            std::fprintf(out, " %.*s%.*s", static_cast<int>(prefix.size()), prefix.data(),
                         static_cast<int>(item.size()), item.data());
            if (has_values[s] && (measured || !own))
                std::fprintf(out, " %.3lf", measured ? f.pctl_ns[s][q] / 1000.0 : 0.0);
            else
                std::fputs(" NULL", out);
        }
    }
}

}  // namespace zel::rx
