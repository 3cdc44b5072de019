// The 1 ms schedule: an absolute monotonic wake-up target that advances by exactly one millisecond per tick,
// never from the time of waking, so the schedule does not drift and missed ticks run back to back; and when
// a report is due at a tick (which flows are due is the due-flow groups' part).
#pragma once

#include <time.h>

#include <cstdint>

namespace zel::gen {

constexpr long kTickNs = 1000000;
constexpr long kNsPerSecond = 1000000000;

inline void schedule_advance(timespec& target) {
    target.tv_nsec += kTickNs;
    if (target.tv_nsec >= kNsPerSecond) {
        target.tv_nsec -= kNsPerSecond;
        ++target.tv_sec;
    }
}

// t moved back by ns (0 <= ns < one second).
inline timespec schedule_before(const timespec& t, long ns) {
    timespec e = t;
    e.tv_nsec -= ns;
    if (e.tv_nsec < 0) {
        e.tv_nsec += kNsPerSecond;
        --e.tv_sec;
    }
    return e;
}

// How long before a tick the loop may wake to wait out the rest reading the clock. A timed sleep here
// typically ends 10 to 25 us after its target and, one time in a hundred, 30 to 90 us after it (wake-ups of
// an idle CPU are slow on virtual machines in particular); waiting the last stretch awake puts the tick's
// first frame within a few microseconds of the grid.
constexpr long kPreciseWakeNs = 60000;

// The same for the frames of rated flows, which leave at their own due times: their target is a gap within
// 10 us of 1/R for 99 frames in 100, so the loop sleeps only when the next due time is further away than the
// slowest of those wake-ups, and waits the rest awake. A flow of more than 4000 frames/s keeps the loop
// awake.
constexpr long kPaceWakeNs = 250000;

// Whether the loop waits the last kPreciseWakeNs before the next tick awake: only when a frame is due at it
// and the last send pass took less than half a tick. A loop that is busy sending keeps its spare time.
inline bool precise_wake(bool frames_due, long last_pass_ns) {
    return frames_due && last_pass_ns < kTickNs / 2;
}

// True when the target still lies ahead of now, that is when the loop has to sleep before this tick.
inline bool schedule_ahead(const timespec& target, const timespec& now) {
    return target.tv_sec != now.tv_sec ? target.tv_sec > now.tv_sec : target.tv_nsec > now.tv_nsec;
}

inline bool status_due(std::uint64_t tick, std::uint64_t status_ticks) {
    return status_ticks != 0 && tick % status_ticks == 0;
}

}  // namespace zel::gen
