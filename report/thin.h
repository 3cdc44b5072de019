// Thinning of a flow's records for drawing: consecutive records are gathered into at most a given number of
// points, never across a gap in time, so that a long range stays drawable. What an operator looks for
// survives the gathering: a point's lost frames are the worst interval's, its maximum the largest maximum,
// its minimum the smallest minimum, its p99 the largest p99; frames and averages are kept as the mean per
// interval.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/report_data.h"

namespace zel::report {

struct point {
    int64_t time = 0;         // middle of the records' times
    std::size_t records = 0;  // how many records it stands for
    bool gap_before = false;  // the line breaks before this point
    double frames_avg = 0;    // per interval
    int64_t frames_min = 0;
    int64_t frames_max = 0;
    int64_t lost_max = 0;  // worst interval
    int64_t lost_sum = 0;
    struct delay {
        opt_real min, avg, max, p99;
    };
    std::array<delay, series_count> delays;
};

// The time between records above which the line is broken: twice the usual spacing of the records (the
// median of the differences), at least 2 s.
int64_t gap_threshold(const std::vector<record>& records);

// At most limit points (limit >= 1) from records in time order.
std::vector<point> thin_records(const std::vector<record>& records, std::size_t limit);

}  // namespace zel::report
