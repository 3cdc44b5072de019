// The receive threads' packet socket: raw, all protocols, bound to one interface, with a large receive buffer
// and the auxiliary data that carries the VLAN tag the kernel removed.
#pragma once

namespace rx {

constexpr int kRcvBuf = 2000000;

// A packet socket descriptor, or -1 after reporting the failed step with perror.
int open_raw_socket(const char* iface);

}  // namespace rx
