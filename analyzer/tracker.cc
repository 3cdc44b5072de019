// Sequence tracker of the analyzer's flows. Extended (64-bit) sequence numbers let the tracker follow one
// wrap of the 32-bit numbers per interval without keeping any record of individual frames.
#include "analyzer/tracker.h"

#include <algorithm>
#include <cstring>

#include "analyzer/pctl.h"

namespace rx {

namespace {
constexpr std::uint64_t kWrap = 1ull << 32;
// Below this difference to the highest number the frame is taken as having passed 2^32 - 1.
constexpr std::int64_t kWrapBelow = -static_cast<std::int64_t>(kWrap) + 602;
}  // namespace

void seq_update(rx_flow& f, std::uint32_t seq, std::uint16_t bytes) {
    const std::uint64_t s = seq;
    if (f.frames == 0) {
        f.seq_high = s;
        f.seq_low = f.baseline_valid ? std::min(f.seq_low, s) : s;
    } else {
        const bool dup = f.seq_last == s;
        if (dup) ++f.duplicates;
        const auto d = static_cast<std::int64_t>(s - f.seq_high);
        if (d >= -kLateWindow) {
            f.seq_high = std::max(f.seq_high, s);
            f.seq_low = std::min(f.seq_low, s);
            if (!dup && s < f.seq_last) ++f.reordered;
        } else if (d < kWrapBelow) {
            f.wrapped = 1;
            const std::uint64_t ext = s + kWrap;
            f.seq_high = std::max(f.seq_high, ext);
            f.seq_low = std::min(f.seq_low, ext);
        } else {
            // The sender started its numbering again: what this interval counted no longer means anything.
            interval_reset(f);
            f.seq_high = s;
            f.seq_low = s;
        }
    }
    ++f.frames;
    f.seq_last = s;
    f.bytes += bytes;
}

void compute_lost(rx_flow& f) {
    if (f.frames == 0) return;
    const std::uint64_t expected = f.seq_high + 1 - f.seq_low;
    const std::uint32_t unique = f.frames - f.duplicates;
    f.lost = expected >= unique ? static_cast<std::uint32_t>(expected - unique) : 0;
}

void interval_reset(rx_flow& f) {
    if (f.frames != 0) {
        // The next interval expects the number after the highest one, so a gap right after it counts there.
        f.seq_low = f.seq_high + 1;
        if (f.wrapped) {
            f.seq_low -= kWrap;
            f.wrapped = 0;
        }
        f.baseline_valid = 1;
    } else {
        f.wrapped = 0;
        f.baseline_valid = 0;
        f.seq_low = 0;
    }
    f.seq_last = 0;
    f.delay_count = 0;
    f.frames = 0;
    f.bytes = 0;
    f.duplicates = 0;
    f.reordered = 0;
    f.lost = 0;
    f.zel = {};
    f.owne = {};
    f.owfe = {};
    f.tw = {};
    f.zel_jitter = f.owne_jitter = f.owfe_jitter = f.tw_jitter = 0;
    pctl_reset(f);
}

void flow_reset(rx_flow& f, std::uint32_t start_time) {
    std::memset(&f, 0, sizeof f);
    f.start_time = start_time;
    f.conf.period = kDefaultPeriod;
}

}  // namespace rx
