// The interface's own addresses (hardware and IPv4), which every frame template carries as its source, and
// the check that tells when they changed so that all templates are rebuilt.
#pragma once

#include <cstdint>

namespace zel::gen {

struct iface_data {
    std::uint8_t mac[6];
    std::uint32_t ip;  // network order; 0 when the interface has none
};

// Stores fresh into stored and tells whether anything differed. When the hardware address could not be read
// (mac_ok false) the stored one is kept: a passing failure must not restart every flow.
bool iface_data_update(iface_data& stored, const iface_data& fresh, bool mac_ok);

// Reads the interface's addresses with SIOCGIFHWADDR and SIOCGIFADDR through the IPv4 datagram socket fd
// (one is opened for the call when fd is negative); a failed IPv4 request gives 0. Returns whether the
// hardware address was read.
bool iface_data_read(int fd, const char* iface, iface_data& out);

// Reads and stores the current addresses; true when they differ from the stored ones.
bool iface_data_check(int fd, const char* iface, iface_data& stored);

// The interface's IPv6 addresses are read when an IPv6 flow's template is built; their changes are learnt
// from the kernel's announcements on a non-blocking routing socket, which costs one system call per check.
// The socket (invalid when it cannot be had: IPv6 address changes then go unnoticed until a rebuild).
int iface_ipv6_watch_open();
// Empties the announcements; true when one of them added or removed an IPv6 address of ifindex.
bool iface_ipv6_changed(int fd, unsigned ifindex);

}  // namespace zel::gen
