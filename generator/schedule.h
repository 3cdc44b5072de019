// The 1 ms schedule: an absolute monotonic wake-up target that advances by exactly one millisecond per tick,
// never from the time of waking, so the schedule does not drift and missed ticks run back to back; and which
// flows and reports are due at a tick.
#pragma once

#include <time.h>

#include <cstdint>

namespace gen {

constexpr long kTickNs = 1000000;
constexpr long kNsPerSecond = 1000000000;

inline void schedule_advance(timespec& target) {
    target.tv_nsec += kTickNs;
    if (target.tv_nsec >= kNsPerSecond) {
        target.tv_nsec -= kNsPerSecond;
        ++target.tv_sec;
    }
}

// True when the target still lies ahead of now, that is when the loop has to sleep before this tick.
inline bool schedule_ahead(const timespec& target, const timespec& now) {
    return target.tv_sec != now.tv_sec ? target.tv_sec > now.tv_sec : target.tv_nsec > now.tv_nsec;
}

// A flow of period P is due at ticks P, 2P, 3P...; a period of 0 is never due.
inline bool flow_due(std::uint64_t tick, std::uint32_t period) { return period != 0 && tick % period == 0; }

inline bool status_due(std::uint64_t tick, std::uint64_t status_ticks) {
    return status_ticks != 0 && tick % status_ticks == 0;
}

}  // namespace gen
