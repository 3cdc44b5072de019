// IPv6 neighbours: the kernel's neighbour table, and asking the link with neighbour solicitations sent from
// the interface's own link-local address over a packet socket, then waiting for the target's advertisement.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>

namespace zel::arp {

// True with the MAC in mac when the kernel's IPv6 neighbour table holds a usable entry (reachable, stale,
// delayed, probed or permanent) for addr on iface.
bool neigh_lookup6(const in6_addr& addr, const char* iface, std::array<std::uint8_t, 6>& mac);

// Sends up to `tries` solicitations for target on iface, waiting kWaitPerTryMs (arp_probe.h) after each for
// an advertisement. 0 with the MAC in mac, else an error number (ETIMEDOUT when nobody answered).
int ndp_probe(const in6_addr& target, const char* iface, int tries, std::array<std::uint8_t, 6>& mac);

}  // namespace zel::arp
