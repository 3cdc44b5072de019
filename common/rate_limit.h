// How often one message that outside traffic can trigger is written: the first of a burst as it is, the
// rest only counted, and at most one line per period for the message, saying how many were left out since
// the line before. The caller passes the time in (nanoseconds of a monotonic clock), so the limiter is a
// plain record that a test drives without a clock. Every occurrence is either written or counted in exactly
// one suppression line, so a reader of the log can add up what happened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>

namespace zel {

constexpr std::int64_t kRateLimitPeriodNs = 1'000'000'000;

struct rate_limit {
    std::int64_t period_ns = kRateLimitPeriodNs;
    bool open = false;             // a line of this message was written less than a period before window_end
    std::int64_t window_end = 0;   // from here on the next line may be written
    std::uint64_t suppressed = 0;  // occurrences since the last line, not yet reported
};

// The count a suppression line must report at now, or 0 when none is due. A due line opens a new period; a
// period that ended with nothing left out closes, so that the next occurrence is written again as it is.
constexpr std::uint64_t rate_limit_due(rate_limit& r, std::int64_t now) {
    if (!r.open || now < r.window_end) return 0;
    const std::uint64_t n = r.suppressed;
    r.suppressed = 0;
    if (n == 0) {
        r.open = false;
        return 0;
    }
    r.window_end = now + r.period_ns;
    return n;
}

struct rate_verdict {
    std::uint64_t summary;  // not 0: write the suppression line with this count first
    bool write;             // write the message itself
};

// One occurrence of the message at now. At most one of summary and write is set, so that each period holds
// one line at most.
constexpr rate_verdict rate_limit_note(rate_limit& r, std::int64_t now) {
    rate_verdict v{rate_limit_due(r, now), false};
    if (r.open) {
        ++r.suppressed;
        return v;
    }
    r.open = true;
    r.window_end = now + r.period_ns;
    v.write = true;
    return v;
}

// What is left to report when the program stops (0: nothing), whether or not its period has ended.
constexpr std::uint64_t rate_limit_rest(rate_limit& r) {
    const std::uint64_t n = r.suppressed;
    r.suppressed = 0;
    r.open = false;
    return n;
}

// When rate_limit_due will next give a line (the maximum: none is pending), for a loop that must wake for it.
constexpr std::int64_t rate_limit_next(const rate_limit& r) {
    return r.open && r.suppressed != 0 ? r.window_end : std::numeric_limits<std::int64_t>::max();
}

// The suppression line of every limited message: what names the message (its leading words, as "Big id
// received"), so that the line reads as the sequel of the lines it stands for.
inline void write_suppressed(std::FILE* to, const char* what, std::uint64_t n) {
    std::fprintf(to, "%s: %llu more suppressed\n", what, static_cast<unsigned long long>(n));
}

}  // namespace zel
