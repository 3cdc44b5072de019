// The receive threads' packet socket: raw, bound to one interface, with a kernel filter for the thread's kind
// of test frame and a receive ring from which the thread takes the frames block by block, each with the
// kernel's receive timestamp and the VLAN tag the kernel removed.
#pragma once

#include <cstdint>

#include "common/packet_ring.h"
#include "common/unique_fd.h"

namespace zel::rx {

constexpr int kRcvBuf = 2000000;

struct rx_socket {
    zel::unique_fd fd;
    zel::pkt::rx_ring ring;
};

// Opens the socket of a receive thread of kind (0 L2 with the Ethertype, 1 UDP with the base port); 0, or -1
// after reporting the failed step with perror.
int open_rx_socket(const char* iface, std::uint32_t kind, std::uint16_t ethertype, std::uint16_t base_port,
                   rx_socket& out);

}  // namespace zel::rx
