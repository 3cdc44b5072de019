// zel-remark: a one-way link that re-marks on the way. Every frame that arrives on the input interface leaves
// on the output interface; of the untagged IPv4/UDP frames, every Nth gets its DSCP (and, if asked, its ECN)
// rewritten with the header checksum made right, as a network that re-classifies traffic would. After each
// UDP frame it writes "UDP <frames> REMARKED <re-marked>" on standard output, so that a test knows exactly
// how many frames it changed.
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "testframe/be.h"
#include "testframe/checksum.h"
#include "testframe/layout.h"
#include "testframe/traffic_class.h"
#include "tests/tools/packet_socket.h"

namespace {

const char* kUsage =
    "Usage: zel-remark --in IFACE --out IFACE [--dscp DSCP] [--ecn ECN] [--every N]\n"
    "Forwards every frame from IFACE --in to IFACE --out; re-marks every Nth untagged IPv4/UDP frame.\n"
    "  --dscp DSCP   the DSCP re-marked frames get: 0-63 or a class name (default: keep theirs)\n"
    "  --ecn ECN     the ECN re-marked frames get: 0-3 or not-ect, ect1, ect0, ce (default: keep theirs)\n"
    "  --every N     re-mark the Nth, 2Nth, ... UDP frame (default 1: every one)\n"
    "Writes \"ready\" to standard error once forwarding, and \"UDP n REMARKED m\" after each UDP frame.\n";

struct settings {
    const char* in = nullptr;
    const char* out = nullptr;
    int dscp = -1;
    int ecn = -1;
    long every = 1;
};

// -1 when the tool runs, else the exit status (0 after --help, 2 after the usage for a bad command line).
int parse(int argc, char** argv, settings& s) {
    if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    bool ok = argc % 2 == 1;
    for (int i = 1; ok && i + 1 < argc; i += 2) {
        const char* a = argv[i];
        const char* v = argv[i + 1];
        char* end = nullptr;
        if (!std::strcmp(a, "--in")) {
            s.in = v;
        } else if (!std::strcmp(a, "--out")) {
            s.out = v;
        } else if (!std::strcmp(a, "--dscp")) {
            ok = (s.dscp = zel::tf::parse_dscp(v)) >= 0;
        } else if (!std::strcmp(a, "--ecn")) {
            ok = (s.ecn = zel::tf::parse_ecn(v)) >= 0;
        } else if (!std::strcmp(a, "--every")) {
            s.every = std::strtol(v, &end, 10);
            ok = *v && !*end && s.every >= 1;
        } else {
            ok = false;
        }
    }
    if (ok && s.in && s.out) return -1;
    std::fputs(kUsage, stderr);
    return 2;
}

// The frame's IPv4 header offset when it is an untagged IPv4/UDP frame with a plain 20-byte header, else 0.
std::size_t udp_ipv4(std::span<const std::uint8_t> f) {
    std::uint16_t type = 0;
    if (!zel::tf::get_be16(f, zel::tf::kEthTypeOff, type) || type != zel::tf::kEthertypeIpv4) return 0;
    const std::size_t ip = zel::tf::kEthHdrLen;
    if (f.size() < ip + zel::tf::kIpUdpHdrLen || f[ip + zel::tf::kIpVerIhlOff] != zel::tf::kIpVerIhl ||
        f[ip + zel::tf::kIpProtoOff] != zel::tf::kIpProtoUdp)
        return 0;
    return ip;
}

void remark(std::span<std::uint8_t> f, std::size_t ip, const settings& s) {
    const std::uint8_t tos = f[ip + zel::tf::kIpTosOff];
    const int dscp = s.dscp >= 0 ? s.dscp : zel::tf::tos_dscp(tos);
    const int ecn = s.ecn >= 0 ? s.ecn : zel::tf::tos_ecn(tos);
    f[ip + zel::tf::kIpTosOff] = zel::tf::tos_byte(dscp, ecn);
    zel::tf::put_be16(f, ip + zel::tf::kIpCsumOff, 0);
    zel::tf::put_be16(f, ip + zel::tf::kIpCsumOff, zel::tf::inet_checksum(f.subspan(ip, zel::tf::kIpHdrLen)));
}

int run(const settings& s) {
    zel::unique_fd in = zel::test::open_packet_socket(s.in, false);
    zel::unique_fd out = zel::test::open_packet_socket(s.out, false);
    const int out_index = zel::test::iface_index(s.out);
    if (!in || !out || out_index <= 0) {
        std::perror("zel-remark: socket");
        return 1;
    }
    std::fputs("ready\n", stderr);
    std::fflush(stderr);
    static std::uint8_t buf[65536];
    unsigned long long udp = 0, remarked = 0;
    for (;;) {
        sockaddr_ll from{};
        socklen_t from_len = sizeof from;
        const ssize_t n =
            recvfrom(in.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("zel-remark: recvfrom");
            return 1;
        }
        // What the input interface itself sends is no frame that arrived.
        if (from.sll_pkttype == PACKET_OUTGOING) continue;
        const std::span<std::uint8_t> f(buf, static_cast<std::size_t>(n));
        if (const std::size_t ip = udp_ipv4(f)) {
            ++udp;
            if (udp % static_cast<unsigned long long>(s.every) == 0) {
                remark(f, ip, s);
                ++remarked;
            }
        }
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = out_index;
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, buf, 6);
        if (sendto(out.get(), buf, f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            std::perror("zel-remark: sendto");
        if (udp_ipv4(f)) {
            std::printf("UDP %llu REMARKED %llu\n", udp, remarked);
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    settings s;
    const int rc = parse(argc, argv, s);
    return rc >= 0 ? rc : run(s);
}
