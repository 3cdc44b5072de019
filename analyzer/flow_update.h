// What a received test frame, a new interval and a reload do to a flow's record, each in one place: a frame
// is counted by the sequence tracker first (a sender that started its numbering again starts the whole
// interval over) and then gives its delays to the series.
#pragma once

#include <cstdint>

#include "analyzer/rx_flow.h"

namespace zel::rx {

// An L2 test frame: counted, and a ZEL sample when an interface wrote its counters.
void apply_l2_sample(rx_flow& f, const l2_trailer& t);
// A UDP test frame's delay sample: counted, and its near-end (and when reflected far-end and two-way) delay.
void apply_delay_sample(rx_flow& f, const delay_sample& s);

// A new interval: the tracker's counts, the delay series, percentiles and class-of-service counts start
// again; the tracker's baseline and window carry on.
void interval_reset(rx_flow& f);
// An unused or new slot: everything zero but the start time and the default period.
void flow_reset(rx_flow& f, std::uint32_t start_time);

}  // namespace zel::rx
