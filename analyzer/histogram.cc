// Log-scale delay histogram: bucket arithmetic, reset and the percentile walk.
#include "analyzer/histogram.h"

#include <algorithm>
#include <bit>

namespace zel::rx {
namespace {

constexpr int kSub = 1 << kHistSubBits;

int magnitude_bucket(std::uint64_t m) {
    if (m < kHistExact) return static_cast<int>(m);
    const int e = 63 - std::countl_zero(m);  // 6..63
    const int sub = static_cast<int>((m >> (e - kHistSubBits)) & (kSub - 1));
    return kHistExact + (e - 6) * kSub + sub;
}

// Middle of a magnitude bucket, as a double.
double magnitude_middle(int b) {
    if (b < kHistExact) return static_cast<double>(b);
    const int e = (b - kHistExact) / kSub + 6;
    const int sub = (b - kHistExact) % kSub;
    const double width = static_cast<double>(std::uint64_t{1} << (e - kHistSubBits));
    const double low = static_cast<double>(std::uint64_t{1} << e) + sub * width;
    return low + width / 2;
}

std::uint64_t magnitude(std::int64_t v) {
    // Negated as an unsigned value, so that the most negative sample has a magnitude too.
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

int hist_bucket(std::int64_t v) {
    const int m = magnitude_bucket(magnitude(v));
    return v < 0 ? kHistMagBuckets - m : kHistMagBuckets + m;
}

void hist_add(delay_histogram& h, std::int64_t v) {
    if (h.count == 0) {
        h.min = h.max = v;
    } else {
        h.min = std::min(h.min, v);
        h.max = std::max(h.max, v);
    }
    ++h.count;
    ++h.bins[static_cast<std::size_t>(hist_bucket(v))];
}

void hist_reset(delay_histogram& h) {
    if (h.count != 0)
        std::fill(h.bins.begin() + hist_bucket(h.min), h.bins.begin() + hist_bucket(h.max) + 1, 0u);
    h.count = 0;
    h.min = h.max = 0;
}

void hist_percentiles(const delay_histogram& h, std::span<const int> per_mille, std::span<double> out) {
    const int last = hist_bucket(h.max);
    int b = hist_bucket(h.min);
    std::uint64_t seen = h.count ? h.bins[static_cast<std::size_t>(b)] : 0;
    for (std::size_t i = 0; i < per_mille.size() && i < out.size(); ++i) {
        if (h.count == 0) {
            out[i] = 0.0;
            continue;
        }
        const int q = std::clamp(per_mille[i], 1, 1000);
        const std::uint64_t rank = std::max<std::uint64_t>(1, (std::uint64_t{h.count} * q + 999) / 1000);
        // The walk goes on from where the previous percentile stopped.
        while (seen < rank && b < last) seen += h.bins[static_cast<std::size_t>(++b)];
        const double mid = b >= kHistMagBuckets ? magnitude_middle(b - kHistMagBuckets)
                                                : -magnitude_middle(kHistMagBuckets - b);
        out[i] = std::clamp(mid, static_cast<double>(h.min), static_cast<double>(h.max));
    }
}

double hist_percentile(const delay_histogram& h, int per_mille) {
    double v = 0.0;
    hist_percentiles(h, std::span<const int>(&per_mille, 1), std::span<double>(&v, 1));
    return v;
}

}  // namespace zel::rx
