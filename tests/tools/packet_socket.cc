// Packet-socket plumbing for the test tools.
#include "tests/tools/packet_socket.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "common/packet_socket.h"
#include "common/receive_header.h"

namespace zel::test {

int iface_index(const char* iface) { return static_cast<int>(if_nametoindex(iface)); }

zel::unique_fd open_packet_socket(const char* iface, bool aux_data) {
    zel::pkt::socket_setup s;
    s.iface = iface;
    s.bind_to_device = false;
    s.aux_data = aux_data;
    s.report = false;
    int err = 0;
    return zel::pkt::open_bound_socket(s, &err);
}

static_assert(sizeof(received_frame::control) >= zel::pkt::kControlSize);

ssize_t receive_frame(int fd, std::span<std::uint8_t> buf, int flags, received_frame& out) {
    iovec iov{buf.data(), buf.size()};
    out.from = {};
    out.msg = zel::receive_header(&out.from, sizeof out.from, &iov, out.control, sizeof out.control);
    const ssize_t n = recvmsg(fd, &out.msg, flags);
    out.msg.msg_iov = nullptr;  // iov lives no longer than this call
    out.msg.msg_iovlen = 0;
    return n;
}

bool iface_mac(const char* iface, std::uint8_t mac[6]) {
    zel::unique_fd s(socket(AF_INET, SOCK_DGRAM, 0));
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", iface);
    if (!s || ioctl(s.get(), SIOCGIFHWADDR, &ifr) != 0) return false;
    std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return true;
}

bool iface_ipv4(const char* iface, std::uint32_t* addr) {
    zel::unique_fd s(socket(AF_INET, SOCK_DGRAM, 0));
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", iface);
    if (!s || ioctl(s.get(), SIOCGIFADDR, &ifr) != 0) return false;
    *addr = ntohl(reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr.s_addr);
    return true;
}

bool parse_hex(const std::string& text, std::vector<std::uint8_t>& out) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':' && c != '\n') digits += c;
    if (digits.size() % 2) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned b;
        if (std::sscanf(digits.substr(i, 2).c_str(), "%2x", &b) != 1) return false;
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return true;
}

std::string to_hex(const std::uint8_t* data, std::size_t len) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(len * 2);
    for (std::size_t i = 0; i < len; ++i) {
        s += d[data[i] >> 4];
        s += d[data[i] & 15];
    }
    return s;
}

}  // namespace zel::test
