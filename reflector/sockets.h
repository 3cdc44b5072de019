// The reflector's two sockets: the port holder, which only keeps the kernel from treating the port as unused,
// and the raw packet socket on which frames are received and answered: filtered in the kernel to the frames
// the reflector may answer, with each frame's kernel receive timestamp, taken from a receive ring. Both print
// their own diagnostics.
#pragma once

#include <cstdint>

#include "common/frame_ring.h"
#include "common/unique_fd.h"

namespace zel::refl {

// IPv4 datagram socket bound to any address and port; invalid when it could not be opened or bound (which is
// reported and is no reason to stop).
zel::unique_fd open_port_holder(std::uint16_t port);

// The same for IPv6 (IPv6 only), so that the probes over IPv6 draw no ICMPv6 port unreachable either.
// Silent: invalid when the system has no IPv6 or the port is taken.
zel::unique_fd open_port_holder6(std::uint16_t port);

struct raw_socket {
    zel::unique_fd fd;
    zel::pkt::frame_ring ring;
    explicit operator bool() const { return fd.valid(); }
};

// Packet socket for all protocols, tied to iface, with a large receive buffer, the auxiliary data, kernel
// receive timestamps, the kernel filter for frames to port and a receive ring whose frames are visible at
// once. Invalid on failure, with the failed call's error number in *err.
raw_socket open_raw_socket(const char* iface, std::uint16_t port, int* err);

}  // namespace zel::refl
