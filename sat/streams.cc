// The local address a connected socket was given names the interface it leaves by; the kernel's link speed
// of that interface is the line rate.
#include "sat/streams.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/link_speed.h"

namespace zel::sat {

namespace {

constexpr int kPortsTried = 2000;

std::uint16_t base_port() {
    const char* v = std::getenv("ZEL_UDPPORT");
    if (v && *v) {
        char* end = nullptr;
        const long p = std::strtol(v, &end, 10);
        if (*end == '\0' && p > 1 && p <= 65535) return static_cast<std::uint16_t>(p);
    }
    return 20000;
}

bool same_address(const sockaddr* a, const sockaddr_storage& b) {
    if (a == nullptr || a->sa_family != b.ss_family) return false;
    if (a->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(&b)->sin_addr.s_addr;
    if (a->sa_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

}  // namespace

int open_stream(const ping::peer_addr& dst, int dscp, stream_socket& out, std::string& error) {
    const std::uint16_t base = base_port();
    for (int i = 1; i <= kPortsTried && base > i; ++i) {
        const auto port = static_cast<std::uint16_t>(base - i);
        zel::unique_fd fd;
        if (ping::open_probe_socket(dst, fd, error, port) != 0) {
            if (errno == EADDRINUSE) continue;
            return 1;
        }
        // Transmit stamps would pile up unread on the error queue and take the receive buffer's room.
        const int none = 0;
        setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPING, &none, sizeof none);
        // Room for a whole trial's worth of replies in flight (SO_RCVBUFFORCE where we may, else the
        // system's limit).
        const int rcv = 8 << 20, snd = 1 << 20;
        if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &rcv, sizeof rcv) != 0)
            setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
        if (setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUFFORCE, &snd, sizeof snd) != 0)
            setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd);
        if (ping::set_probe_class(fd.get(), dscp, false, error) != 0) return 1;
        out.fd = std::move(fd);
        out.src_port = port;
        return 0;
    }
    error = "no free UDP source port below " + std::to_string(base);
    return 1;
}

std::uint32_t frame_overhead(const ping::peer_addr& dst) {
    return dst.family() == 6 ? kIpv6FrameOverhead : kIpv4FrameOverhead;
}

std::uint64_t link_bps_of(int fd, std::string& iface) {
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next)
        if (same_address(a->ifa_addr, local)) {
            iface = a->ifa_name;
            break;
        }
    freeifaddrs(list);
    if (iface.empty()) return 0;
    const std::int64_t mbps = zel::link_speed_mbps(iface.c_str());
    return mbps > 0 ? static_cast<std::uint64_t>(mbps) * 1000000 : 0;
}

}  // namespace zel::sat
