// Lookup of a complete entry in the kernel's IPv4 neighbour table of the calling network namespace.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>

namespace zel::arp {

// True with the MAC in mac when the table holds a complete (or permanent) entry for addr on iface.
bool neigh_lookup(in_addr addr, const char* iface, std::array<std::uint8_t, 6>& mac);

}  // namespace zel::arp
