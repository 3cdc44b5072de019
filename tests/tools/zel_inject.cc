// zel-inject: builds test frames with the testframe library (or takes them as hex) and sends them on an
// interface through a packet socket, with chosen sequence numbers, flow IDs, ports and VLAN tags, SENDER or
// REFLECTED payloads with chosen timestamps, receive timestamp trailers, and L2 counters as test ports write
// them.
#include <arpa/inet.h>
#include <getopt.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/mac_addr.h"
#include "testframe/be.h"
#include "testframe/frame.h"
#include "tests/tools/packet_socket.h"
#include "tests/tools/tool_kit.h"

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
    "      --tos HEX          IPv4 type-of-service byte of UDP frames (DSCP and ECN; default 00)\n"
    "      --src-mac MAC      source MAC (default: the interface's)\n"
    "      --dst-mac MAC      destination MAC (default ff:ff:ff:ff:ff:ff)\n"
    "      --src-ip ADDR      IPv4 source (default: the interface's), or an IPv6 one\n"
    "      --dst-ip ADDR      IPv4 destination, or an IPv6 one: either makes IPv6 UDP frames\n"
    "      --port BASE        base UDP port (default 20000)\n"
    "      --sport P          override the UDP source port\n"
    "      --dport P          override the UDP destination port\n"
    "      --seq LIST         sequence numbers: N or A-B items, comma-separated (default 0-COUNT-1)\n"
    "      --count N          number of frames when no --seq is given (default 1)\n"
    "      --interval-us N    pause between frames in microseconds (default 0)\n"
    "      --mark HEX         set SO_MARK to this value before each send\n"
    "      --no-ts            leave the UDP send timestamp zero\n"
    "      --payload sender|reflected  UDP payload kind (default sender); reflected swaps the default ports\n"
    "      --t1 TIME          sender timestamp (SENDER payload, or the Sender Timestamp of a REFLECTED one)\n"
    "      --t2 TIME          reflector receive timestamp (REFLECTED)\n"
    "      --t3 TIME          reflector transmit timestamp (REFLECTED)\n"
    "                         TIME: microseconds from the send time (e.g. -1500), or @SEC:FRAC as NTP "
    "values\n"
    "                         (default: the send time)\n"
    "      --trailer KIND     last 8 bytes of a UDP frame: marker, zeros, rx:TIME (a receive timestamp) or\n"
    "                         keep (default: as built, the no-timestamp marker)\n"
    "      --l2-tx N          L2 transmit counter (8 ns units)\n"
    "      --l2-delay N       L2 receive counter = transmit counter + N (8 ns units, signed, wraps at 2^32)\n"
    "      --print            print the frames as hex instead of sending them\n";

// A timestamp given relative to the send time, or as absolute NTP values.
struct time_spec {
    bool absolute = false;
    zel::tf::ntp_ts abs{0, 0};
    long long offset_us = 0;
};

enum class trailer_kind { keep, marker, zeros, stamp };

struct options {
    const char* iface = nullptr;
    std::vector<std::string> hex;
    zel::tf::frame_desc desc;
    bool have_src_mac = false, have_src_ip = false;
    long sport = -1, dport = -1;
    std::string seq;
    long count = 1, interval_us = 0;
    long long mark = -1;
    bool no_ts = false, print = false;
    bool reflected = false;
    time_spec t1, t2, t3, rx_stamp;
    trailer_kind trailer = trailer_kind::keep;
    long long l2_tx = -1;
    bool have_l2_delay = false;
    long long l2_delay = 0;
};

bool parse_time(const char* s, time_spec& t) {
    char* end = nullptr;
    if (s[0] == '@') {
        unsigned long sec = std::strtoul(s + 1, &end, 0);
        if (*end != ':') return false;
        unsigned long frac = std::strtoul(end + 1, &end, 0);
        if (*end) return false;
        t.absolute = true;
        t.abs = {static_cast<std::uint32_t>(sec), static_cast<std::uint32_t>(frac)};
        return true;
    }
    t.offset_us = std::strtoll(s, &end, 10);
    return end != s && !*end;
}

