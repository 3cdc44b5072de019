// ARP over an AF_PACKET datagram socket bound to the interface and to the ARP Ethertype. The socket is
// bound before the first request goes out, so a fast reply cannot be missed. Each try has its own deadline
// on the monotonic clock; unrelated ARP traffic arriving meanwhile does not extend it. The sender addresses
// are the interface's own (an interface without IPv4 address asks with 0.0.0.0, which a Linux peer still
// answers).
#include "extlib/arp/arp_probe.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"

namespace zel::arp {

namespace {

// Ethernet/IPv4 ARP packet body: fixed header, then sender MAC, sender IP, target MAC, target IP.
constexpr std::size_t kArpLen = 28;
constexpr std::size_t kOpOff = 6, kShaOff = 8, kSpaOff = 14, kTpaOff = 24;  // target MAC at 18 stays zero
static_assert(kTpaOff + 4 == kArpLen);

struct iface_addrs {
    int index = 0;
    std::array<std::uint8_t, 6> mac{};
    in_addr ip{};
};

int read_iface(const char* iface, iface_addrs& out) {
    zel::unique_fd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) return errno;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, iface, IFNAMSIZ - 1);
    if (ioctl(s.get(), SIOCGIFINDEX, &ifr) < 0) return errno;
    out.index = ifr.ifr_ifindex;
    if (ioctl(s.get(), SIOCGIFHWADDR, &ifr) < 0) return errno;
    if (ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER) return EPFNOSUPPORT;
    std::memcpy(out.mac.data(), ifr.ifr_hwaddr.sa_data, 6);
    if (ioctl(s.get(), SIOCGIFADDR, &ifr) == 0)
        out.ip = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr;
    return 0;
}

std::array<std::uint8_t, kArpLen> build_request(const iface_addrs& me, in_addr target) {
    std::array<std::uint8_t, kArpLen> p{};
    const std::uint8_t fixed[6] = {0x00, 0x01, 0x08, 0x00, 6, 4};  // Ethernet, IPv4, address lengths
    std::memcpy(p.data(), fixed, sizeof fixed);
    p[kOpOff] = 0;
    p[kOpOff + 1] = ARPOP_REQUEST;
    std::memcpy(&p[kShaOff], me.mac.data(), 6);
    std::memcpy(&p[kSpaOff], &me.ip.s_addr, 4);
    std::memcpy(&p[kTpaOff], &target.s_addr, 4);
    return p;
}

long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// True when buf is an ARP reply from target; its sender MAC goes to mac.
bool is_reply_from(const std::uint8_t* buf, ssize_t len, in_addr target, std::array<std::uint8_t, 6>& mac) {
    if (len < static_cast<ssize_t>(kArpLen)) return false;
    if (buf[0] != 0x00 || buf[1] != 0x01 || buf[2] != 0x08 || buf[3] != 0x00 || buf[4] != 6 || buf[5] != 4)
        return false;
    if (buf[kOpOff] != 0 || buf[kOpOff + 1] != ARPOP_REPLY) return false;
    if (std::memcmp(&buf[kSpaOff], &target.s_addr, 4) != 0) return false;
    std::memcpy(mac.data(), &buf[kShaOff], 6);
    return true;
}

}  // namespace

int arp_probe(in_addr target, const char* iface, int tries, std::array<std::uint8_t, 6>& mac) {
    iface_addrs me;
    if (int rc = read_iface(iface, me)) return rc;
    zel::unique_fd s(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (!s) return errno;
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ARP);
    ll.sll_ifindex = me.index;
    if (bind(s.get(), reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0) return errno;

    sockaddr_ll to = ll;
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xff, 6);
    auto request = build_request(me, target);
    for (int t = 0; t < tries; ++t) {
        if (sendto(s.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) <
            0)
            return errno;
        long long deadline = now_ms() + kWaitPerTryMs;
        for (long long left = kWaitPerTryMs; left > 0; left = deadline - now_ms()) {
            pollfd p{s.get(), POLLIN, 0};
            int n = poll(&p, 1, static_cast<int>(left));
            if (n < 0 && errno != EINTR) return errno;
            if (n <= 0) continue;
            std::uint8_t buf[128];
            sockaddr_ll from{};
            socklen_t flen = sizeof from;
            ssize_t len =
                recvfrom(s.get(), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &flen);
            if (len < 0) continue;
            if (from.sll_pkttype == PACKET_OUTGOING) continue;
            if (is_reply_from(buf, len, target, mac)) return 0;
        }
    }
    return ETIMEDOUT;
}

}  // namespace zel::arp
