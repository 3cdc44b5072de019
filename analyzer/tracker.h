// Sequence tracking of one flow's interval: frame and byte counts, duplicates, reordering, wrap of the 32-bit
// sequence numbers, sender restarts, and the loss derived from the range of numbers seen. Constant work per
// frame and no memory beyond the flow record.
#pragma once

#include <cstdint>

#include "analyzer/rx_flow.h"

namespace zel::rx {

// A number this far below the highest one is still a late frame; one further below is a restart or a wrap.
constexpr std::int64_t kLateWindow = 600;

void seq_update(rx_flow& f, std::uint32_t seq, std::uint16_t bytes);
void compute_lost(rx_flow& f);
void interval_reset(rx_flow& f);
void flow_reset(rx_flow& f, std::uint32_t start_time);

}  // namespace zel::rx