bool parse_trailer(const char* s, options& o) {
    if (!std::strcmp(s, "marker"))
        o.trailer = trailer_kind::marker;
    else if (!std::strcmp(s, "zeros"))
        o.trailer = trailer_kind::zeros;
    else if (!std::strcmp(s, "keep"))
        o.trailer = trailer_kind::keep;
    else if (!std::strncmp(s, "rx:", 3)) {
        o.trailer = trailer_kind::stamp;
        return parse_time(s + 3, o.rx_stamp);
    } else
        return false;
    return true;
}

// The send time as the wall clock gives it, in microseconds since 1970.
long long now_us() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

zel::tf::ntp_ts resolve(const time_spec& t, long long sent_us) {
    if (t.absolute) return t.abs;
    long long us = sent_us + t.offset_us;
    long long sec = us / 1000000, rem = us % 1000000;
    if (rem < 0) {
        rem += 1000000;
        --sec;
    }
    return zel::tf::ntp_from_unix(sec, static_cast<long>(rem));
}

void put_ntp(std::span<std::uint8_t> f, std::size_t off, zel::tf::ntp_ts t) {
    zel::tf::put_be32(f, off, t.sec);
    zel::tf::put_be32(f, off + 4, t.frac);
}

// Writes the REFLECTED payload fields over the template's payload, in the reflector's layout.
void stamp_reflected(std::span<std::uint8_t> f, std::size_t hdr, std::uint32_t seq, const options& o,
                     long long sent_us) {
    const std::size_t p =
        hdr + (zel::tf::frame_is_ipv6(f, hdr) ? zel::tf::kIp6UdpHdrLen : zel::tf::kIpUdpHdrLen);
    std::span<std::uint8_t> pl = f.subspan(p);
    zel::tf::put_be32(pl, zel::tf::kRefSeqOff, seq);
    put_ntp(pl, zel::tf::kRefTsSecOff, resolve(o.t3, sent_us));
    zel::tf::put_bytes(pl, zel::tf::kRefErrEstOff, zel::tf::kErrorEstimate);
    zel::tf::put_be16(pl, zel::tf::kRefMbz1Off, 0);
    put_ntp(pl, zel::tf::kRefRxTsSecOff, resolve(o.t2, sent_us));
    zel::tf::put_be32(pl, zel::tf::kRefSndSeqOff, seq);
    put_ntp(pl, zel::tf::kRefSndTsSecOff, resolve(o.t1, sent_us));
    zel::tf::put_bytes(pl, zel::tf::kRefSndErrEstOff, zel::tf::kErrorEstimate);
    zel::tf::put_be16(pl, zel::tf::kRefMbz2Off, 0);
    if (pl.size() > zel::tf::kRefSndTtlOff) pl[zel::tf::kRefSndTtlOff] = zel::tf::kRefSenderTtl;
}

void stamp_trailer(std::span<std::uint8_t> f, const options& o, long long sent_us) {
    if (o.trailer == trailer_kind::keep || f.size() < zel::tf::kRxTsTrailerLen) return;
    const std::size_t at = f.size() - zel::tf::kRxTsTrailerLen;
    static constexpr std::array<std::uint8_t, 8> kZeros{};
    if (o.trailer == trailer_kind::marker) zel::tf::put_bytes(f, at, zel::tf::kNoTimestampMarker);
    if (o.trailer == trailer_kind::zeros) zel::tf::put_bytes(f, at, kZeros);
    if (o.trailer == trailer_kind::stamp) put_ntp(f, at, resolve(o.rx_stamp, sent_us));
}

