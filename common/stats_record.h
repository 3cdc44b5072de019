// What the readers of the analyzer's statistics databases (zel-report, zel-top) take from one stored line, a
// status row or a result record: its counts as the databases hold them, and a delay value that may be NULL.
// Each reader adds what it shows beside them.
#pragma once

#include <cstdint>

namespace zel {

// A delay in microseconds as stored; NULL (or a value that is no number) kept as absent.
struct opt_real {
    bool present = false;
    double value = 0.0;
};

// The counts of a stored line.
struct record_counts {
    std::int64_t time = 0;     // TS: seconds since 1970 of the report tick
    std::int64_t elapsed = 0;  // ELA: seconds from the flow's start to TS
    std::int64_t received = 0;
    std::int64_t bytes = 0;
    std::int64_t lost = 0;
    std::int64_t dup = 0;
    std::int64_t reordered = 0;
};

}  // namespace zel
