// Neighbour discovery (RFC 4861) for libarp. The table is read with one netlink dump; a solicitation goes to
// the target's solicited-node multicast address from the interface's link-local address (or from the
// unspecified address while it has none, which a peer answers to all nodes), carrying our link-layer
// address. The socket is bound before the first solicitation goes out, so a fast advertisement cannot be
// missed; each try has its own deadline on the monotonic clock.
#include "extlib/arp/ndp_probe.h"

#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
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
#include <vector>

#include "common/ipv6_source.h"
#include "common/netlink_walk.h"
#include "common/unique_fd.h"
#include "extlib/arp/arp_probe.h"
#include "testframe/checksum.h"

namespace zel::arp {

namespace {

constexpr std::uint8_t kIcmp6 = 58;
constexpr std::uint8_t kNeighSolicit = 135, kNeighAdvert = 136;
constexpr std::uint8_t kOptSourceLl = 1, kOptTargetLl = 2;
constexpr std::size_t kIp6Len = 40, kNsLen = 24, kOptLen = 8;

long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool nonzero(const std::uint8_t* mac) {
    for (int i = 0; i < 6; ++i)
        if (mac[i]) return true;
    return false;
}

// ICMPv6 checksum over the pseudo header (addresses, length, next header) and the message.
std::uint16_t icmp6_checksum(const std::uint8_t* ip6, const std::uint8_t* msg, std::size_t len) {
    std::uint32_t sum = tf::ones_sum({ip6 + 8, 32});
    sum += static_cast<std::uint32_t>(len) + kIcmp6;
    return tf::fold_checksum(tf::ones_sum({msg, len}, sum));
}

std::vector<std::uint8_t> build_solicit(const in6_addr& src, const in6_addr& target,
                                        const std::uint8_t* mac) {
    const bool anonymous = IN6_IS_ADDR_UNSPECIFIED(&src);  // no source link-layer option from ::
    const std::size_t icmp_len = kNsLen + (anonymous ? 0 : kOptLen);
    std::vector<std::uint8_t> p(kIp6Len + icmp_len, 0);
    p[0] = 0x60;
    p[4] = static_cast<std::uint8_t>(icmp_len >> 8);
    p[5] = static_cast<std::uint8_t>(icmp_len);
    p[6] = kIcmp6;
    p[7] = 255;  // hop limit 255: receivers drop neighbour discovery that crossed a router
    std::memcpy(&p[8], src.s6_addr, 16);
    const std::uint8_t group[13] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff};
    std::memcpy(&p[24], group, sizeof group);
    std::memcpy(&p[37], &target.s6_addr[13], 3);
    std::uint8_t* m = &p[kIp6Len];
    m[0] = kNeighSolicit;
    std::memcpy(&m[8], target.s6_addr, 16);
    if (!anonymous) {
        m[24] = kOptSourceLl;
        m[25] = 1;  // in units of 8 bytes
        std::memcpy(&m[26], mac, 6);
    }
    const std::uint16_t c = icmp6_checksum(p.data(), m, icmp_len);
    m[2] = static_cast<std::uint8_t>(c >> 8);
    m[3] = static_cast<std::uint8_t>(c);
    return p;
}

// True when the IPv6 packet is a neighbour advertisement for target; the MAC from its target link-layer
// option, else the frame's source address.
bool is_advert_for(const std::uint8_t* p, std::size_t len, const in6_addr& target, const sockaddr_ll& from,
                   std::array<std::uint8_t, 6>& mac) {
    if (len < kIp6Len + kNsLen || (p[0] >> 4) != 6 || p[6] != kIcmp6 || p[7] != 255) return false;
    const std::uint8_t* m = p + kIp6Len;
    if (m[0] != kNeighAdvert || m[1] != 0 || std::memcmp(&m[8], target.s6_addr, 16) != 0) return false;
    for (std::size_t at = kNsLen; at + 2 <= len - kIp6Len;) {
        const std::size_t olen = 8u * m[at + 1];
        if (olen == 0 || at + olen > len - kIp6Len) break;
        if (m[at] == kOptTargetLl && olen >= 8 && nonzero(&m[at + 2])) {
            std::memcpy(mac.data(), &m[at + 2], 6);
            return true;
        }
        at += olen;
    }
    if (from.sll_halen != 6 || !nonzero(from.sll_addr)) return false;
    std::memcpy(mac.data(), from.sll_addr, 6);
    return true;
}

}  // namespace

