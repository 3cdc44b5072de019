// soak-junk: a steady stream of malformed and foreign frames for the soak run, sent on one interface through
// a packet socket. Every frame is addressed to one MAC (so that the receiver takes it as its own) and is one
// of: random bytes; an IPv4/UDP frame for a flow ID nobody configured; a frame of a measured flow whose
// payload is too short for its format (it must change nothing); an L2 test frame of any flow ID (none of the
// measured flows is L2); any of these behind a VLAN tag. No frame it sends may be counted for a measured
// flow.
#include <getopt.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/mac_addr.h"
#include "testframe/be.h"
#include "testframe/layout.h"
#include "tests/tools/packet_socket.h"

namespace {

struct junk_options {
    std::string iface;
    std::uint8_t dst[6] = {};
    bool have_dst = false;
    unsigned rate = 200;   // frames per second
    unsigned seconds = 0;  // 0: until stopped
    unsigned seed = 1;
    std::uint16_t port = zel::tf::kDefaultUdpPort;
    unsigned measured_first = 1, measured_last = 100;  // their frames only come too short
    unsigned spare_first = 200, spare_last = 299;      // flow IDs nobody configured
};

constexpr const char* kUsage =
    "Usage: soak-junk -i IFACE --dst-mac MAC [options]\n"
    "Sends malformed and foreign frames to MAC on IFACE.\n"
    "  -i, --iface IFACE        interface to send on\n"
    "      --dst-mac MAC        destination of every frame\n"
    "      --rate N             frames per second (default 200)\n"
    "      --seconds N          stop after N seconds (default: run until stopped)\n"
    "      --seed N             random seed (default 1)\n"
    "      --port BASE          base UDP port (default 20000)\n"
    "      --measured A-B       flow IDs that are measured: only too-short frames of theirs (default 1-100)\n"
    "      --spare A-B          flow IDs nobody configured (default 200-299)\n";

bool parse_range(const char* text, unsigned& a, unsigned& b) {
    return std::sscanf(text, "%u-%u", &a, &b) == 2 && a <= b && b < 65536;
}

int parse_options(int argc, char** argv, junk_options& o) {
    enum { DST = 1000, RATE, SECS, SEED, PORT, MEASURED, SPARE };
    static const option longs[] = {{"iface", required_argument, nullptr, 'i'},
                                   {"dst-mac", required_argument, nullptr, DST},
                                   {"rate", required_argument, nullptr, RATE},
                                   {"seconds", required_argument, nullptr, SECS},
                                   {"seed", required_argument, nullptr, SEED},
                                   {"port", required_argument, nullptr, PORT},
                                   {"measured", required_argument, nullptr, MEASURED},
                                   {"spare", required_argument, nullptr, SPARE},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "i:h", longs, nullptr)) != -1) {
        switch (c) {
            case 'i':
                o.iface = optarg;
                break;
            case DST:
                o.have_dst = zel::parse_mac(optarg, o.dst, zel::mac_syntax::scanf_pairs);
                break;
            case RATE:
                o.rate = static_cast<unsigned>(std::strtoul(optarg, nullptr, 10));
                break;
            case SECS:
                o.seconds = static_cast<unsigned>(std::strtoul(optarg, nullptr, 10));
                break;
            case SEED:
                o.seed = static_cast<unsigned>(std::strtoul(optarg, nullptr, 10));
                break;
            case PORT:
                o.port = static_cast<std::uint16_t>(std::strtoul(optarg, nullptr, 10));
                break;
            case MEASURED:
                if (!parse_range(optarg, o.measured_first, o.measured_last)) return 2;
                break;
            case SPARE:
                if (!parse_range(optarg, o.spare_first, o.spare_last)) return 2;
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 1;
            default:
                return 2;
        }
    }
    if (o.iface.empty() || !o.have_dst || o.rate == 0) return 2;
    return 0;
}

class junk_maker {
  public:
    junk_maker(const junk_options& o) : o_(o), rng_(o.seed) {}

    std::vector<std::uint8_t> next() {
        std::vector<std::uint8_t> f;
        const unsigned kind = pick(0, 5);
        switch (kind) {
            case 0:
                f = random_bytes();
                break;
            case 1:
                f = udp_frame(pick(o_.spare_first, o_.spare_last), pick(0, 1) != 0, pick(0, 400));
                break;
            case 2:
                f = udp_frame(pick(o_.measured_first, o_.measured_last), true,
                              pick(0, zel::tf::kRefFixedLen - 1));
                break;
            case 3:
                f = udp_frame(pick(o_.measured_first, o_.measured_last), false,
                              pick(0, zel::tf::kSndPaddingOff - 1));
                break;
            case 4:
                f = l2_frame();
                break;
            default:
                f = udp_frame(pick(o_.spare_first, o_.spare_last), pick(0, 1) != 0, pick(14, 200));
                mangle(f);
                break;
        }
        if (pick(0, 3) == 0) add_tag(f);
        return f;
    }

  private:
    unsigned pick(unsigned a, unsigned b) { return std::uniform_int_distribution<unsigned>(a, b)(rng_); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(pick(0, 255)); }

