// The four delay series of a flow: min/max/sum per interval and the RFC 3550 interarrival jitter (gain 1/16)
// over successive samples, fed by L2 trailers and by the delay samples of UDP payloads. An L2 frame whose
// trailer still holds both counter placeholders is counted but gives no ZEL sample.
#pragma once

#include <cstdint>

#include "analyzer/rx_flow.h"

namespace zel::rx {

// One-way delay from the interface counters (8 ns units), correcting one wrap of the 32-bit counters.
std::int64_t l2_delay_ns(std::uint32_t tx_counter, std::uint32_t rx_counter);

// The generator's placeholders of the two counters, as they read when no interface wrote its counter.
constexpr std::uint32_t kL2TxUnstamped = 0xABCDEF01;
constexpr std::uint32_t kL2RxUnstamped = 0xD580BF55;
// False when the trailer still holds both placeholders: no interface wrote a counter.
bool l2_stamped(const l2_trailer& t);

void stats_update(delay_stats& s, std::int64_t v, bool first);
// The delays of a frame that the tracker has counted (analyzer/flow_update.h hands them over).
void add_l2_delay(rx_flow& f, const l2_trailer& t);
void add_delay_sample(rx_flow& f, const delay_sample& s);
void compute_averages(rx_flow& f);
// Empty series for a new interval.
void series_reset(rx_flow& f);

}  // namespace zel::rx
