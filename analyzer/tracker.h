// Sequence tracking of one flow's interval: frame and byte counts, duplicates, reordering, wrap of the 32-bit
// sequence numbers, sender restarts, and the loss derived from the range of numbers seen. Constant work per
// frame and no memory beyond the flow record.
#pragma once

#include <cstdint>

#include "analyzer/rx_flow.h"

namespace zel::rx {

// A number this far below the highest one is still a late frame; one further below is a restart or a wrap.
constexpr std::int64_t kLateWindow = 600;

// What a frame did to the tracker: counted in the interval, or counted as the first of an interval that
// started over because the sender started its numbering again; then the flow's other figures of the interval
// no longer mean anything either.
enum class seq_event { counted, restarted };

seq_event seq_update(seq_tracker& t, std::uint32_t seq, std::uint16_t bytes);
void compute_lost(seq_tracker& t);
// The tracker's part of a new interval: the counts start again, the baseline carries on.
void seq_interval_reset(seq_tracker& t);

}  // namespace zel::rx