void stamp_l2_counters(std::span<std::uint8_t> f, const options& o) {
    std::uint32_t tx = 0;
    zel::tf::get_be32(f, f.size() - zel::tf::kL2TxCounterFromEnd, tx);
    if (o.l2_tx >= 0) {
        tx = static_cast<std::uint32_t>(o.l2_tx);
        zel::tf::put_be32(f, f.size() - zel::tf::kL2TxCounterFromEnd, tx);
    }
    if (o.have_l2_delay)
        zel::tf::put_be32(f, f.size() - zel::tf::kL2RxCounterFromEnd,
                          static_cast<std::uint32_t>(tx + static_cast<std::uint32_t>(o.l2_delay)));
}

bool parse_vlan(const char* s, int* id, int* prio) { return std::sscanf(s, "%d:%d", id, prio) == 2; }

// An IPv4 address, or an IPv6 one, which makes the frames IPv6 frames.
bool parse_ip(const char* s, std::uint32_t* v, std::uint8_t* v6, int& family) {
    in_addr a;
    if (inet_pton(AF_INET, s, &a) == 1) {
        *v = ntohl(a.s_addr);
        return true;
    }
    if (inet_pton(AF_INET6, s, v6) != 1) return false;
    family = 6;
    return true;
}

// Over IPv6 the UDP checksum covers everything this tool writes after the template: summed afresh.
void finish_udp6(std::span<std::uint8_t> f, std::size_t hdr) {
    if (!zel::tf::frame_is_ipv6(f, hdr) || f.size() < hdr + zel::tf::kIp6UdpHdrLen) return;
    zel::tf::put_be16(f, hdr + zel::tf::kIp6HdrLen + zel::tf::kUdpCsumOff, 0);
    zel::tf::put_be16(
        f, hdr + zel::tf::kIp6HdrLen + zel::tf::kUdpCsumOff,
        zel::tf::udp6_checksum(f.subspan(hdr, zel::tf::kIp6HdrLen), f.subspan(hdr + zel::tf::kIp6HdrLen)));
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
    enum {
        HEX = 1000,
        LAYER,
        SIZE,
        FLOW,
        ETYPE,
        SVLAN,
        CVLAN,
        SMAC,
        DMAC,
        SIP,
        DIP,
        PORT,
        SPORT,
        DPORT,
        SEQ,
        COUNT,
        INTERVAL,
        MARK,
        NOTS,
        PRINT,
        PAYLOAD,
        T1,
        T2,
        T3,
        TRAILER,
        L2TX,
        L2DELAY,
        TOS
    };
    static const option longopts[] = {{"iface", required_argument, nullptr, 'i'},
                                      {"hex", required_argument, nullptr, HEX},
                                      {"layer", required_argument, nullptr, LAYER},
                                      {"size", required_argument, nullptr, SIZE},
                                      {"flow", required_argument, nullptr, FLOW},
                                      {"ethertype", required_argument, nullptr, ETYPE},
                                      {"svlan", required_argument, nullptr, SVLAN},
                                      {"cvlan", required_argument, nullptr, CVLAN},
                                      {"tos", required_argument, nullptr, TOS},
                                      {"src-mac", required_argument, nullptr, SMAC},
                                      {"dst-mac", required_argument, nullptr, DMAC},
                                      {"src-ip", required_argument, nullptr, SIP},
                                      {"dst-ip", required_argument, nullptr, DIP},
                                      {"port", required_argument, nullptr, PORT},
                                      {"sport", required_argument, nullptr, SPORT},
                                      {"dport", required_argument, nullptr, DPORT},
                                      {"seq", required_argument, nullptr, SEQ},
                                      {"count", required_argument, nullptr, COUNT},
                                      {"interval-us", required_argument, nullptr, INTERVAL},
                                      {"mark", required_argument, nullptr, MARK},
                                      {"no-ts", no_argument, nullptr, NOTS},
                                      {"print", no_argument, nullptr, PRINT},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"payload", required_argument, nullptr, PAYLOAD},
                                      {"t1", required_argument, nullptr, T1},
                                      {"t2", required_argument, nullptr, T2},
                                      {"t3", required_argument, nullptr, T3},
                                      {"trailer", required_argument, nullptr, TRAILER},
                                      {"l2-tx", required_argument, nullptr, L2TX},
                                      {"l2-delay", required_argument, nullptr, L2DELAY},
                                      {nullptr, 0, nullptr, 0}};
    std::memset(o.desc.dst_mac, 0xFF, 6);
    o.desc.flow_id = 1;
    int c;
    while ((c = getopt_long(argc, argv, "i:h", longopts, nullptr)) != -1) {
        bool ok = true;
        switch (c) {
            case 'i':
                o.iface = optarg;
                break;
            case HEX:
                o.hex.emplace_back(optarg);
                break;
            case LAYER:
                if (!std::strcmp(optarg, "l2"))
                    o.desc.layer = zel::tf::layer_code(zel::tf::layer::l2);
                else if (!std::strcmp(optarg, "udp"))
                    o.desc.layer = zel::tf::layer_code(zel::tf::layer::udp);
                else
                    ok = false;
                break;
            case SIZE:
                o.desc.size = std::atoi(optarg);
                break;
            case TOS:
                o.desc.tos = static_cast<std::uint8_t>(std::strtoul(optarg, nullptr, 16));
                break;
            case FLOW:
                o.desc.flow_id = static_cast<std::uint16_t>(std::strtoul(optarg, nullptr, 0));
                break;
            case ETYPE:
                o.desc.ethertype = static_cast<std::uint16_t>(std::strtoul(optarg, nullptr, 16));
                break;
            case SVLAN:
                ok = parse_vlan(optarg, &o.desc.svlan_id, &o.desc.svlan_prio);
                break;
            case CVLAN:
                ok = parse_vlan(optarg, &o.desc.cvlan_id, &o.desc.cvlan_prio);
                break;
            case SMAC:
                ok = o.have_src_mac = zel::parse_mac(optarg, o.desc.src_mac, zel::mac_syntax::scanf_pairs);
                break;
            case DMAC:
                ok = zel::parse_mac(optarg, o.desc.dst_mac, zel::mac_syntax::scanf_pairs);
                break;
            case SIP:
                ok = o.have_src_ip = parse_ip(optarg, &o.desc.src_ip, o.desc.src_ip6, o.desc.family);
                break;
            case DIP:
                ok = parse_ip(optarg, &o.desc.dst_ip, o.desc.dst_ip6, o.desc.family);
                break;
            case PORT:
                o.desc.base_port = static_cast<std::uint16_t>(std::strtoul(optarg, nullptr, 10));
                break;
            case SPORT:
                o.sport = std::strtol(optarg, nullptr, 10);
                break;
            case DPORT:
                o.dport = std::strtol(optarg, nullptr, 10);
                break;
            case SEQ:
                o.seq = optarg;
                break;
            case COUNT:
                o.count = std::strtol(optarg, nullptr, 10);
                break;
            case INTERVAL:
                o.interval_us = std::strtol(optarg, nullptr, 10);
                break;
            case MARK:
                o.mark = std::strtoll(optarg, nullptr, 16);
                break;
            case NOTS:
                o.no_ts = true;
                break;
            case PRINT:
                o.print = true;
                break;
            case PAYLOAD:
                if (!std::strcmp(optarg, "sender"))
                    o.reflected = false;
                else if (!std::strcmp(optarg, "reflected"))
                    o.reflected = true;
                else
                    ok = false;
                break;
            case T1:
                ok = parse_time(optarg, o.t1);
                break;
            case T2:
                ok = parse_time(optarg, o.t2);
                break;
            case T3:
                ok = parse_time(optarg, o.t3);
                break;
            case TRAILER:
                ok = parse_trailer(optarg, o);
                break;
            case L2TX:
                o.l2_tx = std::strtoll(optarg, nullptr, 0);
                break;
            case L2DELAY:
                o.have_l2_delay = true;
                o.l2_delay = std::strtoll(optarg, nullptr, 0);
                break;
            case 'h':
                return zel::test::print_usage(kUsage, 0);
            default:
                ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "zel-inject: bad option value\n%s", kUsage);
            return 2;
        }
    }
    if (!o.iface && !o.print) return zel::test::print_usage(kUsage, 2);
    return -1;
}

