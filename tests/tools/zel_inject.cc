// zel-inject: builds test frames with the testframe library (or takes them as hex) and sends them on an
// interface through a packet socket, with chosen sequence numbers, flow IDs, ports and VLAN tags.
#include <arpa/inet.h>
#include <getopt.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testframe/be.h"
#include "testframe/frame.h"
#include "tests/tools/packet_socket.h"

namespace {

const char* kUsage =
    "Usage: zel-inject -i IFACE [options]\n"
    "Builds test frames and sends them on IFACE through a packet socket.\n"
    "  -i, --iface IFACE      interface to send on\n"
    "      --hex BYTES        send these bytes as one frame (repeatable; no frame is built then)\n"
    "      --layer l2|udp     kind of test frame (default l2)\n"
    "      --size S           frame size counting the FCS (default 64)\n"
    "      --flow ID          flow ID (default 1)\n"
    "      --ethertype HEX    Ethertype of L2 test frames (default 88fc)\n"
    "      --svlan ID:PRI     service VLAN tag\n"
    "      --cvlan ID:PRI     customer VLAN tag\n"
    "      --src-mac MAC      source MAC (default: the interface's)\n"
    "      --dst-mac MAC      destination MAC (default ff:ff:ff:ff:ff:ff)\n"
    "      --src-ip A.B.C.D   IPv4 source (default: the interface's)\n"
    "      --dst-ip A.B.C.D   IPv4 destination\n"
    "      --port BASE        base UDP port (default 20000)\n"
    "      --sport P          override the UDP source port\n"
    "      --dport P          override the UDP destination port\n"
    "      --seq LIST         sequence numbers: N or A-B items, comma-separated (default 0-COUNT-1)\n"
    "      --count N          number of frames when no --seq is given (default 1)\n"
    "      --interval-us N    pause between frames in microseconds (default 0)\n"
    "      --mark HEX         set SO_MARK to this value before each send\n"
    "      --no-ts            leave the UDP send timestamp zero\n"
    "      --print            print the frames as hex instead of sending them\n";

struct options {
    const char* iface = nullptr;
    std::vector<std::string> hex;
    tf::frame_desc desc;
    bool have_src_mac = false, have_src_ip = false;
    long sport = -1, dport = -1;
    std::string seq;
    long count = 1, interval_us = 0;
    long long mark = -1;
    bool no_ts = false, print = false;
};

bool parse_vlan(const char* s, int* id, int* prio) { return std::sscanf(s, "%d:%d", id, prio) == 2; }

bool parse_ip(const char* s, std::uint32_t* v) {
    in_addr a;
    if (inet_pton(AF_INET, s, &a) != 1) return false;
    *v = ntohl(a.s_addr);
    return true;
}

bool parse_seq(const std::string& list, std::vector<std::uint32_t>& out) {
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        unsigned long a, b;
        char tail;
        if (std::sscanf(item.c_str(), "%lu-%lu%c", &a, &b, &tail) == 2) {
            for (unsigned long v = a; v <= b; ++v) out.push_back(static_cast<std::uint32_t>(v));
        } else if (std::sscanf(item.c_str(), "%lu%c", &a, &tail) == 1) {
            out.push_back(static_cast<std::uint32_t>(a));
        } else {
            return false;
        }
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return true;
}

int parse(int argc, char** argv, options& o) {
    enum { HEX = 1000, LAYER, SIZE, FLOW, ETYPE, SVLAN, CVLAN, SMAC, DMAC, SIP, DIP, PORT, SPORT, DPORT, SEQ,
           COUNT, INTERVAL, MARK, NOTS, PRINT };
    static const option longopts[] = {
        {"iface", required_argument, nullptr, 'i'}, {"hex", required_argument, nullptr, HEX},
        {"layer", required_argument, nullptr, LAYER}, {"size", required_argument, nullptr, SIZE},
        {"flow", required_argument, nullptr, FLOW}, {"ethertype", required_argument, nullptr, ETYPE},
        {"svlan", required_argument, nullptr, SVLAN}, {"cvlan", required_argument, nullptr, CVLAN},
        {"src-mac", required_argument, nullptr, SMAC}, {"dst-mac", required_argument, nullptr, DMAC},
        {"src-ip", required_argument, nullptr, SIP}, {"dst-ip", required_argument, nullptr, DIP},
        {"port", required_argument, nullptr, PORT}, {"sport", required_argument, nullptr, SPORT},
        {"dport", required_argument, nullptr, DPORT}, {"seq", required_argument, nullptr, SEQ},
        {"count", required_argument, nullptr, COUNT}, {"interval-us", required_argument, nullptr, INTERVAL},
        {"mark", required_argument, nullptr, MARK}, {"no-ts", no_argument, nullptr, NOTS},
        {"print", no_argument, nullptr, PRINT}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    std::memset(o.desc.dst_mac, 0xFF, 6);
    o.desc.flow_id = 1;
    int c;
    while ((c = getopt_long(argc, argv, "i:h", longopts, nullptr)) != -1) {
        bool ok = true;
        switch (c) {
            case 'i': o.iface = optarg; break;
            case HEX: o.hex.emplace_back(optarg); break;
            case LAYER:
                if (!std::strcmp(optarg, "l2")) o.desc.layer = tf::kLayerL2;
                else if (!std::strcmp(optarg, "udp")) o.desc.layer = tf::kLayerUdp;
                else ok = false;
                break;
            case SIZE: o.desc.size = std::atoi(optarg); break;
            case FLOW: o.desc.flow_id = static_cast<std::uint16_t>(std::strtoul(optarg, nullptr, 0)); break;
            case ETYPE: o.desc.ethertype = static_cast<std::uint16_t>(std::strtoul(optarg, nullptr, 16)); break;
            case SVLAN: ok = parse_vlan(optarg, &o.desc.svlan_id, &o.desc.svlan_prio); break;
            case CVLAN: ok = parse_vlan(optarg, &o.desc.cvlan_id, &o.desc.cvlan_prio); break;
            case SMAC: ok = o.have_src_mac = tools::parse_mac(optarg, o.desc.src_mac); break;
            case DMAC: ok = tools::parse_mac(optarg, o.desc.dst_mac); break;
            case SIP: ok = o.have_src_ip = parse_ip(optarg, &o.desc.src_ip); break;
            case DIP: ok = parse_ip(optarg, &o.desc.dst_ip); break;
            case PORT: o.desc.base_port = static_cast<std::uint16_t>(std::strtoul(optarg, nullptr, 10)); break;
            case SPORT: o.sport = std::strtol(optarg, nullptr, 10); break;
            case DPORT: o.dport = std::strtol(optarg, nullptr, 10); break;
            case SEQ: o.seq = optarg; break;
            case COUNT: o.count = std::strtol(optarg, nullptr, 10); break;
            case INTERVAL: o.interval_us = std::strtol(optarg, nullptr, 10); break;
            case MARK: o.mark = std::strtoll(optarg, nullptr, 16); break;
            case NOTS: o.no_ts = true; break;
            case PRINT: o.print = true; break;
            case 'h': std::fputs(kUsage, stdout); return 0;
            default: ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "zel-inject: bad option value\n%s", kUsage);
            return 2;
        }
    }
    if (!o.iface && !o.print) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return -1;
}

int run(int argc, char** argv) {
    options o;
    int r = parse(argc, argv, o);
    if (r >= 0) return r;
    if (o.iface && !o.have_src_mac) tools::iface_mac(o.iface, o.desc.src_mac);
    if (o.iface && !o.have_src_ip) tools::iface_ipv4(o.iface, &o.desc.src_ip);

    std::vector<std::vector<std::uint8_t>> frames;
    for (const std::string& h : o.hex) {
        std::vector<std::uint8_t> f;
        if (!tools::parse_hex(h, f)) {
            std::fprintf(stderr, "zel-inject: bad hex frame\n");
            return 2;
        }
        frames.push_back(std::move(f));
    }
    std::vector<std::uint32_t> seqs;
    if (!o.seq.empty()) {
        if (!parse_seq(o.seq, seqs)) {
            std::fprintf(stderr, "zel-inject: bad --seq list\n");
            return 2;
        }
    } else {
        for (long i = 0; i < o.count; ++i) seqs.push_back(static_cast<std::uint32_t>(i));
    }

    static std::array<std::uint8_t, tf::kFrameBufSize> tmpl;
    std::size_t len = 0, hdr = 0;
    if (frames.empty() && tf::frame_build(o.desc, tmpl, &len, &hdr) != 0) {
        std::fprintf(stderr, "zel-inject: cannot build a frame of that description\n");
        return 2;
    }
    if (frames.empty()) {
        std::span<std::uint8_t> f(tmpl.data(), len);
        if (o.desc.layer == tf::kLayerUdp) {
            if (o.sport >= 0) tf::put_be16(f, hdr + 20, static_cast<std::uint16_t>(o.sport));
            if (o.dport >= 0) tf::put_be16(f, hdr + 22, static_cast<std::uint16_t>(o.dport));
        }
    }

    zel::unique_fd fd;
    sockaddr_ll to{};
    if (!o.print) {
        fd = tools::open_packet_socket(o.iface, false);
        if (!fd) {
            std::perror("zel-inject: socket");
            return 1;
        }
        to.sll_family = AF_PACKET;
        to.sll_ifindex = tools::iface_index(o.iface);
        to.sll_halen = 6;
    }
    auto emit = [&](const std::uint8_t* data, std::size_t n) -> int {
        if (o.print) {
            std::printf("%s\n", tools::to_hex(data, n).c_str());
            return 0;
        }
        if (o.mark >= 0) {
            auto m = static_cast<std::uint32_t>(o.mark);
            if (setsockopt(fd.get(), SOL_SOCKET, SO_MARK, &m, sizeof m) != 0) {
                std::perror("zel-inject: SO_MARK");
                return 1;
            }
        }
        if (sendto(fd.get(), data, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != static_cast<ssize_t>(n)) {
            std::perror("zel-inject: sendto");
            return 1;
        }
        if (o.interval_us > 0) {
            timespec ts{o.interval_us / 1000000, (o.interval_us % 1000000) * 1000};
            nanosleep(&ts, nullptr);
        }
        return 0;
    };
    for (auto& f : frames)
        if (int e = emit(f.data(), f.size())) return e;
    if (!frames.empty()) return 0;
    std::span<std::uint8_t> f(tmpl.data(), len);
    for (std::uint32_t s : seqs) {
        if (o.desc.layer == tf::kLayerL2)
            tf::frame_stamp_l2(f, s);
        else
            tf::frame_stamp_udp(f, hdr, s, o.no_ts ? tf::ntp_ts{0, 0} : tf::ntp_now());
        if (int e = emit(f.data(), f.size())) return e;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
