// Reads /proc/net/arp, the kernel's IPv4 neighbour table as seen from the caller's network namespace:
// "IP address  HW type  Flags  HW address  Mask  Device" per line. Only entries with the complete flag
// (ATF_COM) count; incomplete and failed ones carry a zero address and no such flag.
#include "extlib/arp/neigh_table.h"

#include <arpa/inet.h>
#include <net/if_arp.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/mac_addr.h"

namespace zel::arp {

namespace {
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

bool neigh_lookup(in_addr addr, const char* iface, std::array<std::uint8_t, 6>& mac) {
    std::unique_ptr<std::FILE, file_closer> f(std::fopen("/proc/net/arp", "r"));
    if (!f) return false;
    char line[256];
    if (!std::fgets(line, sizeof line, f.get())) return false;  // header
    while (std::fgets(line, sizeof line, f.get())) {
        char ip[64], hw[64], mask[64], dev[64];
        unsigned type = 0, flags = 0;
        if (std::sscanf(line, "%63s 0x%x 0x%x %63s %63s %63s", ip, &type, &flags, hw, mask, dev) != 6)
            continue;
        in_addr a{};
        if (inet_pton(AF_INET, ip, &a) != 1 || a.s_addr != addr.s_addr) continue;
        if (std::strcmp(dev, iface) != 0 || type != ARPHRD_ETHER || !(flags & ATF_COM)) continue;
        if (!zel::parse_mac(hw, mac, zel::mac_syntax::scanf_pairs)) continue;
        if (mac != std::array<std::uint8_t, 6>{}) return true;
    }
    return false;
}

}  // namespace zel::arp
