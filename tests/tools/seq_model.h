// A reference model of the analyzer's counting rules for one flow, kept apart from the analyzer's own
// tracker and written for plainness instead of speed: it remembers every received number in a set, where
// the tracker keeps a bitmap. Each frame is exactly one of: a copy (its number already received, at most 600
// below the highest), a late frame (below the interval's range and not a copy: reordered, outside the range),
// or a frame of the range (a new highest number, a number within the range, a wrap of the 32-bit numbers, or
// a restart of the numbering 601 or more below the highest). Loss is the range's size minus its distinct
// numbers. The tracker's unit test and the truth tool of the network test both use it.
#pragma once

#include <cstdint>
#include <iterator>
#include <set>

namespace zel::test {

struct interval_counts {
    std::uint32_t frames, lost, dup, reo;
};

class seq_model {
  public:
    void frame(std::uint32_t s) {
        ++frames_;
        if (have_top_) {
            const std::uint32_t back = top_ - s;
            if (back <= kLate && seen_.count(s)) {
                ++dup_;
                return;
            }
            // Where the number lies against the range: its extended value is the highest one minus back.
            const bool below_range =
                ranged_ == 0 || static_cast<std::int64_t>(high_) - back < static_cast<std::int64_t>(low_);
            if (back >= 1 && back <= kLate && below_range) {
                ++reo_;
                seen_.insert(s);
                return;
            }
        }
        const std::uint64_t x = s;
        if (ranged_ == 0) {
            high_ = x;
            low_ = baseline_ && low_ < x ? low_ : x;
        } else {
            const std::int64_t d = static_cast<std::int64_t>(x) - static_cast<std::int64_t>(high_);
            if (d >= -static_cast<std::int64_t>(kLate)) {
                if (x > high_) high_ = x;
                if (x < low_) low_ = x;
                if (x < last_) ++reo_;
            } else if (d < -(std::int64_t{1} << 32) + 602) {
                const std::uint64_t e = x + (std::uint64_t{1} << 32);
                if (e > high_) high_ = e;
                if (e < low_) low_ = e;
            } else {
                close();
                frames_ = 1;
                seen_.clear();
                have_top_ = false;
                high_ = low_ = x;
            }
        }
        move_top(static_cast<std::uint32_t>(high_));
        seen_.insert(s);
        ++ranged_;
        last_ = x;
    }

    // The counts of the interval so far, as a report line shows them.
    interval_counts counts() const {
        std::uint32_t lost = 0;
        if (ranged_ != 0) {
            const std::uint64_t expected = high_ + 1 - low_;
            lost = expected >= ranged_ ? static_cast<std::uint32_t>(expected - ranged_) : 0;
        }
        return {frames_, frames_ != 0 ? lost : 0, dup_, reo_};
    }

    // Closes the interval (a RESULTS line).
    interval_counts close() {
        const interval_counts c = counts();
        if (frames_ != 0) {
            low_ = (high_ & 0xffffffffu) + 1;
            baseline_ = true;
        } else {
            baseline_ = false;
            low_ = 0;
        }
        last_ = 0;
        frames_ = ranged_ = dup_ = reo_ = 0;
        return c;
    }

  private:
    static constexpr std::uint32_t kLate = 600;

    void move_top(std::uint32_t t) {
        // A top that goes back (or does not move forward) by the modular distance forgets the old numbers.
        const std::uint32_t ahead = t - top_;
        if (!have_top_ || ahead >= (1u << 31)) seen_.clear();
        top_ = t;
        have_top_ = true;
        for (auto it = seen_.begin(); it != seen_.end();)
            it = top_ - *it > 1023 ? seen_.erase(it) : std::next(it);
    }

    std::set<std::uint32_t> seen_;
    std::uint32_t top_ = 0;
    bool have_top_ = false;
    std::uint64_t high_ = 0, low_ = 0, last_ = 0;
    bool baseline_ = false;
    std::uint32_t frames_ = 0, ranged_ = 0, dup_ = 0, reo_ = 0;
};

}  // namespace zel::test
