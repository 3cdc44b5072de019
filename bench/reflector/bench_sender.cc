// reflector-bench-sender: offers 64-byte UDP test frames to a reflector at a series of rates and counts the
// replies that come back, one line per rate. Each rate step marks its frames with the step number in the top
// byte of the sequence number, so that late replies of one step are never counted for the next.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/mac_addr.h"
#include "common/unique_fd.h"
#include "testframe/be.h"
#include "testframe/frame.h"
#include "tests/tools/packet_socket.h"
#include "tests/tools/tool_kit.h"

namespace {

const char* kUsage =
    "Usage: reflector-bench-sender -i IFACE -m DST-MAC -d DST-IP -p PORT [-r RATES] [-t MSEC]\n"
    "Sends 64-byte UDP test frames (flow 1, base port PORT) at each rate in frames per second for MSEC\n"
    "milliseconds (default 300) and prints per rate:\n"
    "  rate=R offered=O sent=N received=M\n"
    "where O is the rate the sender really reached. RATES is a comma-separated list (default\n"
    "10000,50000,100000).\n";

constexpr int kMaxSteps = 255;
constexpr long kDrainMs = 200;
constexpr std::size_t kBatch = 32;

struct options {
    const char* iface = nullptr;
    std::uint8_t dst_mac[6] = {};
    std::uint32_t dst_ip = 0;
    long port = -1;
    std::vector<long> rates{10000, 50000, 100000};
    long step_ms = 300;
};

std::int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

bool parse_rates(const char* s, std::vector<long>& out) {
    out.clear();
    for (const std::string& item : zel::test::split(s, ',')) {
        long v = 0;
        if (!zel::test::parse_long(item.c_str(), 1, 100000000, v)) return false;
        out.push_back(v);
    }
    return out.size() <= kMaxSteps;
}

int parse(int argc, char** argv, options& o) {
    bool have_mac = false, have_ip = false;
    int c;
    while ((c = getopt(argc, argv, "i:m:d:p:r:t:h")) != -1) {
        bool ok = true;
        switch (c) {
            case 'i':
                o.iface = optarg;
                break;
            case 'm':
                ok = have_mac = zel::parse_mac(optarg, o.dst_mac, zel::mac_syntax::scanf_pairs);
                break;
            case 'd': {
                in_addr a;
                ok = have_ip = inet_pton(AF_INET, optarg, &a) == 1;
                o.dst_ip = ntohl(a.s_addr);
                break;
            }
            case 'p':
                o.port = std::strtol(optarg, nullptr, 10);
                break;
            case 'r':
                ok = parse_rates(optarg, o.rates);
                break;
            case 't':
                o.step_ms = std::strtol(optarg, nullptr, 10);
                break;
            case 'h':
                return zel::test::print_usage(kUsage, 0);
            default:
                ok = false;
        }
        if (!ok) return zel::test::print_usage(kUsage, 2);
    }
    if (!o.iface || !have_mac || !have_ip || o.port <= 0 || o.port > 65534 || o.step_ms <= 0 ||
        o.step_ms > 10000)
        return zel::test::print_usage(kUsage, 2);
    return -1;
}

// Counts the replies of the flow (swapped ports) per step until told to stop.
void count_replies(int fd, std::uint16_t port, std::array<std::atomic<long>, kMaxSteps + 1>& counts,
                   const std::atomic<bool>& stop) {
    static std::array<std::uint8_t, zel::tf::kFrameBufSize> buf;
    constexpr std::size_t ip = zel::tf::kEthHdrLen, udp = ip + zel::tf::kIpHdrLen,
                          p = udp + zel::tf::kUdpHdrLen;
    const std::span<const std::uint8_t> b(buf);
    while (!stop.load(std::memory_order_relaxed)) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        sockaddr_ll from{};
        socklen_t fromlen = sizeof from;
        const ssize_t n =
            recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromlen);
        if (n < static_cast<ssize_t>(p + 4) || from.sll_pkttype != PACKET_HOST) continue;
        std::uint16_t sport = 0, dport = 0;
        std::uint32_t seq = 0;
        zel::tf::get_be16(b, udp, sport);
        zel::tf::get_be16(b, udp + 2, dport);
        zel::tf::get_be32(b, p, seq);
        if (buf[ip + zel::tf::kIpProtoOff] != zel::tf::kIpProtoUdp || sport != port || dport != port + 1)
            continue;
        counts[seq >> 24].fetch_add(1, std::memory_order_relaxed);
    }
}

