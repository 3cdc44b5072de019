// Loss in percent of the frames expected (the unique frames received plus those lost), and its text: three
// decimals, or as many more as it takes for a loss of a few frames in millions not to read as no loss at
// all, and for a loss short of every frame not to read as all of them. Shared by every display of loss.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zel {

// The frames a flow should have delivered: unique frames received plus those lost. Sums of stored counts
// stop at the 64-bit limits instead of overflowing.
constexpr int64_t expected_frames(int64_t received, int64_t dup, int64_t lost) {
    int64_t unique = 0;
    if (__builtin_sub_overflow(received, dup, &unique)) unique = dup > 0 ? INT64_MIN : INT64_MAX;
    int64_t sum = 0;
    if (__builtin_add_overflow(unique, lost, &sum)) sum = lost > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// Text of lost in percent of expected, without the percent sign; empty when nothing was expected (or the
// counts contradict each other, lost outside 0 to expected).
inline std::string loss_percent_text(int64_t lost, int64_t expected) {
    if (expected <= 0 || lost < 0 || lost > expected) return {};
    const double v = 100.0 * static_cast<double>(lost) / static_cast<double>(expected);
    constexpr int kFewest = 3;
    constexpr int kMost = 15;  // one frame in 10^17 still shows a digit
    char text[48];
    for (int decimals = kFewest;; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        if (decimals == kMost) break;
        const double shown = std::strtod(text, nullptr);
        const bool reads_none = lost > 0 && shown == 0.0;
        const bool reads_all = lost < expected && shown >= 100.0;
        if (!reads_none && !reads_all) break;
    }
    return text;
}

}  // namespace zel
