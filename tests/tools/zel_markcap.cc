// zel-markcap: prints the frames an interface sends or receives whose socket metadata mark is a given value.
// The kernel filter compares each packet's mark, so a test sees which mark the sender really attached.
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/tools/packet_socket.h"

namespace {

const char* kUsage =
    "Usage: zel-markcap -i IFACE -m MARK [-n COUNT] [-t MSEC]\n"
    "Prints each frame whose socket mark is MARK (hex) as: len=N type=PKTTYPE hex=BYTES\n"
    "Writes \"ready\" to standard error once capturing.\n";

long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

bool attach_mark_filter(int fd, std::uint32_t mark) {
    sock_filter code[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_MARK)},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, mark},
        {BPF_RET | BPF_K, 0, 0, 0x0000ffff},
        {BPF_RET | BPF_K, 0, 0, 0},
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) == 0;
}

int run(int argc, char** argv) {
    const char* iface = nullptr;
    long long mark = -1;
    long count = -1, timeout = 5000;
    int c;
    while ((c = getopt(argc, argv, "i:m:n:t:h")) != -1) {
        switch (c) {
            case 'i':
                iface = optarg;
                break;
            case 'm':
                mark = std::strtoll(optarg, nullptr, 16);
                break;
            case 'n':
                count = std::strtol(optarg, nullptr, 10);
                break;
            case 't':
                timeout = std::strtol(optarg, nullptr, 10);
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 0;
            default:
                std::fputs(kUsage, stderr);
                return 2;
        }
    }
    if (!iface || mark < 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    zel::unique_fd fd = zel::test::open_packet_socket(iface, false);
    if (!fd || !attach_mark_filter(fd.get(), static_cast<std::uint32_t>(mark))) {
        std::perror("zel-markcap: socket");
        return 1;
    }
    std::fputs("ready\n", stderr);
    std::fflush(stderr);
    static unsigned char buf[65536];
    long deadline = now_ms() + timeout, printed = 0;
    while (count < 0 || printed < count) {
        long left = deadline - now_ms();
        if (left <= 0) break;
        pollfd pfd{fd.get(), POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
        sockaddr_ll from{};
        socklen_t flen = sizeof from;
        ssize_t n = recvfrom(fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
        if (n < 0) continue;
        std::printf("len=%zd type=%d hex=%s\n", n, from.sll_pkttype,
                    zel::test::to_hex(buf, static_cast<std::size_t>(n)).c_str());
        std::fflush(stdout);
        ++printed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
