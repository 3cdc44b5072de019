// The routing socket that announces address changes, and the dump of the interface's IPv4 and IPv6 addresses
// that each announcement brings about. A change of any interface's address is announced; the dump picks out
// the reflector's. Dumping the whole list anew, rather than applying the announcements one by one, also mends
// an announcement lost to a full socket buffer.
#include "reflector/addr_watch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/netlink_walk.h"

namespace zel::refl {
namespace {

volatile std::sig_atomic_t g_changed = 0;

void on_sigio(int) { g_changed = 1; }

// Room for one part of a dump: the kernel fills at most 32 KiB per read.
alignas(nlmsghdr) std::array<unsigned char, 65536> g_dump_buf;

// The address of one RTM_NEWADDR message if it belongs to ifindex: the local address (which differs from
// IFA_ADDRESS, the peer, on point-to-point links), its prefix length and its broadcast address.
void take_address(const nlmsghdr* h, unsigned ifindex, own_addrs& out) {
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
    const auto* m = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    if (m->ifa_index != ifindex) return;
    if (m->ifa_family == AF_INET6) {
        // IPv6 names its own address in IFA_ADDRESS (IFA_LOCAL only beside a peer address).
        int len = static_cast<int>(IFA_PAYLOAD(h));
        ip6_addr local{}, address{};
        bool has_local = false, has_address = false;
        for (const rtattr* a = IFA_RTA(m); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            if (RTA_PAYLOAD(a) != local.size()) continue;
            if (a->rta_type == IFA_LOCAL) {
                std::memcpy(local.data(), RTA_DATA(a), local.size());
                has_local = true;
            } else if (a->rta_type == IFA_ADDRESS) {
                std::memcpy(address.data(), RTA_DATA(a), address.size());
                has_address = true;
            }
        }
        if (has_local || has_address) own_add6(out, has_local ? local : address);
        return;
    }
    if (m->ifa_family != AF_INET) return;
    std::uint32_t local = 0, address = 0, broadcast = 0;
    bool has_local = false, has_address = false;
    int len = static_cast<int>(IFA_PAYLOAD(h));
    for (const rtattr* a = IFA_RTA(m); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (RTA_PAYLOAD(a) < sizeof(std::uint32_t)) continue;
        std::uint32_t v = 0;
        std::memcpy(&v, RTA_DATA(a), sizeof v);
        v = ntohl(v);
        if (a->rta_type == IFA_LOCAL) {
            local = v;
            has_local = true;
        } else if (a->rta_type == IFA_ADDRESS) {
            address = v;
            has_address = true;
        } else if (a->rta_type == IFA_BROADCAST) {
            broadcast = v;
        }
    }
    if (has_local || has_address) own_add(out, has_local ? local : address, m->ifa_prefixlen, broadcast);
}

// Reads the IPv4 and IPv6 addresses of ifindex; 0, or an error number, with out untouched.
int read_addresses(unsigned ifindex, own_addrs& out) {
    zel::unique_fd nl(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!nl) return errno;
    struct {
        nlmsghdr h;
        ifaddrmsg m;
    } req{};
    req.h.nlmsg_len = sizeof req;
    req.h.nlmsg_type = RTM_GETADDR;
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.h.nlmsg_seq = 1;
    req.m.ifa_family = AF_UNSPEC;  // both families
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(nl.get(), &req, sizeof req, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return errno;
    own_addrs fresh;
    for (;;) {
        const ssize_t n = recv(nl.get(), g_dump_buf.data(), g_dump_buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        std::ptrdiff_t left = n;
        for (auto* h = reinterpret_cast<const nlmsghdr*>(g_dump_buf.data()); zel::netlink_ok(h, left);
             h = zel::netlink_next(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                out = fresh;
                return 0;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                return h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error < 0 ? -e->error : EIO;
            }
            if (h->nlmsg_type == RTM_NEWADDR) take_address(h, ifindex, fresh);
        }
    }
}

}  // namespace

int addr_watch_open(const char* iface, addr_watch& w, own_addrs& own) {
    w.ifindex = if_nametoindex(iface);
    if (w.ifindex == 0) {
        const int e = errno;
        std::perror("if_nametoindex");
        return e;
    }
    struct sigaction sa {};
    sa.sa_handler = on_sigio;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGIO, &sa, nullptr) != 0) {
        const int e = errno;
        std::perror("sigaction SIGIO");
        return e;
    }
    w.events.reset(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!w.events) {
        const int e = errno;
        std::perror("socket NETLINK");
        return e;
    }
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(w.events.get(), reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
        const int e = errno;
        std::perror("bind NETLINK");
        w.events.reset();
        return e;
    }
    if (fcntl(w.events.get(), F_SETOWN, getpid()) != 0 ||
        fcntl(w.events.get(), F_SETFL, O_ASYNC | O_NONBLOCK) != 0) {
        const int e = errno;
        std::perror("fcntl NETLINK");
        w.events.reset();
        return e;
    }
    g_changed = 0;
    if (const int e = read_addresses(w.ifindex, own); e != 0) {
        errno = e;
        std::perror("read addresses");
        w.events.reset();
        return e;
    }
    return 0;
}

bool addr_watch_pending() { return g_changed != 0; }

void addr_watch_refresh(addr_watch& w, own_addrs& own) {
    g_changed = 0;
    // What the announcements say does not matter, only that there were some: they are thrown away. A full
    // buffer reports ENOBUFS once; reading on empties it all the same.
    for (;;) {
        const ssize_t n = recv(w.events.get(), g_dump_buf.data(), g_dump_buf.size(), MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == ENOBUFS || errno == EINTR))) continue;
        break;
    }
    if (const int e = read_addresses(w.ifindex, own); e != 0) {
        errno = e;
        std::perror("read addresses");
    }
}

}  // namespace zel::refl
