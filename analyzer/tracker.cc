// Sequence tracker of the analyzer's flows. Extended (64-bit) sequence numbers let the tracker follow one
// wrap of the 32-bit numbers per interval; a bitmap of the numbers received in the late window behind the
// highest one tells a copy from a late frame wherever it arrives, at constant work per frame.
#include "analyzer/tracker.h"

#include <algorithm>
#include <cstring>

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
    w.valid = false;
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
    w.valid = true;
}

void count_frame(seq_tracker& t, std::uint16_t bytes) {
    ++t.frames;
    t.bytes += bytes;
}
}  // namespace

seq_event seq_update(seq_tracker& t, std::uint32_t seq, std::uint16_t bytes) {
    seq_window& w = t.window;
    if (w.valid) {
        const std::uint32_t back = w.top - seq;  // how far below the highest number, modulo 2^32
        if (back <= static_cast<std::uint32_t>(kLateWindow)) {
            if (window_has(w, seq)) {
                // A copy: counted as a frame and a duplicate, and changes nothing else.
                ++t.duplicates;
                count_frame(t, bytes);
                return seq_event::counted;
            }
            // Below the interval's range (or before any frame of the interval entered it): a late frame,
            // whose number an earlier interval counted or not. It is reordered, never lost a second time.
            if (t.in_range == 0 || back > t.seq_high - t.seq_low) {
                ++t.reordered;
                window_set(w, seq);
                count_frame(t, bytes);
                return seq_event::counted;
            }
        }
    }
    const std::uint64_t s = seq;
    seq_event event = seq_event::counted;
    if (t.in_range == 0) {
        t.seq_high = s;
        t.seq_low = t.baseline_valid ? std::min(t.seq_low, s) : s;
    } else {
        const auto d = static_cast<std::int64_t>(s - t.seq_high);
        if (d >= -kLateWindow) {
            t.seq_high = std::max(t.seq_high, s);
            t.seq_low = std::min(t.seq_low, s);
            if (s < t.seq_last) ++t.reordered;
        } else if (d < kWrapBelow) {
            t.wrapped = true;
            const std::uint64_t ext = s + kWrap;
            t.seq_high = std::max(t.seq_high, ext);
            t.seq_low = std::min(t.seq_low, ext);
        } else {
            // The sender started its numbering again: what this interval counted no longer means anything,
            // nor do the numbers received before.
            seq_interval_reset(t);
            window_clear(w);
            event = seq_event::restarted;
            t.seq_high = s;
            t.seq_low = s;
        }
    }
    window_advance(w, static_cast<std::uint32_t>(t.seq_high));
    window_set(w, seq);
    ++t.in_range;
    t.seq_last = s;
    count_frame(t, bytes);
    return event;
}

void compute_lost(seq_tracker& t) {
    if (t.frames == 0) return;
    // Only the frames that entered the range count against it: copies and late frames lie outside.
    const std::uint64_t expected = t.in_range != 0 ? t.seq_high + 1 - t.seq_low : 0;
    const std::uint32_t unique = t.in_range;
    t.lost = expected >= unique ? static_cast<std::uint32_t>(expected - unique) : 0;
}

void seq_interval_reset(seq_tracker& t) {
    if (t.frames != 0) {
        // The next interval expects the number after the highest one, so a gap right after it counts there.
        // After a wrap the highest number is an extended one (2^32 and above, never 2^33), and an interval
        // of only copies and late frames keeps the one of the interval before: its 32-bit value is where the
        // numbering goes on either way.
        t.seq_low = (t.seq_high & (kWrap - 1)) + 1;
        t.baseline_valid = true;
    } else {
        t.baseline_valid = false;
        t.seq_low = 0;
    }
    t.wrapped = false;
    t.seq_last = 0;
    t.frames = 0;
    t.in_range = 0;
    t.bytes = 0;
    t.duplicates = 0;
    t.reordered = 0;
    t.lost = 0;
}

}  // namespace zel::rx
