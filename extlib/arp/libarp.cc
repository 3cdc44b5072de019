// arp_request: the neighbour table first, then the link (ARP for IPv4, neighbour discovery for IPv6). The
// answer is written as "aa:bb:cc:dd:ee:ff".
#include "extlib/arp/libarp.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>

#include "common/mac_addr.h"
#include "extlib/arp/arp_probe.h"
#include "extlib/arp/ndp_probe.h"
#include "extlib/arp/neigh_table.h"

namespace zel::arp {

namespace {

int fail(int code) {
    errno = code;
    return code;
}

int request(const char* address, const char* iface, int tries, char* buf, std::size_t size) {
    if (!address || !iface || !buf) return fail(EINVAL);
    if (size < kMacTextSize) return fail(ENOSPC);
    std::size_t ilen = std::strlen(iface);
    if (ilen == 0 || ilen >= IFNAMSIZ) return fail(EINVAL);
    in_addr addr{};
    in6_addr addr6{};
    std::array<std::uint8_t, 6> mac{};
    if (inet_pton(AF_INET, address, &addr) == 1) {
        if (!neigh_lookup(addr, iface, mac)) {
            if (tries < 1) return fail(ETIMEDOUT);
            if (int rc = arp_probe(addr, iface, tries, mac)) return fail(rc);
        }
    } else if (inet_pton(AF_INET6, address, &addr6) == 1) {
        // Multicast has no neighbour: its MAC is not asked for.
        if (IN6_IS_ADDR_MULTICAST(&addr6) || IN6_IS_ADDR_UNSPECIFIED(&addr6)) return fail(EINVAL);
        if (!neigh_lookup6(addr6, iface, mac)) {
            if (tries < 1) return fail(ETIMEDOUT);
            if (int rc = ndp_probe(addr6, iface, tries, mac)) return fail(rc);
        }
    } else {
        return fail(EINVAL);
    }
    std::memcpy(buf, format_mac(mac).data(), kMacTextSize);
    return 0;
}

}  // namespace

}  // namespace zel::arp

extern "C" int arp_request(const char* ipv4, const char* iface, int tries, char* buf, size_t size) {
    return zel::arp::request(ipv4, iface, tries, buf, size);
}
