// The generator's raw packet socket: bound to its interface, non-blocking, with a small send buffer so that a
// frame the interface cannot take fails at once instead of holding up the schedule.
#pragma once

#include <linux/if_packet.h>

#include "common/unique_fd.h"

namespace zel::gen {

constexpr int kSendBufferBytes = 4480;

// Opens the packet socket for protocol IPv4 (zel::tf::kEthertypeIpv4) on iface, sets SO_REUSEADDR, binds it
// to the device and to a link-layer address record, which is left in *addr as the destination of every send.
// Each failing step is reported with perror ("socket", "setsockopt", "bind"); returns an invalid descriptor
// then.
zel::unique_fd raw_socket_open(const char* iface, sockaddr_ll* addr);

// Non-blocking mode and the send buffer size: 0, or the error number after reporting "Get fcntl",
// "Set fcntl" or "setsockopt".
int raw_socket_tune(int fd);

}  // namespace zel::gen