int run(int argc, char** argv) {
    options o;
    if (const int r = parse(argc, argv, o); r >= 0) return r;
    zel::tf::frame_desc d;
    d.size = 64;
    d.layer = zel::tf::layer_code(zel::tf::layer::udp);
    d.flow_id = 1;
    d.base_port = static_cast<std::uint16_t>(o.port);
    std::copy(o.dst_mac, o.dst_mac + 6, d.dst_mac);
    d.dst_ip = o.dst_ip;
    if (!zel::test::iface_mac(o.iface, d.src_mac) || !zel::test::iface_ipv4(o.iface, &d.src_ip)) {
        std::fprintf(stderr, "reflector-bench-sender: no address on %s\n", o.iface);
        return 1;
    }
    static std::array<std::uint8_t, zel::tf::kFrameBufSize> frame;
    std::size_t len = 0, hdr = 0;
    if (zel::tf::frame_build(d, frame, &len, &hdr) != 0) return 1;

    // Sending socket: protocol 0, so that it receives nothing. Receiving socket: IPv4 only, a large buffer.
    const int ifindex = static_cast<int>(if_nametoindex(o.iface));
    zel::unique_fd tx(socket(AF_PACKET, SOCK_RAW, 0));
    zel::unique_fd rx(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_IP)));
    sockaddr_ll bind_to{};
    bind_to.sll_family = AF_PACKET;
    bind_to.sll_protocol = htons(ETH_P_IP);
    bind_to.sll_ifindex = ifindex;
    if (rx && bind(rx.get(), reinterpret_cast<const sockaddr*>(&bind_to), sizeof bind_to) != 0) rx.reset();
    // Holds the flow's own port, so that the kernel drops the replies quietly instead of answering them.
    zel::unique_fd holder(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<std::uint16_t>(o.port + 1));
    if (!tx || !rx || !holder ||
        bind(holder.get(), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
        std::perror("reflector-bench-sender: sockets");
        return 1;
    }
    const int big = 8 << 20, one = 1;
    setsockopt(rx.get(), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    setsockopt(tx.get(), SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = ifindex;
    to.sll_halen = 6;

    std::array<std::atomic<long>, kMaxSteps + 1> counts{};
    std::atomic<bool> stop{false};
    std::thread receiver(count_replies, rx.get(), static_cast<std::uint16_t>(o.port), std::ref(counts),
                         std::cref(stop));
    // Frames that are due together leave in one sendmmsg call, so that the sender outruns the reflectors.
    static std::array<std::array<std::uint8_t, 64>, kBatch> batch;
    std::array<iovec, kBatch> iov{};
    std::array<mmsghdr, kBatch> msgs{};
    for (std::size_t k = 0; k < kBatch; ++k) {
        std::copy(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(len), batch[k].begin());
        iov[k] = {batch[k].data(), len};
        msgs[k].msg_hdr.msg_name = &to;
        msgs[k].msg_hdr.msg_namelen = sizeof to;
        msgs[k].msg_hdr.msg_iov = &iov[k];
        msgs[k].msg_hdr.msg_iovlen = 1;
    }
    for (std::size_t step = 0; step < o.rates.size(); ++step) {
        const long rate = o.rates[step];
        const long total = rate * o.step_ms / 1000;
        const std::uint32_t tag = static_cast<std::uint32_t>(step + 1) << 24;
        const double gap_ns = 1e9 / static_cast<double>(rate);
        const std::int64_t start = now_ns();
        long sent = 0, next = 0;
        while (next < total) {
            // Everything due by now, at most one batch.
            const auto due = static_cast<long>(static_cast<double>(now_ns() - start) / gap_ns) + 1;
            const long n = std::min({due - next, total - next, static_cast<long>(kBatch)});
            if (n <= 0) continue;
            const zel::tf::ntp_ts ts = zel::tf::ntp_now();
            for (long k = 0; k < n; ++k)
                zel::tf::frame_stamp_udp(
                    std::span<std::uint8_t>(batch[static_cast<std::size_t>(k)].data(), len), hdr,
                    tag | static_cast<std::uint32_t>(next + k), ts);
            const int r = sendmmsg(tx.get(), msgs.data(), static_cast<unsigned>(n), 0);
            if (r > 0) sent += r;
            next += n;
        }
        const double secs = static_cast<double>(now_ns() - start) / 1e9;
        const std::int64_t drain_end = now_ns() + kDrainMs * 1000000;
        while (counts[step + 1].load() < sent && now_ns() < drain_end) usleep(1000);
        std::printf("rate=%ld offered=%.0f sent=%ld received=%ld\n", rate,
                    secs > 0 ? static_cast<double>(sent) / secs : 0.0, sent, counts[step + 1].load());
        std::fflush(stdout);
    }
    stop = true;
    receiver.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
