// Fixed-size log-scale histogram of one delay series' samples in an interval: constant memory, no allocation
// and constant work per sample, percentiles within 1/64 of the true sample value. Magnitudes below 64 ns have
// a bucket each; above, every power of two is split into 32 buckets of equal width. Negative samples (one-way
// delays between clocks out of step) mirror the positive side, so the whole signed 64-bit range is covered
// and nothing is ever clipped.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zel::rx {

constexpr int kHistExact = 64;   // magnitudes 0..63 ns: one bucket per value
constexpr int kHistSubBits = 5;  // 32 buckets per power of two above
constexpr int kHistMagBuckets = kHistExact + (64 - 6) * (1 << kHistSubBits);  // up to 2^64 - 1
constexpr int kHistBuckets = 2 * kHistMagBuckets;                             // index 0 is never used

struct delay_histogram {
    std::uint32_t count;
    std::int64_t min;  // extremes of the samples counted, for clamping and the bucket walk
    std::int64_t max;
    std::array<std::uint32_t, kHistBuckets> bins;
};

// Bucket of a value; monotonic in v.
int hist_bucket(std::int64_t v);
void hist_add(delay_histogram& h, std::int64_t v);
// Empties the histogram, touching only the buckets between its extremes.
void hist_reset(delay_histogram& h);
// The nearest-rank percentile for per_mille (1..1000) of the samples, in ns: the middle of the bucket that
// holds the sample of rank ceil(count * per_mille / 1000), kept within the extremes. 0 for an empty
// histogram.
double hist_percentile(const delay_histogram& h, int per_mille);
// Several percentiles in one walk over the buckets; per_mille ascending.
void hist_percentiles(const delay_histogram& h, std::span<const int> per_mille, std::span<double> out);

}  // namespace zel::rx
