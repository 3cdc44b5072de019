// The interface's address table and the address rules of a request. The table is small and searched
// straight through: an interface carries a handful of addresses.
#include "reflector/addresses.h"

namespace zel::refl {

bool own_add(own_addrs& own, std::uint32_t addr, int prefix_len, std::uint32_t broadcast) {
    if (own.count >= own.list.size()) return false;
    own_addr& a = own.list[own.count++];
    a.addr = addr;
    a.broadcast = broadcast;
    a.subnet_broadcast = 0;
    if (prefix_len >= 0 && prefix_len <= 30) {
        const std::uint32_t host = prefix_len == 0 ? 0xFFFFFFFFu : 0xFFFFFFFFu >> prefix_len;
        a.subnet_broadcast = addr | host;
    }
    return true;
}

bool addresses_answerable(const own_addrs& own, std::uint32_t src, std::uint32_t dst) {
    if (!ipv4_unicast(src)) return false;
    if (own.count == 0) return ipv4_unicast(dst) && src != dst;
    bool to_us = false;
    for (std::size_t i = 0; i < own.count; ++i) {
        const own_addr& a = own.list[i];
        if (src == a.addr || (a.subnet_broadcast != 0 && src == a.subnet_broadcast) ||
            (a.broadcast != 0 && src == a.broadcast))
            return false;
        if (dst == a.addr) to_us = true;
    }
    return to_us;
}

bool own_add6(own_addrs& own, const ip6_addr& addr) {
    if (own.count6 >= own.list6.size()) return false;
    own.list6[own.count6++] = addr;
    return true;
}

bool addresses_answerable6(const own_addrs& own, const ip6_addr& src, const ip6_addr& dst) {
    if (!ipv6_unicast(src) || !ipv6_unicast(dst)) return false;
    if (own.count6 == 0) return src != dst;
    bool to_us = false;
    for (std::size_t i = 0; i < own.count6; ++i) {
        if (src == own.list6[i]) return false;
        if (dst == own.list6[i]) to_us = true;
    }
    return to_us;
}

}  // namespace zel::refl
