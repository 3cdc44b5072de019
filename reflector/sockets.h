// The reflector's two sockets: the port holder, which only keeps the kernel from treating the port as unused,
// and the raw packet socket on which frames are received and answered. Both print their own diagnostics.
#pragma once

#include <cstdint>

#include "common/unique_fd.h"

namespace refl {

// IPv4 datagram socket bound to any address and port; invalid when it could not be opened or bound (which is
// reported and is no reason to stop).
zel::unique_fd open_port_holder(std::uint16_t port);

// Packet socket for all protocols, tied to iface, with a large receive buffer and the auxiliary data that
// reports removed VLAN tags. Invalid on failure, with the failed call's error number in *err.
zel::unique_fd open_raw_socket(const char* iface, int* err);

}  // namespace refl
