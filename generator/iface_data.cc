// Interface address requests. The check runs once per tick, so the daemon keeps one datagram socket for it:
// opening and closing a socket per check would cost more than the two requests themselves.
#include "generator/iface_data.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/netlink_walk.h"
#include "common/unique_fd.h"

namespace zel::gen {

bool iface_data_update(iface_data& stored, const iface_data& fresh, bool mac_ok) {
    bool changed = stored.ip != fresh.ip;
    stored.ip = fresh.ip;
    if (mac_ok) {
        changed = changed || std::memcmp(stored.mac, fresh.mac, 6) != 0;
        std::memcpy(stored.mac, fresh.mac, 6);
    }
    return changed;
}

bool iface_data_read(int fd, const char* iface, iface_data& out) {
    out = iface_data{};
    zel::unique_fd own;
    if (fd < 0) {
        own.reset(socket(AF_INET, SOCK_DGRAM, 0));
        if (!own) return false;
        fd = own.get();
    }
    ifreq req{};
    std::strncpy(req.ifr_name, iface, IFNAMSIZ - 1);
    bool mac_ok = ioctl(fd, SIOCGIFHWADDR, &req) == 0;
    if (mac_ok) std::memcpy(out.mac, req.ifr_hwaddr.sa_data, 6);

    std::memset(&req, 0, sizeof req);
    std::strncpy(req.ifr_name, iface, IFNAMSIZ - 1);
    req.ifr_addr.sa_family = AF_INET;
    if (ioctl(fd, SIOCGIFADDR, &req) == 0) {
        sockaddr_in sin;
        std::memcpy(&sin, &req.ifr_addr, sizeof sin);
        out.ip = sin.sin_addr.s_addr;
    }
    return mac_ok;
}

bool iface_data_check(int fd, const char* iface, iface_data& stored) {
    iface_data fresh;
    bool mac_ok = iface_data_read(fd, iface, fresh);
    return iface_data_update(stored, fresh, mac_ok);
}

int iface_ipv6_watch_open() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_IPV6_IFADDR;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool iface_ipv6_changed(int fd, unsigned ifindex) {
    if (fd < 0) return false;
    bool changed = false;
    alignas(nlmsghdr) unsigned char buf[8192];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // A full buffer lost announcements: whatever they said, the addresses may have changed.
        if (n < 0 && errno == ENOBUFS) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return changed;
        std::ptrdiff_t left = n;
        for (auto* h = reinterpret_cast<const nlmsghdr*>(buf); zel::netlink_ok(h, left);
             h = zel::netlink_next(h, left)) {
            if ((h->nlmsg_type != RTM_NEWADDR && h->nlmsg_type != RTM_DELADDR) ||
                h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
                continue;
            const auto* m = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
            if (m->ifa_family == AF_INET6 && m->ifa_index == ifindex) changed = true;
        }
    }
}

}  // namespace zel::gen
