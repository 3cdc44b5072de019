// zel-bench-send: offers 64-byte UDP test frames of N flows at a fixed rate on an interface, in batches
// through one packet socket, so that a receiver's highest loss-free rate can be measured. Flows take turns;
// each flow numbers its own frames from 1.
#include <arpa/inet.h>
#include <getopt.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/mac_addr.h"
#include "common/unique_fd.h"
#include "testframe/be.h"
#include "testframe/frame.h"
#include "tests/tools/tool_kit.h"

namespace {

constexpr int kBatch = 64;
constexpr int kFrameSize = 64;

struct options {
    const char* iface = nullptr;
    std::uint8_t dst_mac[6] = {};
    long flows = 1;
    long rate = 100000;
    double seconds = 1.0;
    long offset = 0;  // this sender's share of the flows: those with (flow - 1) % step == offset
    long step = 1;
};

const char* kUsage =
    "Usage: zel-bench-send -i IFACE -m DST-MAC [-f FLOWS] [-r FRAMES-PER-SECOND] [-t SECONDS] [-o OFFSET -s "
    "STEP]\n"
    "Sends 64-byte UDP test frames of flows 1..FLOWS at the given rate; prints: sent N seconds S rate R\n"
    "With -o/-s only the flows whose (flow - 1) % STEP is OFFSET, so that several senders share the flows.\n";

double now_s() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int run(int argc, char** argv) {
    options o;
    int c;
    bool have_mac = false;
    while ((c = getopt(argc, argv, "i:m:f:r:t:o:s:h")) != -1) {
        switch (c) {
            case 'i':
                o.iface = optarg;
                break;
            case 'm':
                have_mac = zel::parse_mac(optarg, o.dst_mac, zel::mac_syntax::scanf_loose);
                break;
            case 'f':
                o.flows = std::strtol(optarg, nullptr, 10);
                break;
            case 'r':
                o.rate = std::strtol(optarg, nullptr, 10);
                break;
            case 't':
                o.seconds = std::strtod(optarg, nullptr);
                break;
            case 'o':
                o.offset = std::strtol(optarg, nullptr, 10);
                break;
            case 's':
                o.step = std::strtol(optarg, nullptr, 10);
                break;
            case 'h':
                return zel::test::print_usage(kUsage, 0);
            default:
                return zel::test::print_usage(kUsage, 2);
        }
    }
    if (!o.iface || !have_mac || o.flows < 1 || o.flows > 65535 || o.rate < 1 || o.step < 1 || o.offset < 0 ||
        o.offset >= o.step || o.offset >= o.flows)
        return zel::test::print_usage(kUsage, 2);
    zel::unique_fd fd(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL)));
    if (!fd) {
        std::perror("socket");
        return 1;
    }
    int one = 1;
    setsockopt(fd.get(), SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
    int sndbuf = 4 << 20;
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(if_nametoindex(o.iface));
    to.sll_halen = 6;

    // One template per flow; frames are stamped in the batch buffers.
    zel::tf::frame_desc d;
    d.layer = zel::tf::layer_code(zel::tf::layer::udp);
    d.size = kFrameSize;
    std::memcpy(d.dst_mac, o.dst_mac, 6);
    d.src_mac[0] = 0x02;
    d.src_mac[5] = 0x01;
    d.src_ip = 0xC6120001;  // 198.18.0.1
    d.dst_ip = 0xC6120002;
    static std::array<std::uint8_t, zel::tf::kFrameBufSize> tmpl;
    std::size_t len = 0, hdr = 0;
    if (zel::tf::frame_build(d, tmpl, &len, &hdr) != 0) return 1;
    std::vector<std::array<std::uint8_t, 64>> frames(kBatch);
    std::vector<iovec> iov(kBatch);
    std::vector<mmsghdr> msgs(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        std::memcpy(frames[i].data(), tmpl.data(), len);
        iov[i] = {frames[i].data(), len};
        msgs[i].msg_hdr.msg_name = &to;
        msgs[i].msg_hdr.msg_namelen = sizeof to;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    std::vector<std::uint32_t> seq(static_cast<std::size_t>(o.flows) + 1, 0);
    const long total = static_cast<long>(static_cast<double>(o.rate) * o.seconds);
    std::vector<std::uint16_t> mine;
    for (long f = 1; f <= o.flows; ++f)
        if ((f - 1) % o.step == o.offset) mine.push_back(static_cast<std::uint16_t>(f));
    long sent = 0;
    std::size_t turn = 0;
    const double start = now_s();
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long batch_ns = static_cast<long>(1e9 * kBatch / static_cast<double>(o.rate));
    while (sent < total) {
        const int n = static_cast<int>(std::min<long>(kBatch, total - sent));
        const zel::tf::ntp_ts ts = zel::tf::ntp_now();
        for (int i = 0; i < n; ++i) {
            const std::uint16_t id = mine[turn];
            turn = (turn + 1) % mine.size();
            std::span<std::uint8_t> f(frames[i].data(), len);
            zel::tf::put_be16(f, hdr + 20, zel::tf::flow_src_port(d.base_port, id));
            zel::tf::frame_stamp_udp(f, hdr, ++seq[id], ts);
        }
        int done = 0;
        while (done < n) {
            int r = sendmmsg(fd.get(), msgs.data() + done, static_cast<unsigned>(n - done), 0);
            if (r < 0) {
                std::perror("sendmmsg");
                return 1;
            }
            done += r;
        }
        sent += n;
        next.tv_nsec += batch_ns;
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    const double secs = now_s() - start;
    std::printf("sent %ld seconds %.3f rate %.0f\n", sent, secs, static_cast<double>(sent) / secs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
