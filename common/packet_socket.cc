// Opening packet sockets, each failing step named, and reading their control messages.
#include "common/packet_socket.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zel::pkt {

namespace {

zel::unique_fd fail(const socket_setup& s, const char* step, int* err) {
    const int e = errno != 0 ? errno : EINVAL;
    if (s.report) std::perror(step);
    *err = e;
    errno = e;
    return zel::unique_fd();
}

template <class F>
void walk(const msghdr& msg, F&& on_message) {
    const auto* base = static_cast<const unsigned char*>(msg.msg_control);
    if (base == nullptr) return;
    for (const cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm != nullptr;
         cm = CMSG_NXTHDR(const_cast<msghdr*>(&msg), const_cast<cmsghdr*>(cm))) {
        if (cm->cmsg_len < sizeof(cmsghdr)) return;
        const auto start = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(cm) - base);
        if (cm->cmsg_len > msg.msg_controllen - start) return;
        if (on_message(*cm)) return;
    }
}

}  // namespace

removed_tag removed_tag_of(std::uint32_t tp_status, std::uint16_t tci, std::uint16_t tpid) {
    if ((tp_status & TP_STATUS_VLAN_VALID) == 0 && tci == 0) return {false, 0};
    return {true, tci, (tp_status & TP_STATUS_VLAN_TPID_VALID) != 0 ? tpid : std::uint16_t{0x8100}};
}

removed_tag removed_tag_of(const msghdr& msg) {
    removed_tag tag{false, 0};
    constexpr std::size_t kThroughTci = offsetof(tpacket_auxdata, tp_vlan_tci) + sizeof(std::uint16_t);
    walk(msg, [&](const cmsghdr& cm) {
        if (cm.cmsg_level != SOL_PACKET || cm.cmsg_type != PACKET_AUXDATA) return false;
        if (cm.cmsg_len < CMSG_LEN(kThroughTci)) return false;
        tpacket_auxdata aux{};
        std::memcpy(&aux, CMSG_DATA(&cm), std::min<std::size_t>(sizeof aux, cm.cmsg_len - CMSG_LEN(0)));
        tag = removed_tag_of(aux.tp_status, aux.tp_vlan_tci, aux.tp_vlan_tpid);
        return tag.present;
    });
    return tag;
}

std::int64_t kernel_time_of(const msghdr& msg) {
    std::int64_t ns = 0;
    walk(msg, [&](const cmsghdr& cm) {
        if (cm.cmsg_level != SOL_SOCKET || cm.cmsg_type != SO_TIMESTAMPNS ||
            cm.cmsg_len < CMSG_LEN(sizeof(timespec)))
            return false;
        timespec ts{};
        std::memcpy(&ts, CMSG_DATA(&cm), sizeof ts);
        ns = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        return true;
    });
    return ns;
}

int attach_filter(int fd, std::span<const sock_filter> program) {
    sock_fprog prog{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog);
}

zel::unique_fd open_packet_socket(const socket_setup& s, int* err) {
    errno = 0;
    // Protocol 0: no frame is queued until the bind, after the filter is in place.
    zel::unique_fd fd(socket(AF_PACKET, SOCK_RAW, 0));
    if (!fd) return fail(s, "socket RAW", err);
    if (s.bind_to_device && setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, s.iface,
                                       static_cast<socklen_t>(std::strlen(s.iface))) != 0)
        return fail(s, "setsockopt SO_BINDTODEVICE", err);
    if (s.rcvbuf != 0 && setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &s.rcvbuf, sizeof s.rcvbuf) != 0)
        return fail(s, "setsockopt SO_RCVBUF", err);
    const int one = 1;
    if (s.aux_data && setsockopt(fd.get(), SOL_PACKET, PACKET_AUXDATA, &one, sizeof one) != 0)
        return fail(s, "setsockopt PACKET_AUXDATA", err);
    if (s.timestamps && setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one) != 0)
        return fail(s, "setsockopt SO_TIMESTAMPNS", err);
    if (!s.filter.empty() && attach_filter(fd.get(), s.filter) != 0)
        return fail(s, "setsockopt SO_ATTACH_FILTER", err);
    // Kernels before 4.20 do not know the option; they show the outgoing frames, which the filters drop.
    if (s.ignore_outgoing) setsockopt(fd.get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    *err = 0;
    return fd;
}

int bind_packet_socket(int fd, const socket_setup& s, int* err) {
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = static_cast<int>(if_nametoindex(s.iface));
    sll.sll_halen = 6;
    // Index 0 would bind to every interface (an empty name gets past SO_BINDTODEVICE): refuse it.
    if (sll.sll_ifindex == 0) errno = ENODEV;
    if (sll.sll_ifindex == 0 || bind(fd, reinterpret_cast<const sockaddr*>(&sll), sizeof sll) != 0) {
        fail(s, "bind RAW", err);
        return -1;
    }
    *err = 0;
    return 0;
}

zel::unique_fd open_bound_socket(const socket_setup& s, int* err) {
    zel::unique_fd fd = open_packet_socket(s, err);
    if (fd && bind_packet_socket(fd.get(), s, err) != 0) fd.reset();
    return fd;
}

}  // namespace zel::pkt
