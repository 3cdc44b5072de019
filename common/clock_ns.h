// A clock's time in nanoseconds as one signed 64-bit number, the form every delay and deadline here takes.
#pragma once

#include <time.h>

#include <cstdint>

namespace zel {

inline std::int64_t clock_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline std::int64_t monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }

}  // namespace zel
