// zel-bare-pacer: the floor of software pacing on this machine, for the pacing benchmark: a loop that
// busy-waits on the monotonic clock until each frame's ideal time t0 + k/R and sends one frame (given in hex)
// on a raw packet socket, nothing else. Runs for MSEC milliseconds.
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/packet_socket.h"

namespace {

std::int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int run(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("Usage: zel-bare-pacer IFACE FPS MSEC HEX\n", stderr);
        return 2;
    }
    const double fps = std::strtod(argv[2], nullptr);
    const std::int64_t msec = std::strtol(argv[3], nullptr, 10);
    std::vector<std::uint8_t> frame;
    if (fps <= 0 || !zel::test::parse_hex(argv[4], frame)) return 2;
    zel::unique_fd fd = zel::test::open_packet_socket(argv[1], false);
    if (!fd) {
        std::perror("zel-bare-pacer: socket");
        return 1;
    }
    const std::int64_t t0 = now_ns() + 1000000, end = t0 + msec * 1000000;
    for (std::uint64_t k = 0;; ++k) {
        const std::int64_t due = t0 + static_cast<std::int64_t>(static_cast<double>(k) * 1e9 / fps);
        if (due >= end) break;
        while (now_ns() < due) {
        }
        if (send(fd.get(), frame.data(), frame.size(), 0) < 0) std::perror("zel-bare-pacer: send");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
