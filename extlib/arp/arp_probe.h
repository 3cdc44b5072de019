// Asking the link: ARP requests sent from an interface's own addresses over a packet socket, and the wait
// for the target's reply.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>

namespace zel::arp {

constexpr int kWaitPerTryMs = 200;

// Sends up to `tries` requests for target on iface, waiting kWaitPerTryMs after each for a reply.
// 0 with the MAC in mac, else an error number (ETIMEDOUT when nobody answered).
int arp_probe(in_addr target, const char* iface, int tries, std::array<std::uint8_t, 6>& mac);

}  // namespace zel::arp
