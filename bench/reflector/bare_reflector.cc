// reflector-bench-bare: the least a reflector can do, as the benchmark's yardstick. Receives on a packet
// socket, and sends every untagged UDP frame addressed to this host and its port straight back with the
// Ethernet addresses, IPv4 addresses and UDP ports swapped; no tags, no mark, no clock, no payload rewrite.
// With -s it also reads the clock right before each send and writes it where a reflector's send timestamp
// goes (payload bytes 4-11, the UDP checksum cleared): the least a reflector's send path can be, for the
// delay truth benchmark to hold the reflector's against.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/unique_fd.h"
#include "testframe/be.h"
#include "testframe/layout.h"
#include "testframe/ntp.h"
#include "tests/tools/tool_kit.h"

namespace {

const char* kUsage =
    "Usage: reflector-bench-bare -i IFACE -p PORT [-s]\n"
    "Sends untagged UDP frames to PORT on IFACE back with addresses and ports swapped (-s: and the clock,\n"
    "read right before the send, as the reflector's send timestamp). Writes \"ready\" to standard error "
    "once\n"
    "receiving; runs until killed.\n";

constexpr int kRcvBuf = 2000000;  // as the reflector asks for
constexpr std::size_t kIp = zel::tf::kEthHdrLen, kUdp = kIp + zel::tf::kIpHdrLen,
                      kPayload = kUdp + zel::tf::kUdpHdrLen;

int run(int argc, char** argv) {
    const char* iface = nullptr;
    long port = -1;
    bool stamp = false;
    int c;
    while ((c = getopt(argc, argv, "i:p:sh")) != -1) {
        switch (c) {
            case 'i':
                iface = optarg;
                break;
            case 'p':
                port = std::strtol(optarg, nullptr, 10);
                break;
            case 's':
                stamp = true;
                break;
            case 'h':
                return zel::test::print_usage(kUsage, 0);
            default:
                return zel::test::print_usage(kUsage, 2);
        }
    }
    if (iface == nullptr || port <= 0 || port > 65535) return zel::test::print_usage(kUsage, 2);
    // Holds the port as the reflector does, so that the kernel treats both alike.
    zel::unique_fd holder(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!holder || bind(holder.get(), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
        std::perror("reflector-bench-bare: port");
        return 1;
    }
    zel::unique_fd fd(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL)));
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = static_cast<int>(if_nametoindex(iface));
    if (!fd || setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &kRcvBuf, sizeof kRcvBuf) != 0 ||
        sll.sll_ifindex == 0 || bind(fd.get(), reinterpret_cast<const sockaddr*>(&sll), sizeof sll) != 0) {
        std::perror("reflector-bench-bare: packet socket");
        return 1;
    }
    std::fputs("ready\n", stderr);
    static std::array<std::uint8_t, zel::tf::kFrameBufSize> buf;
    const std::uint8_t port_hi = static_cast<std::uint8_t>(port >> 8),
                       port_lo = static_cast<std::uint8_t>(port);
    for (;;) {
        sockaddr_ll from{};
        socklen_t fromlen = sizeof from;
        const ssize_t n =
            recvfrom(fd.get(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromlen);
        if (n < static_cast<ssize_t>(kUdp + zel::tf::kUdpHdrLen) || from.sll_pkttype != PACKET_HOST) continue;
        if (buf[kIp + zel::tf::kIpProtoOff] != zel::tf::kIpProtoUdp || buf[kUdp + 2] != port_hi ||
            buf[kUdp + 3] != port_lo)
            continue;
        std::swap_ranges(buf.begin(), buf.begin() + 6, buf.begin() + 6);
        std::swap_ranges(buf.begin() + kIp + 12, buf.begin() + kIp + 16, buf.begin() + kIp + 16);
        std::swap_ranges(buf.begin() + kUdp, buf.begin() + kUdp + 2, buf.begin() + kUdp + 2);
        if (stamp && n >= static_cast<ssize_t>(kPayload + zel::tf::kRefTsFracOff + 4)) {
            const std::span<std::uint8_t> frame(buf.data(), static_cast<std::size_t>(n));
            zel::tf::put_be16(frame, kUdp + zel::tf::kUdpCsumOff, 0);
            const zel::tf::ntp_ts now = zel::tf::ntp_now();
            zel::tf::put_be32(frame, kPayload + zel::tf::kRefTsSecOff, now.sec);
            zel::tf::put_be32(frame, kPayload + zel::tf::kRefTsFracOff, now.frac);
        }
        sendto(fd.get(), buf.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from),
               sizeof from);
    }
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
