// The figures of a set of two-way delays: minimum, average, maximum, the 99th and 99.9th percentiles, and
// the frame delay variation as the 99.9th percentile minus the minimum (the two-point delay variation).
#pragma once

#include <cstdint>
#include <vector>

#include "sat/records.h"

namespace zel::sat {

// Sorts delays in place. A percentile p is the smallest delay that at least p % of the delays do not
// exceed (nearest rank).
delay_summary summarize_delays(std::vector<std::int64_t>& delays);

}  // namespace zel::sat
