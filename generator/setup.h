// Flow setup: building the frame template of every present slot that is not ready, with the interface's
// own addresses, the resolved destination host and, for UDP flows with the default destination MAC, the
// address that ARP (IPv6: neighbour discovery) returns. A UDP flow's IP version is its entry's
// (zel_tx_conf_family). Name and address resolution come in through a resolver so that the decisions
// can be driven without a network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "generator/slot_table.h"
#include "testframe/layout.h"

namespace zel::gen {

class resolver {
  public:
    virtual ~resolver() = default;
    // Resolves a host name or dotted address to IPv4 dotted text; 0 on success.
    virtual int host_ipv4(const char* host, char dotted[16]) = 0;
    // Asks ARP (IPv6: neighbour discovery) for the MAC address of dotted, an IPv4 or IPv6 address as text, on
    // iface; 0 on success.
    virtual int arp(const char* dotted, const char* iface, std::uint8_t mac[6]) = 0;
    // Resolves a host name or IPv6 address to an IPv6 address (network order); 0 on success.
    virtual int host_ipv6(const char* /*host*/, std::uint8_t /*addr*/[16]) { return -1; }
    // The interface's own address that frames to dst leave from: a link-local one for a link-local dst, else
    // a global one; 0 on success.
    virtual int source_ipv6(const char* /*iface*/, const std::uint8_t /*dst*/[16], std::uint8_t /*src*/[16]) {
        return -1;
    }
};

struct build_env {
    const char* iface = "";
    std::uint8_t src_mac[6] = {};
    std::uint32_t src_ip = 0;  // network order, 0 when the interface has none
    std::uint16_t ethertype = zel::tf::kDefaultEthertype;
    std::uint16_t udp_port = zel::tf::kDefaultUdpPort;
    std::int64_t link_mbps = -1;  // the interface's speed for rates given in percent; -1: unknown
    const std::uint8_t* default_dmac = nullptr;  // the destination MAC that asks for ARP
    resolver* res = nullptr;
    std::FILE* log = nullptr;  // progress messages (verbose mode), or null
    std::FILE* err = stderr;
    std::vector<std::uint32_t>* touched = nullptr;  // when given, every slot whose template is built
};

// Builds slot i's template from its record. Returns 0 when the slot is done with (sendable or not), or
// EAGAIN when the destination host did not resolve: the slot then stays not ready and is tried again at the
// next setup.
int build_template(slot_table& t, std::size_t i, const build_env& env);

// Builds the templates of all present, not ready slots in index order.
void setup_flows(slot_table& t, const build_env& env);

// Clears the ready flag of every slot, then sets all flows up again.
void mark_all_for_setup(slot_table& t, const build_env& env);

// The same for the IPv6 UDP flows only, whose source address is one of the interface's IPv6 addresses: the
// others keep their templates, sequence numbers and counters.
void mark_ipv6_for_setup(slot_table& t, const build_env& env);

}  // namespace zel::gen
