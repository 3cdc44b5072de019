// The link speed of a network interface as the kernel reports it, for rates given as a percentage of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zel {

// Mbit/s, or -1 when the interface has none to tell (no such interface, link down, a virtual device that
// does not know its speed).
inline std::int64_t link_speed_mbps(const char* iface) {
    if (!iface || !*iface || std::string(iface).find('/') != std::string::npos) return -1;
    const std::string path = std::string("/sys/class/net/") + iface + "/speed";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    long long v = -1;
    if (std::fscanf(f, "%lld", &v) != 1) v = -1;
    std::fclose(f);
    return v > 0 && v < 100000000 ? v : -1;
}

}  // namespace zel
