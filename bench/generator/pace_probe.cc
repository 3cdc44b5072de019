// zel-pace-probe: watches one stream of UDP frames leave an interface (run on the sending side: the kernel's
// transmit timestamps of its packet taps) and prints how evenly they were paced and at what rate: frames, the
// rate in frames/s and Layer 2 bit/s (frame check sequence included) between the first and the last frame,
// p50, p99 and max of |gap - 1/R| in microseconds for the expected rate R, the frames per size, and with
// --stamp the time from each frame's own send timestamp (a generator's UDP test frame) to the kernel's. With
// --mark HEX only frames with that socket mark are taken, and the count of sequence numbers missing among
// them (a generator's UDP test frames) tells whether any frame left without it.
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "common/packet_socket.h"
#include "testframe/be.h"
#include "testframe/layout.h"
#include "testframe/ntp.h"
#include "tests/tools/packet_socket.h"
#include "tests/tools/tool_kit.h"

namespace {

// Untagged IPv4/UDP frames (no IP options) whose UDP source or destination port is port, and with mark >= 0
// whose socket mark is that.
bool attach_filter(int fd, unsigned port, long long mark) {
    const bool any = mark < 0;
    sock_filter code[] = {
        {0x20, 0, 0, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_MARK)},  // ld mark
        {0x15, static_cast<std::uint8_t>(any ? 0 : 0), static_cast<std::uint8_t>(any ? 0 : 9),
         static_cast<std::uint32_t>(any ? 0 : mark)},  // jeq mark (or on: a no-op)
        {0x28, 0, 0, 12},                              // ldh [12]
        {0x15, 0, 7, zel::tf::kEthertypeIpv4},         // jeq IPv4
        {0x30, 0, 0, 23},                              // ldb [23]
        {0x15, 0, 5, 17},                              // jeq UDP
        {0x28, 0, 0, 34},                              // ldh [34]
        {0x15, 2, 0, port},                            // jeq port: accept
        {0x28, 0, 0, 36},                              // ldh [36]
        {0x15, 0, 1, port},                            // jeq port
        {0x06, 0, 0, 0x0000ffff},                      // accept
        {0x06, 0, 0, 0},                               // drop
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) == 0;
}

struct pct3 {
    double p50 = 0, p99 = 0, max = 0;
};

pct3 percentiles(std::vector<double>& v) {
    pct3 r;
    if (v.empty()) return r;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    r.p50 = at(0.5);
    r.p99 = at(0.99);
    r.max = v.back();
    return r;
}

int run(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("Usage: zel-pace-probe IFACE PORT MSEC FPS [--stamp] [--mark HEX]\n", stderr);
        return 2;
    }
    const char* iface = argv[1];
    const unsigned port = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const long msec = std::strtol(argv[3], nullptr, 10);
    const double fps = std::strtod(argv[4], nullptr);
    bool stamp = false;
    long long mark = -1;
    for (int i = 5; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stamp") == 0) stamp = true;
        if (std::strcmp(argv[i], "--mark") == 0 && i + 1 < argc) mark = std::strtoll(argv[++i], nullptr, 16);
    }
    zel::unique_fd fd = zel::test::open_packet_socket(iface, false);
    int one = 1, big = 256 << 20;
    if (!fd || !attach_filter(fd.get(), port, mark) ||
        setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one) != 0) {
        std::perror("zel-pace-probe: socket");
        return 1;
    }
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    std::fputs("ready\n", stderr);
    std::fflush(stderr);
    struct sample {
        std::int64_t kernel_ns;
        std::int64_t stamp_ns;  // the frame's own send timestamp, 0 without
        std::uint32_t size;
        std::uint32_t seq;
    };
    std::vector<sample> s;
    s.reserve(static_cast<std::size_t>(fps * static_cast<double>(msec) / 1000.0 * 1.2) + 1000);
    std::uint8_t buf[9600];
    const long deadline = zel::test::now_ms() + msec;
    for (;;) {
        const int r = zel::test::poll_until(fd.get(), deadline);
        if (r == 0) break;
        if (r < 0) continue;
        zel::test::received_frame rx;
        const ssize_t n = zel::test::receive_frame(fd.get(), buf, MSG_TRUNC, rx);
        if (n <= 0 || rx.from.sll_pkttype != PACKET_OUTGOING) continue;
        const std::int64_t kernel_time = zel::pkt::kernel_time_of(rx.msg);
        const std::int64_t kernel_ns = kernel_time != 0 ? kernel_time : -1;  // -1: the kernel gave none
        std::int64_t stamp_ns = 0;
        std::uint32_t sec = 0, frac = 0;
        std::span<const std::uint8_t> f(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf));
        if (stamp && zel::tf::get_be32(f, 46, sec) && zel::tf::get_be32(f, 50, frac) && sec != 0)
            stamp_ns = static_cast<std::int64_t>(zel::tf::ntp_to_ns(sec, frac));
        std::uint32_t seq = 0;
        zel::tf::get_be32(f, 42, seq);
        s.push_back({kernel_ns, stamp_ns,
                     static_cast<std::uint32_t>(static_cast<std::size_t>(n) + zel::tf::kFcsLen), seq});
    }
    if (s.size() < 2) {
        std::printf("frames %zu\n", s.size());
        return 0;
    }
    const double span = static_cast<double>(s.back().kernel_ns - s.front().kernel_ns) / 1e9;
    double bits = 0;
    for (std::size_t k = 0; k + 1 < s.size(); ++k) bits += 8.0 * s[k].size;
    std::vector<double> gaps, wire;
    gaps.reserve(s.size());
    const double ideal = 1e9 / fps;
    for (std::size_t k = 1; k < s.size(); ++k)
        gaps.push_back(std::fabs(static_cast<double>(s[k].kernel_ns - s[k - 1].kernel_ns) - ideal) / 1000.0);
    if (stamp)
        for (const sample& x : s)
            if (x.stamp_ns) wire.push_back(static_cast<double>(x.kernel_ns - x.stamp_ns) / 1000.0);
    std::map<std::uint32_t, std::uint64_t> sizes;
    for (const sample& x : s) ++sizes[x.size];
    const pct3 g = percentiles(gaps), w = percentiles(wire);
    std::printf("frames %zu fps %.1f l2bps %.0f gap %.1f %.1f %.1f", s.size(),
                static_cast<double>(s.size() - 1) / span, bits / span, g.p50, g.p99, g.max);
    if (stamp) std::printf(" wire %.1f %.1f %.1f", w.p50, w.p99, w.max);
    if (mark >= 0) {
        std::uint64_t missing = 0;
        for (std::size_t k = 1; k < s.size(); ++k)
            missing += static_cast<std::uint32_t>(s[k].seq - s[k - 1].seq - 1);
        std::printf(" missing %llu", static_cast<unsigned long long>(missing));
    }
    std::printf(" sizes");
    for (const auto& [size, n] : sizes) std::printf(" %u:%llu", size, static_cast<unsigned long long>(n));
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
