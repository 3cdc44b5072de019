// zel-markcap: prints the frames an interface sends or receives whose socket metadata mark is a given value.
// The kernel filter compares each packet's mark, so a test sees which mark the sender really attached.
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/tools/packet_socket.h"
#include "tests/tools/tool_kit.h"

namespace {

const char* kUsage =
    "Usage: zel-markcap -i IFACE -m MARK [-n COUNT] [-t MSEC]\n"
    "Prints each frame whose socket mark is MARK (hex) as: len=N type=PKTTYPE hex=BYTES\n"
    "Writes \"ready\" to standard error once capturing.\n";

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
                return zel::test::print_usage(kUsage, 0);
            default:
                return zel::test::print_usage(kUsage, 2);
        }
    }
    if (!iface || mark < 0) return zel::test::print_usage(kUsage, 2);
    zel::unique_fd fd = zel::test::open_packet_socket(iface, false);
    if (!fd || !attach_mark_filter(fd.get(), static_cast<std::uint32_t>(mark))) {
        std::perror("zel-markcap: socket");
        return 1;
    }
    std::fputs("ready\n", stderr);
    std::fflush(stderr);
    static unsigned char buf[65536];
    long deadline = zel::test::now_ms() + timeout, printed = 0;
    while (count < 0 || printed < count) {
        const int r = zel::test::poll_until(fd.get(), deadline);
        if (r == 0) break;
        if (r < 0) continue;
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
