// zel-bench-recv: the bare receive loop the analyzer is measured against: a packet socket for all frames of
// the interface as zelrxd's receive threads once had it (no filter, no ring), one recvmsg per frame (a
// receive timeout instead of poll, so that no second system call is made per frame), counting the UDP test
// frames to the base port and nothing else. Ends after a second without frames (once some came) and prints
// the count.
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "common/packet_socket.h"
#include "common/receive_header.h"
#include "common/unique_fd.h"
#include "testframe/be.h"
#include "testframe/layout.h"

namespace {

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("Usage: zel-bench-recv IFACE [BASE-PORT]\nPrints: received N\n", stderr);
        return 2;
    }
    const auto base =
        static_cast<std::uint16_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : zel::tf::kDefaultUdpPort);
    zel::pkt::socket_setup setup;
    setup.iface = argv[1];
    setup.rcvbuf = 2000000;
    int err = 0;
    zel::unique_fd fd = zel::pkt::open_bound_socket(setup, &err);
    if (!fd) return 1;
    std::fputs("ready\n", stderr);
    std::fflush(stderr);
    static std::array<std::uint8_t, zel::tf::kFrameBufSize> buf;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(tpacket_auxdata))> ctl;
    sockaddr_ll from{};
    long count = 0;
    timeval wait{30, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (;;) {
        iovec iov{buf.data(), buf.size()};
        msghdr msg = zel::receive_header(&from, sizeof from, &iov, ctl.data(), ctl.size());
        const ssize_t n = recvmsg(fd.get(), &msg, 0);
        if (n < 0) break;  // idle for the whole timeout
        if (n < 42 || from.sll_pkttype != PACKET_HOST) continue;
        std::span<const std::uint8_t> f(buf.data(), static_cast<std::size_t>(n));
        std::uint16_t type = 0, dport = 0;
        zel::tf::get_be16(f, zel::tf::kEthTypeOff, type);
        zel::tf::get_be16(f, 36, dport);
        if (type == zel::tf::kEthertypeIpv4 && dport == base && ++count == 1) {
            wait = {1, 0};
            setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        }
    }
    std::printf("received %ld\n", count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