    void eth_header(std::vector<std::uint8_t>& f, std::uint16_t type) {
        f.assign(o_.dst, o_.dst + 6);
        const std::uint8_t src[6] = {0x02, 0x5a, 0x5a, byte(), byte(), byte()};
        f.insert(f.end(), src, src + 6);
        f.push_back(static_cast<std::uint8_t>(type >> 8));
        f.push_back(static_cast<std::uint8_t>(type));
    }

    std::vector<std::uint8_t> random_bytes() {
        std::vector<std::uint8_t> f;
        eth_header(f, static_cast<std::uint16_t>(pick(0, 65535)));
        const unsigned n = pick(0, 300);
        for (unsigned i = 0; i < n; ++i) f.push_back(byte());
        return f;
    }

    // reflected: the ports of a reflector's reply (base to base + id), else a generator's (base + id to
    // base).
    std::vector<std::uint8_t> udp_frame(unsigned id, bool reflected, unsigned payload) {
        std::vector<std::uint8_t> f;
        eth_header(f, zel::tf::kEthertypeIpv4);
        f.resize(zel::tf::kEthHdrLen + zel::tf::kIpUdpHdrLen + payload);
        std::span<std::uint8_t> b(f);
        for (std::size_t i = zel::tf::kEthHdrLen + zel::tf::kIpUdpHdrLen; i < f.size(); ++i) f[i] = byte();
        const std::size_t ip = zel::tf::kEthHdrLen, udp = ip + zel::tf::kIpHdrLen;
        b[ip] = zel::tf::kIpVerIhl;
        zel::tf::put_be16(b, ip + zel::tf::kIpTotLenOff, static_cast<std::uint16_t>(f.size() - ip));
        b[ip + zel::tf::kIpTtlOff] = zel::tf::kIpTtl;
        b[ip + zel::tf::kIpProtoOff] = zel::tf::kIpProtoUdp;
        zel::tf::put_be32(b, ip + zel::tf::kIpSrcOff, 0xC6120063);  // 198.18.0.99
        zel::tf::put_be32(b, ip + zel::tf::kIpDstOff, 0xC6120001);
        const auto other = static_cast<std::uint16_t>(o_.port + id);
        zel::tf::put_be16(b, udp + zel::tf::kUdpSrcPortOff, reflected ? o_.port : other);
        zel::tf::put_be16(b, udp + zel::tf::kUdpDstPortOff, reflected ? other : o_.port);
        zel::tf::put_be16(b, udp + zel::tf::kUdpLenOff, static_cast<std::uint16_t>(f.size() - udp));
        return f;
    }

    std::vector<std::uint8_t> l2_frame() {
        std::vector<std::uint8_t> f;
        eth_header(f, zel::tf::kDefaultEthertype);
        const unsigned n = pick(0, 200);
        for (unsigned i = 0; i < n; ++i) f.push_back(byte());
        f.push_back(byte());
        f.push_back(byte());
        for (int i = 0; i < 12; ++i) f.push_back(byte());
        return f;
    }

    // Header fields a receiver must not trust: lengths, version, checksum.
    void mangle(std::vector<std::uint8_t>& f) {
        const std::size_t ip = zel::tf::kEthHdrLen;
        f[ip] = byte();
        f[ip + zel::tf::kIpTotLenOff] = byte();
        f[ip + zel::tf::kIpCsumOff] = byte();
        f[ip + zel::tf::kIpHdrLen + zel::tf::kUdpLenOff] = byte();
    }

    void add_tag(std::vector<std::uint8_t>& f) {
        const std::uint16_t tpid = pick(0, 1) ? zel::tf::kTpidCustomer : zel::tf::kTpidService;
        const std::array<std::uint8_t, 4> tag = {static_cast<std::uint8_t>(tpid >> 8),
                                                 static_cast<std::uint8_t>(tpid), byte(), byte()};
        f.insert(f.begin() + 12, tag.begin(), tag.end());
    }

    const junk_options& o_;
    std::mt19937 rng_;
};

int send_junk(const junk_options& o) {
    zel::unique_fd fd = zel::test::open_packet_socket(o.iface.c_str(), false);
    if (!fd) {
        std::perror("packet socket");
        return 1;
    }
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = zel::test::iface_index(o.iface.c_str());
    to.sll_halen = 6;
    junk_maker maker(o);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long step_ns = 1000000000L / static_cast<long>(o.rate);
    const unsigned long total = o.seconds ? static_cast<unsigned long>(o.seconds) * o.rate : 0;
    unsigned long sent = 0, failed = 0;
    for (unsigned long i = 0; total == 0 || i < total; ++i) {
        const std::vector<std::uint8_t> f = maker.next();
        if (sendto(fd.get(), f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            ++failed;
        else
            ++sent;
        next.tv_nsec += step_ns;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    std::printf("sent %lu refused %lu\n", sent, failed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    junk_options o;
    const int rc = parse_options(argc, argv, o);
    if (rc == 1) return 0;
    if (rc != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return send_junk(o);
}
