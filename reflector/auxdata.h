// The VLAN tag that the interface removed from a received frame, as the packet socket reports it in the
// auxiliary data of recvmsg. Kept apart from the loop so that the walk over the control messages, which the
// kernel fills but whose lengths the walk must not trust blindly, can be tested on hand-made buffers.
#pragma once

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace refl {

// Room for the one control message the raw socket asks for.
constexpr std::size_t kControlBufSize = CMSG_SPACE(sizeof(tpacket_auxdata));

// TCI of the removed outer tag, or 0 when no control message reports one. Walks the control messages in order
// and stops at one shorter than its header or reaching past the control buffer.
std::uint16_t removed_vlan_tci(const msghdr& msg);

}  // namespace refl
