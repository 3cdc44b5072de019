// The reflector interface's own IPv4 and IPv6 addresses, as the shell last learnt them, and the address rules
// of the frames it answers: a request must be addressed to one of them (to any unicast address while the
// interface has none) and come from a unicast sender that is not the reflector itself nor one of its subnets'
// broadcast addresses. A reply goes to the request's source, so these rules keep every reply off addresses
// that are no single host or that lead back to the reflector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel::refl {

// One address of the interface. Addresses are in host order; a broadcast of 0 stands for none.
struct own_addr {
    std::uint32_t addr = 0;
    std::uint32_t subnet_broadcast = 0;  // the prefix's all-ones host address (none for /31 and /32)
    std::uint32_t broadcast = 0;         // the broadcast address the interface was given, if any
};

// An IPv6 address, in network order.
using ip6_addr = std::array<std::uint8_t, 16>;

struct own_addrs {
    // Far more than an interface is ever given; addresses beyond it are not answered for.
    static constexpr std::size_t kMax = 256;
    std::array<own_addr, kMax> list{};
    std::size_t count = 0;
    // The IPv6 addresses, link-local ones included (IPv6 has no broadcast).
    static constexpr std::size_t kMax6 = 64;
    std::array<ip6_addr, kMax6> list6{};
    std::size_t count6 = 0;
};

// Adds an address with its prefix length (0..32) and given broadcast (0: none); false when the table is full.
bool own_add(own_addrs& own, std::uint32_t addr, int prefix_len, std::uint32_t broadcast);

// Adds an IPv6 address; false when the table is full.
bool own_add6(own_addrs& own, const ip6_addr& addr);

// An IPv6 address that can name one host: not the unspecified address, loopback, multicast (ff00::/8) or an
// IPv4-mapped address (::ffff:0:0/96), which no IPv6 sender uses on the wire.
constexpr bool ipv6_unicast(const ip6_addr& a) {
    bool zero_to_9 = true;
    for (std::size_t i = 0; i < 10; ++i) zero_to_9 = zero_to_9 && a[i] == 0;
    bool unspecified_or_loopback = zero_to_9 && a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 &&
                                   a[14] == 0 && (a[15] == 0 || a[15] == 1);
    const bool mapped = zero_to_9 && a[10] == 0xff && a[11] == 0xff;
    return a[0] != 0xff && !unspecified_or_loopback && !mapped;
}

// The IPv6 form of addresses_answerable: dst one of the interface's IPv6 addresses (any unicast address when
// it has none), src a unicast address that is not the reflector's own.
bool addresses_answerable6(const own_addrs& own, const ip6_addr& src, const ip6_addr& dst);

// An address that can name one host: not "this network" (0/8), loopback (127/8), multicast (224/4) or the
// limited broadcast 255.255.255.255.
constexpr bool ipv4_unicast(std::uint32_t a) {
    return (a >> 24) != 0 && (a >> 24) != 127 && (a >> 28) != 0xE && a != 0xFFFFFFFF;
}

// Whether a request from src to dst may be answered: dst is one of the interface's addresses (any unicast
// address when it has none) and src is a unicast address that is neither the reflector's own (dst, when the
// interface has none) nor a broadcast address of the interface's subnets.
bool addresses_answerable(const own_addrs& own, std::uint32_t src, std::uint32_t dst);

}  // namespace zel::refl
