// Delay series updates of the analyzer's flows.
#include "analyzer/series.h"

#include <algorithm>

#include "analyzer/pctl.h"
#include "testframe/layout.h"

namespace zel::rx {

std::int64_t l2_delay_ns(std::uint32_t tx_counter, std::uint32_t rx_counter) {
    constexpr std::int64_t kHalf = 1ll << 31;
    std::int64_t d = static_cast<std::int64_t>(rx_counter) - static_cast<std::int64_t>(tx_counter);
    if (d < -kHalf)
        d += 2 * kHalf;
    else if (d > kHalf)
        d -= 2 * kHalf;
    return d * 8;
}

namespace {
// Samples come from timestamps that the frames carry, so any two values may be far apart: sums and
// differences wrap as 64-bit two's-complement values instead of overflowing.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
}  // namespace

void stats_update(delay_stats& s, std::int64_t v, bool first) {
    s.sum = wrap_add(s.sum, v);
    if (first) {
        s.max = s.min = v;
    } else {
        s.max = std::max(s.max, v);
        s.min = std::min(s.min, v);
        const std::int64_t diff = wrap_sub(v, s.last);
        // Negated as a double, so that the most negative difference has a magnitude too.
        const double mag = diff < 0 ? -static_cast<double>(diff) : static_cast<double>(diff);
        s.jitter = s.jitter + (mag - s.jitter) * 0.0625;
    }
    s.last = v;
}

namespace {
constexpr std::uint32_t be32(const std::array<std::uint8_t, 4>& b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}
static_assert(be32(zel::tf::kL2TxPlaceholder) == kL2TxUnstamped &&
              be32(zel::tf::kL2RxPlaceholder) == kL2RxUnstamped);
}  // namespace

bool l2_stamped(const l2_trailer& t) {
    return t.tx_counter != kL2TxUnstamped || t.rx_counter != kL2RxUnstamped;
}

void add_l2_delay(rx_flow& f, const l2_trailer& t) {
    // Counters that both still hold the generator's placeholders were never written by an interface: the
    // frame counts, but their difference is no delay.
    if (!l2_stamped(t)) return;
    const std::int64_t delay = l2_delay_ns(t.tx_counter, t.rx_counter);
    const bool first = f.delay_count == 0;
    ++f.delay_count;
    stats_update(f.series[kSeriesZel], delay, first);
    pctl_add(f, kSeriesZel, delay);
}

void add_delay_sample(rx_flow& f, const delay_sample& s) {
    const bool first = f.delay_count == 0;
    ++f.delay_count;
    f.reflected = s.reflected;
    stats_update(f.series[kSeriesOwne], s.near_end, first);
    pctl_add(f, kSeriesOwne, s.near_end);
    if (s.reflected) {
        stats_update(f.series[kSeriesTw], s.two_way, first);
        stats_update(f.series[kSeriesOwfe], s.far_end, first);
        pctl_add(f, kSeriesTw, s.two_way);
        pctl_add(f, kSeriesOwfe, s.far_end);
    }
}

void compute_averages(rx_flow& f) {
    // The percentiles are fixed with the averages, so that a copy of the record carries both to its line.
    pctl_compute(f);
    if (f.delay_count == 0) return;
    const double n = static_cast<double>(f.delay_count);
    for (int s = 0; s < kSeriesCount; ++s)
        if (tf::record_measures(f.conf.layer, s)) f.series[s].avg = static_cast<double>(f.series[s].sum) / n;
}

void series_reset(rx_flow& f) {
    f.delay_count = 0;
    for (delay_stats& s : f.series) s = {};
    pctl_reset(f);
}

}  // namespace zel::rx
