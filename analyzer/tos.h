// The class of service a flow's UDP test frames arrive with (ZEL_RXTOS=1): per interval the frames whose
// DSCP differs from the one the flow expects (none when it expects none), the frames marked ECN CE, and the
// DSCP of the last frame; and their items in the flow lines. The type-of-service byte is the received frame's
// own: for a reflected frame that of the reply as it arrived. L2 test frames have no IP header, so an L2
// flow counts nothing and has no last DSCP.
#pragma once

#include <cstdint>
#include <cstdio>

#include "analyzer/rx_flow.h"

namespace zel::rx {

// Counts one UDP test frame of the flow with its type-of-service byte.
inline void tos_update(rx_flow& f, std::uint8_t tos) {
    const std::uint8_t dscp = tos >> 2;
    const std::uint16_t expect = f.conf.dscp;
    f.tos_diff += expect != 0 && dscp != (expect & ZEL_RX_DSCP_MASK);
    f.tos_ce += (tos & 3) == 3;
    f.tos_last = dscp;
    f.tos_seen = true;
}

// Empties the counts with the interval.
inline void tos_reset(rx_flow& f) {
    f.tos_diff = 0;
    f.tos_ce = 0;
    f.tos_last = 0;
    f.tos_seen = false;
}

// " TOSDIFF %u TOSLAST %u CE %u"; TOSLAST is NULL when the interval had no UDP test frame (always for an L2
// flow), as a delay item without a value is.
void write_tos_items(std::FILE* out, const rx_flow& f);

}  // namespace zel::rx
