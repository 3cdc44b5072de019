// zel-grid-probe: receives one generator flow's UDP test frames on an interface (kernel-filtered by source
// port, so heavy traffic of other flows costs nothing here) and prints how far their send timestamps lie
// behind the 1 ms grid: frames, p50, p99 and max lateness in microseconds, relative to the earliest phase.
// With --wire, run on the sending side, it prints instead how long each frame took from its own send
// timestamp to the kernel's transmit timestamp of the frame (the moment the packet taps saw it leave).
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/packet_socket.h"
#include "testframe/be.h"
#include "testframe/layout.h"
#include "testframe/ntp.h"
#include "tests/tools/packet_socket.h"
#include "tests/tools/tool_kit.h"

namespace {

// Accepts untagged IPv4/UDP frames (no IP options) whose UDP source port is port.
bool attach_filter(int fd, unsigned port) {
    sock_filter code[] = {
        {0x28, 0, 0, 12},                       // ldh [12]
        {0x15, 0, 5, zel::tf::kEthertypeIpv4},  // jeq IPv4
        {0x30, 0, 0, 23},                       // ldb [23]
        {0x15, 0, 3, 17},                       // jeq UDP
        {0x28, 0, 0, 34},                       // ldh [34]
        {0x15, 0, 1, port},                     // jeq port
        {0x06, 0, 0, 0x0000ffff},               // accept
        {0x06, 0, 0, 0},                        // drop
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) == 0;
}

// Percentiles of v in microseconds: "N p50 p99 max".
void print_summary(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    auto pct = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    std::printf("%zu %.0f %.0f %.0f\n", v.size(), pct(0.5), pct(0.99), v.back());
}

int run(int argc, char** argv) {
    const bool wire = argc == 5 && std::strcmp(argv[4], "--wire") == 0;
    if (argc != 4 && !wire) {
        std::fputs("Usage: zel-grid-probe IFACE SOURCE-PORT MSEC [--wire]\n", stderr);
        return 2;
    }
    const char* iface = argv[1];
    unsigned port = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    long msec = std::strtol(argv[3], nullptr, 10);
    zel::unique_fd fd = zel::test::open_packet_socket(iface, false);
    int one = 1;
    if (!fd || !attach_filter(fd.get(), port) ||
        (wire && setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one) != 0)) {
        std::perror("zel-grid-probe: socket");
        return 1;
    }
    std::fputs("ready\n", stderr);
    std::fflush(stderr);
    struct sample {
        std::uint32_t seq;
        std::uint64_t ns;
        std::int64_t wire_ns;  // kernel timestamp minus the frame's own stamp
    };
    std::vector<sample> s;
    s.reserve(static_cast<std::size_t>(msec) + 1000);
    std::uint8_t buf[2048];
    const long deadline = zel::test::now_ms() + msec;
    for (;;) {
        const int r = zel::test::poll_until(fd.get(), deadline);
        if (r == 0) break;
        if (r < 0) continue;
        zel::test::received_frame rx;
        const ssize_t n = zel::test::receive_frame(fd.get(), buf, 0, rx);
        std::span<const std::uint8_t> f(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (wire && rx.from.sll_pkttype != PACKET_OUTGOING) continue;
        const std::int64_t kernel_time = zel::pkt::kernel_time_of(rx.msg);
        const std::int64_t kernel_ns = kernel_time != 0 ? kernel_time : -1;  // -1: the kernel gave none
        std::uint32_t seq, sec, frac;
        if (!zel::tf::get_be32(f, 42, seq) || !zel::tf::get_be32(f, 46, sec) ||
            !zel::tf::get_be32(f, 50, frac))
            continue;
        if (sec == 0) continue;  // not stamped: not a frame of the generator
        const std::uint64_t stamp = zel::tf::ntp_to_ns(sec, frac);
        s.push_back({seq, stamp, kernel_ns - static_cast<std::int64_t>(stamp)});
    }
    if (s.size() < 2) {
        std::printf("%zu - - -\n", s.size());
        return 0;
    }
    if (wire) {
        std::vector<double> d;
        d.reserve(s.size());
        for (const sample& x : s) d.push_back(static_cast<double>(x.wire_ns) / 1000.0);
        print_summary(d);
        return 0;
    }
    // Each frame's offset from where the grid through the first frame puts it.
    std::vector<double> late;
    late.reserve(s.size());
    for (const sample& x : s) {
        double grid = static_cast<double>(static_cast<std::uint32_t>(x.seq - s[0].seq)) * 1e6;
        late.push_back((static_cast<double>(x.ns) - static_cast<double>(s[0].ns) - grid) / 1000.0);
    }
    double earliest = *std::min_element(late.begin(), late.end());
    for (double& v : late) v -= earliest;
    print_summary(late);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
