// zel-relay: a wire with faults between two interfaces of one namespace, for the tests that need a network
// which loses or re-marks test frames in one direction only. Every frame that arrives on one interface leaves
// on the other as it came, except IPv4 UDP frames of the faulty direction: of those it drops every Nth and/or
// rewrites the DSCP (keeping the ECN bits, mending the header checksum). Frames from other protocols (ARP)
// always pass, so that the hosts on both sides find each other. A UDP checksum is written anew on the way:
// a sender's interface may leave it to be finished by hardware (as veth does), which a copy never is.
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testframe/be.h"
#include "testframe/checksum.h"
#include "testframe/layout.h"
#include "testframe/traffic_class.h"
#include "tests/tools/packet_socket.h"
#include "tests/tools/tool_kit.h"

namespace {

const char* kUsage =
    "Usage: zel-relay -a IFACE -b IFACE [-d ab|ba] [-n N] [-c DSCP]\n"
    "Relays every frame between the two interfaces. In direction -d (a to b, or b to a; default ab) it "
    "drops\n"
    "every Nth IPv4 UDP frame (-n) and sets the DSCP of the others to DSCP (-c, a number or a name).\n"
    "Writes \"ready\" to standard error once relaying; at SIGTERM it ends.\n";

struct fault {
    bool ab = true;
    long drop_every = 0;
    int dscp = -1;
};

bool udp_ipv4(std::span<const std::uint8_t> f, std::size_t& ip) {
    std::uint16_t type = 0;
    ip = zel::tf::kEthHdrLen;
    if (!zel::tf::get_be16(f, zel::tf::kEthTypeOff, type)) return false;
    while (type == zel::tf::kTpidCustomer || type == zel::tf::kTpidService) {
        if (!zel::tf::get_be16(f, ip + 2, type)) return false;
        ip += zel::tf::kVlanTagLen;
    }
    return type == zel::tf::kEthertypeIpv4 && f.size() >= ip + zel::tf::kIpHdrLen &&
           f[ip + zel::tf::kIpProtoOff] == 17;
}

void finish_udp_checksum(std::span<std::uint8_t> f, std::size_t ip) {
    const std::size_t hl = 4u * (f[ip] & 0x0Fu), udp = ip + hl;
    std::uint16_t len = 0, csum = 0;
    if (!zel::tf::get_be16(f, udp + zel::tf::kUdpLenOff, len) ||
        !zel::tf::get_be16(f, udp + zel::tf::kUdpCsumOff, csum) || csum == 0 || len < zel::tf::kUdpHdrLen ||
        udp + len > f.size())
        return;
    zel::tf::put_be16(f, udp + zel::tf::kUdpCsumOff, 0);
    std::uint32_t sum = zel::tf::ones_sum(f.subspan(ip + zel::tf::kIpSrcOff, 8));
    sum += zel::tf::kIpProtoUdp;
    sum += len;
    const std::uint16_t c = zel::tf::fold_checksum(zel::tf::ones_sum(f.subspan(udp, len), sum));
    zel::tf::put_be16(f, udp + zel::tf::kUdpCsumOff, c == 0 ? 0xFFFF : c);
}

int run(int argc, char** argv) {
    const char* a = nullptr;
    const char* b = nullptr;
    fault flt;
    int c;
    while ((c = getopt(argc, argv, "a:b:d:n:c:h")) != -1) {
        switch (c) {
            case 'a':
                a = optarg;
                break;
            case 'b':
                b = optarg;
                break;
            case 'd':
                if (std::strcmp(optarg, "ab") != 0 && std::strcmp(optarg, "ba") != 0)
                    return zel::test::print_usage(kUsage, 2);
                flt.ab = std::strcmp(optarg, "ab") == 0;
                break;
            case 'n':
                flt.drop_every = std::strtol(optarg, nullptr, 10);
                break;
            case 'c':
                flt.dscp = zel::tf::parse_dscp(optarg);
                if (flt.dscp < 0) return zel::test::print_usage(kUsage, 2);
                break;
            case 'h':
                return zel::test::print_usage(kUsage, 0);
            default:
                return zel::test::print_usage(kUsage, 2);
        }
    }
    if (a == nullptr || b == nullptr || flt.drop_every < 0) return zel::test::print_usage(kUsage, 2);
    zel::unique_fd fa = zel::test::open_packet_socket(a, false), fb = zel::test::open_packet_socket(b, false);
    if (!fa || !fb) {
        std::perror("packet socket");
        return 1;
    }
    const int one = 1;
    setsockopt(fa.get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    setsockopt(fb.get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    std::fputs("ready\n", stderr);
    static std::array<std::uint8_t, 65536> buf;
    long udp_seen = 0;
    for (;;) {
        pollfd p[2] = {{fa.get(), POLLIN, 0}, {fb.get(), POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if ((p[i].revents & POLLIN) == 0) continue;
            const ssize_t n = recv(p[i].fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n <= 0) continue;
            const auto f = std::span<std::uint8_t>(buf.data(), static_cast<std::size_t>(n));
            const bool faulty = (i == 0) == flt.ab;
            std::size_t ip = 0;
            const bool udp = udp_ipv4(f, ip);
            if (udp) finish_udp_checksum(f, ip);
            if (faulty && udp) {
                ++udp_seen;
                if (flt.drop_every > 0 && udp_seen % flt.drop_every == 0) continue;
                if (flt.dscp >= 0) {
                    f[ip + zel::tf::kIpTosOff] =
                        zel::tf::tos_byte(flt.dscp, zel::tf::tos_ecn(f[ip + zel::tf::kIpTosOff]));
                    const std::size_t hl = 4u * (f[ip] & 0x0Fu);
                    zel::tf::put_be16(f, ip + zel::tf::kIpCsumOff, 0);
                    zel::tf::put_be16(f, ip + zel::tf::kIpCsumOff, zel::tf::inet_checksum(f.subspan(ip, hl)));
                }
            }
            send(p[1 - i].fd, f.data(), f.size(), 0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
