// The source address a frame to an IPv6 destination takes on an interface: one of the interface's own
// link-local addresses for a link-local destination, else one of its global ones (the first the kernel
// lists, as it lists them). Read when a frame template or a request is built, never per frame.
#pragma once

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace zel {

inline bool ipv6_link_local(const in6_addr& a) {
    return a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0xc0) == 0x80;
}

// True with the address in src when iface has one of the kind dst needs; loopback, multicast and
// IPv4-mapped addresses never serve.
inline bool ipv6_source_for(const char* iface, const in6_addr& dst, in6_addr& src) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    const bool want_link = ipv6_link_local(dst);
    bool found = false;
    for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6 || !i->ifa_name ||
            std::strcmp(i->ifa_name, iface))
            continue;
        sockaddr_in6 sin6;
        std::memcpy(&sin6, i->ifa_addr, sizeof sin6);
        const in6_addr& a = sin6.sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_MULTICAST(&a) || IN6_IS_ADDR_V4MAPPED(&a) ||
            IN6_IS_ADDR_UNSPECIFIED(&a) || ipv6_link_local(a) != want_link)
            continue;
        src = a;
        found = true;
    }
    freeifaddrs(list);
    return found;
}

}  // namespace zel