int run(int argc, char** argv) {
    options o;
    int r = parse(argc, argv, o);
    if (r >= 0) return r;
    if (o.iface && !o.have_src_mac) zel::test::iface_mac(o.iface, o.desc.src_mac);
    if (o.iface && !o.have_src_ip) zel::test::iface_ipv4(o.iface, &o.desc.src_ip);

    std::vector<std::vector<std::uint8_t>> frames;
    for (const std::string& h : o.hex) {
        std::vector<std::uint8_t> f;
        if (!zel::test::parse_hex(h, f)) {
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

    static std::array<std::uint8_t, zel::tf::kFrameBufSize> tmpl;
    std::size_t len = 0, hdr = 0;
    if (frames.empty() && zel::tf::frame_build(o.desc, tmpl, &len, &hdr) != 0) {
        std::fprintf(stderr, "zel-inject: cannot build a frame of that description\n");
        return 2;
    }
    if (frames.empty()) {
        std::span<std::uint8_t> f(tmpl.data(), len);
        if (zel::tf::is_udp(o.desc.layer)) {
            // A reflector swaps the ports: from the base port to base plus flow ID.
            if (o.reflected && o.sport < 0) o.sport = o.desc.base_port;
            if (o.reflected && o.dport < 0)
                o.dport = zel::tf::flow_src_port(o.desc.base_port, o.desc.flow_id);
            const std::size_t udp = hdr + (o.desc.family == 6 ? zel::tf::kIp6HdrLen : zel::tf::kIpHdrLen);
            if (o.sport >= 0) zel::tf::put_be16(f, udp, static_cast<std::uint16_t>(o.sport));
            if (o.dport >= 0) zel::tf::put_be16(f, udp + 2, static_cast<std::uint16_t>(o.dport));
            finish_udp6(f, hdr);
        }
    }

    zel::unique_fd fd;
    sockaddr_ll to{};
    if (!o.print) {
        fd = zel::test::open_packet_socket(o.iface, false);
        if (!fd) {
            std::perror("zel-inject: socket");
            return 1;
        }
        to.sll_family = AF_PACKET;
        to.sll_ifindex = zel::test::iface_index(o.iface);
        to.sll_halen = 6;
    }
    auto emit = [&](const std::uint8_t* data, std::size_t n) -> int {
        if (o.print) {
            std::printf("%s\n", zel::test::to_hex(data, n).c_str());
            return 0;
        }
        if (o.mark >= 0) {
            auto m = static_cast<std::uint32_t>(o.mark);
            if (setsockopt(fd.get(), SOL_SOCKET, SO_MARK, &m, sizeof m) != 0) {
                std::perror("zel-inject: SO_MARK");
                return 1;
            }
        }
        if (sendto(fd.get(), data, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
            static_cast<ssize_t>(n)) {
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
        const long long sent = now_us();
        if (zel::tf::is_l2(o.desc.layer)) {
            zel::tf::frame_stamp_l2(f, s);
            stamp_l2_counters(f, o);
        } else if (o.reflected) {
            stamp_reflected(f, hdr, s, o, sent);
            stamp_trailer(f, o, sent);
            finish_udp6(f, hdr);
        } else {
            zel::tf::frame_stamp_udp(f, hdr, s, o.no_ts ? zel::tf::ntp_ts{0, 0} : resolve(o.t1, sent));
            stamp_trailer(f, o, sent);
            if (o.trailer != trailer_kind::keep) finish_udp6(f, hdr);
        }
        if (int e = emit(f.data(), f.size())) return e;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
