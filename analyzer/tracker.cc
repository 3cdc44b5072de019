// Sequence tracker of the analyzer's flows. Extended (64-bit) sequence numbers let the tracker follow one
// wrap of the 32-bit numbers per interval; a bitmap of the numbers received in the late window behind the
// highest one tells a copy from a late frame wherever it arrives, at constant work per frame.
#include "analyzer/tracker.h"

#include <algorithm>
#include <cstring>

#include "analyzer/pctl.h"
#include "analyzer/tos.h"

namespace zel::rx {

namespace {
constexpr std::uint64_t kWrap = 1ull << 32;
// Below this difference to the highest number the frame is taken as having passed 2^32 - 1.
constexpr std::int64_t kWrapBelow = -static_cast<std::int64_t>(kWrap) + 602;
constexpr std::uint32_t kWordBits = 64;
static_assert(kSeqWindowBits % kWordBits == 0 && (kSeqWindowBits & (kSeqWindowBits - 1)) == 0,
              "the window is indexed by the number's low bits");
static_assert(kSeqWindowBits > static_cast<std::uint32_t>(kLateWindow),
              "the window holds every number a late frame or a copy can have");

bool window_has(const seq_window& w, std::uint32_t s) {
    const std::uint32_t i = s & (kSeqWindowBits - 1);
    return (w.bits[i / kWordBits] >> (i % kWordBits)) & 1u;
}

void window_set(seq_window& w, std::uint32_t s) {
    const std::uint32_t i = s & (kSeqWindowBits - 1);
    w.bits[i / kWordBits] |= std::uint64_t{1} << (i % kWordBits);
}

void window_clear(seq_window& w) {
    std::memset(w.bits, 0, sizeof w.bits);
    w.valid = 0;
}

// Moves the top of the window to the new highest number: the numbers that come into the window have not
// been received. A move backwards (the numbering started again) or of the window's whole size clears it.
void window_advance(seq_window& w, std::uint32_t top) {
    const std::uint32_t delta = top - w.top;
    if (delta == 0 && w.valid) return;
    if (delta == 1 && w.valid) {
        // The common case, a frame after the one before: its bit comes in and is set by the caller.
        w.top = top;
        return;
    }
    if (!w.valid || delta >= kSeqWindowBits) {
        std::memset(w.bits, 0, sizeof w.bits);
    } else {
        for (std::uint32_t n = w.top + 1; n != top + 1; ++n) {
            const std::uint32_t i = n & (kSeqWindowBits - 1);
            if (i % kWordBits == 0 && top - n >= kWordBits - 1) {
                w.bits[i / kWordBits] = 0;  // a whole word comes in at once
                n += kWordBits - 1;
            } else {
                w.bits[i / kWordBits] &= ~(std::uint64_t{1} << (i % kWordBits));
            }
        }
    }
    w.top = top;
    w.valid = 1;
}

void count_frame(rx_flow& f, std::uint16_t bytes) {
    ++f.frames;
    f.bytes += bytes;
}
}  // namespace

void seq_update(rx_flow& f, std::uint32_t seq, std::uint16_t bytes) {
    seq_window& w = f.window;
    if (w.valid) {
        const std::uint32_t back = w.top - seq;  // how far below the highest number, modulo 2^32
        if (back <= static_cast<std::uint32_t>(kLateWindow)) {
            if (window_has(w, seq)) {
                // A copy: counted as a frame and a duplicate, and changes nothing else.
                ++f.duplicates;
                count_frame(f, bytes);
                return;
            }
            // Below the interval's range (or before any frame of the interval entered it): a late frame,
            // whose number an earlier interval counted or not. It is reordered, never lost a second time.
            if (f.in_range == 0 || back > f.seq_high - f.seq_low) {
                ++f.reordered;
                window_set(w, seq);
                count_frame(f, bytes);
                return;
            }
        }
    }
    const std::uint64_t s = seq;
    if (f.in_range == 0) {
        f.seq_high = s;
        f.seq_low = f.baseline_valid ? std::min(f.seq_low, s) : s;
    } else {
        const auto d = static_cast<std::int64_t>(s - f.seq_high);
        if (d >= -kLateWindow) {
            f.seq_high = std::max(f.seq_high, s);
            f.seq_low = std::min(f.seq_low, s);
            if (s < f.seq_last) ++f.reordered;
        } else if (d < kWrapBelow) {
            f.wrapped = 1;
            const std::uint64_t ext = s + kWrap;
            f.seq_high = std::max(f.seq_high, ext);
            f.seq_low = std::min(f.seq_low, ext);
        } else {
            // The sender started its numbering again: what this interval counted no longer means anything,
            // nor do the numbers received before.
            interval_reset(f);
            window_clear(w);
            f.seq_high = s;
            f.seq_low = s;
        }
    }
    window_advance(w, static_cast<std::uint32_t>(f.seq_high));
    window_set(w, seq);
    ++f.in_range;
    f.seq_last = s;
    count_frame(f, bytes);
}

void compute_lost(rx_flow& f) {
    if (f.frames == 0) return;
    // Only the frames that entered the range count against it: copies and late frames lie outside.
    const std::uint64_t expected = f.in_range != 0 ? f.seq_high + 1 - f.seq_low : 0;
    const std::uint32_t unique = f.in_range;
    f.lost = expected >= unique ? static_cast<std::uint32_t>(expected - unique) : 0;
}

void interval_reset(rx_flow& f) {
    if (f.frames != 0) {
        // The next interval expects the number after the highest one, so a gap right after it counts there.
        // After a wrap the highest number is an extended one (2^32 and above, never 2^33), and an interval
        // of only copies and late frames keeps the one of the interval before: its 32-bit value is where the
        // numbering goes on either way.
        f.seq_low = (f.seq_high & (kWrap - 1)) + 1;
        f.baseline_valid = 1;
    } else {
        f.baseline_valid = 0;
        f.seq_low = 0;
    }
    f.wrapped = 0;
    f.seq_last = 0;
    f.delay_count = 0;
    f.frames = 0;
    f.in_range = 0;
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
    tos_reset(f);
}

void flow_reset(rx_flow& f, std::uint32_t start_time) {
    std::memset(&f, 0, sizeof f);
    f.start_time = start_time;
    f.conf.period = kDefaultPeriod;
}

}  // namespace zel::rx
