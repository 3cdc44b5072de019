// Nearest-rank percentiles over the sorted delays: exact, and one of the measured delays.
#include "sat/delay.h"

#include <algorithm>
#include <cmath>

namespace zel::sat {

namespace {

std::int64_t nearest_rank(const std::vector<std::int64_t>& sorted, double pct) {
    const double n = static_cast<double>(sorted.size());
    auto rank = static_cast<std::size_t>(std::ceil(pct / 100.0 * n - 1e-9));
    if (rank < 1) rank = 1;
    if (rank > sorted.size()) rank = sorted.size();
    return sorted[rank - 1];
}

}  // namespace

delay_summary summarize_delays(std::vector<std::int64_t>& delays) {
    delay_summary d;
    if (delays.empty()) return d;
    std::sort(delays.begin(), delays.end());
    d.count = delays.size();
    d.min_ns = delays.front();
    d.max_ns = delays.back();
    long double sum = 0;
    for (const std::int64_t v : delays) sum += v;
    d.avg_ns = static_cast<double>(sum / static_cast<long double>(delays.size()));
    d.p99_ns = nearest_rank(delays, 99.0);
    d.p999_ns = nearest_rank(delays, 99.9);
    d.fdv_ns = d.p999_ns - d.min_ns;
    return d;
}

}  // namespace zel::sat