bool neigh_lookup6(const in6_addr& addr, const char* iface, std::array<std::uint8_t, 6>& mac) {
    const int index = static_cast<int>(if_nametoindex(iface));
    if (index == 0) return false;
    zel::unique_fd s(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!s) return false;
    timeval tv{1, 0};  // the kernel answers a dump at once; this only bounds a wait that should never come
    setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    struct {
        nlmsghdr nh;
        ndmsg nd;
    } req{};
    req.nh.nlmsg_len = sizeof req;
    req.nh.nlmsg_type = RTM_GETNEIGH;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.nh.nlmsg_seq = 1;
    req.nd.ndm_family = AF_INET6;
    if (send(s.get(), &req, sizeof req, 0) < 0) return false;
    constexpr int kUsable = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT;
    alignas(nlmsghdr) static thread_local std::uint8_t buf[32768];
    bool found = false;
    for (;;) {
        const ssize_t n = recv(s.get(), buf, sizeof buf, 0);
        if (n <= 0) return found;
        std::ptrdiff_t left = n;
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); zel::netlink_ok(h, left);
             h = zel::netlink_next(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return found;
            if (h->nlmsg_type != RTM_NEWNEIGH || found) continue;
            const auto* nd = static_cast<const ndmsg*>(NLMSG_DATA(h));
            if (nd->ndm_family != AF_INET6 || nd->ndm_ifindex != index || !(nd->ndm_state & kUsable))
                continue;
            int alen = static_cast<int>(RTM_PAYLOAD(h));
            bool dst_ok = false;
            std::array<std::uint8_t, 6> ll{};
            bool ll_ok = false;
            for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const std::uint8_t*>(nd) +
                                                           NLMSG_ALIGN(sizeof(ndmsg)));
                 RTA_OK(a, alen); a = RTA_NEXT(a, alen)) {
                if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == 16)
                    dst_ok = std::memcmp(RTA_DATA(a), addr.s6_addr, 16) == 0;
                if (a->rta_type == NDA_LLADDR && RTA_PAYLOAD(a) == 6) {
                    std::memcpy(ll.data(), RTA_DATA(a), 6);
                    ll_ok = nonzero(ll.data());
                }
            }
            if (dst_ok && ll_ok) {
                mac = ll;
                found = true;
            }
        }
    }
}

int ndp_probe(const in6_addr& target, const char* iface, int tries, std::array<std::uint8_t, 6>& mac) {
    zel::unique_fd s(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IPV6)));
    if (!s) return errno;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, iface, IFNAMSIZ - 1);
    if (ioctl(s.get(), SIOCGIFINDEX, &ifr) < 0) return errno;
    const int index = ifr.ifr_ifindex;
    if (ioctl(s.get(), SIOCGIFHWADDR, &ifr) < 0) return errno;
    if (ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER) return EPFNOSUPPORT;
    std::uint8_t own[6];
    std::memcpy(own, ifr.ifr_hwaddr.sa_data, 6);
    in6_addr link_local{};
    in6_addr fe80{};
    fe80.s6_addr[0] = 0xfe;
    fe80.s6_addr[1] = 0x80;
    if (!zel::ipv6_source_for(iface, fe80, link_local)) link_local = in6addr_any;

    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_IPV6);
    ll.sll_ifindex = index;
    if (bind(s.get(), reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0) return errno;
    sockaddr_ll to = ll;
    to.sll_halen = 6;
    const std::uint8_t group_mac[6] = {
        0x33, 0x33, 0xff, target.s6_addr[13], target.s6_addr[14], target.s6_addr[15]};
    std::memcpy(to.sll_addr, group_mac, 6);
    const std::vector<std::uint8_t> solicit = build_solicit(link_local, target, own);
    for (int t = 0; t < tries; ++t) {
        if (sendto(s.get(), solicit.data(), solicit.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) <
            0)
            return errno;
        const long long deadline = now_ms() + kWaitPerTryMs;
        for (long long left = kWaitPerTryMs; left > 0; left = deadline - now_ms()) {
            pollfd p{s.get(), POLLIN, 0};
            const int n = poll(&p, 1, static_cast<int>(left));
            if (n < 0 && errno != EINTR) return errno;
            if (n <= 0) continue;
            std::uint8_t buf[256];
            sockaddr_ll from{};
            socklen_t flen = sizeof from;
            const ssize_t len =
                recvfrom(s.get(), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &flen);
            if (len < 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
            if (is_advert_for(buf, static_cast<std::size_t>(len), target, from, mac)) return 0;
        }
    }
    return ETIMEDOUT;
}

}  // namespace zel::arp
