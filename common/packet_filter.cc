// The receivers' classic BPF programs, assembled from a few instruction helpers.
#include "common/packet_filter.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>

namespace zel::pkt {

namespace {

constexpr std::uint32_t kAccept = 0xFFFFFFFF;  // the whole frame
constexpr std::uint16_t kTpid = 0x8100;
constexpr std::uint32_t kEthHdr = 14;
constexpr std::uint32_t kIpProtoAt = 23, kUdpSrcAt = 34, kUdpDstAt = 36, kUdpPayloadAt = 42;
constexpr std::uint32_t kIpProtoUdp = 17;
constexpr std::uint16_t kEthIpv6 = 0x86DD;
// The same positions behind an IPv6 header whose next header is UDP (no extension headers).
constexpr std::uint32_t kIp6NextAt = 20, kUdp6SrcAt = 54, kUdp6DstAt = 62 - 6, kUdp6PayloadAt = 62;
static_assert(kUdp6DstAt == 56);

// Appends instructions; jumps are written with labels resolved by the caller's ordering.
struct builder {
    filter_program p;
    std::size_t add(std::uint16_t code, std::uint32_t k, std::uint8_t jt = 0, std::uint8_t jf = 0) {
        p.ins[p.len] = sock_filter{code, jt, jf, k};
        return p.len++;
    }
    // Sets the jump targets of a conditional at index at: true/false go to the given instruction indexes.
    void target(std::size_t at, std::size_t on_true, std::size_t on_false) {
        p.ins[at].jt = static_cast<std::uint8_t>(on_true - at - 1);
        p.ins[at].jf = static_cast<std::uint8_t>(on_false - at - 1);
    }
};

constexpr std::uint16_t kLdAbsW = BPF_LD | BPF_W | BPF_ABS;
constexpr std::uint16_t kLdAbsH = BPF_LD | BPF_H | BPF_ABS;
constexpr std::uint16_t kLdIndH = BPF_LD | BPF_H | BPF_IND;
constexpr std::uint16_t kLdIndB = BPF_LD | BPF_B | BPF_IND;
constexpr std::uint16_t kLdLen = BPF_LD | BPF_W | BPF_LEN;
constexpr std::uint16_t kLdxImm = BPF_LDX | BPF_W | BPF_IMM;
constexpr std::uint16_t kSubX = BPF_ALU | BPF_SUB | BPF_X;
constexpr std::uint16_t kJeq = BPF_JMP | BPF_JEQ | BPF_K;
constexpr std::uint16_t kJgt = BPF_JMP | BPF_JGT | BPF_K;
constexpr std::uint16_t kJge = BPF_JMP | BPF_JGE | BPF_K;
constexpr std::uint16_t kRet = BPF_RET | BPF_K;

constexpr std::uint32_t ancillary(std::uint32_t what) {
    return static_cast<std::uint32_t>(SKF_AD_OFF) + what;
}

// Frames for this host only; with small_passes, frames shorter than an Ethernet header pass at once (the
// receiver reports them). Leaves the jumps to "accept" and "reject" in the returned indexes.
struct prologue {
    std::size_t host_check;
    std::size_t small_check;  // SIZE_MAX without
};

prologue host_frames(builder& b, bool small_passes) {
    prologue pr{};
    b.add(kLdAbsW, ancillary(SKF_AD_PKTTYPE));
    pr.host_check = b.add(kJeq, PACKET_HOST);
    pr.small_check = SIZE_MAX;
    if (small_passes) {
        b.add(kLdLen, 0);
        pr.small_check = b.add(kJge, kEthHdr);
    }
    return pr;
}

// X = offset of the IPv4 header's position behind the Ethernet header: 4 when the kernel removed a tag and a
// second one (0x8100) is still in the data, else 0.
void tag_offset_to_x(builder& b) {
    b.add(kLdxImm, 0);
    b.add(kLdAbsW, ancillary(SKF_AD_VLAN_TAG_PRESENT));
    const std::size_t present = b.add(kJeq, 0);
    b.add(kLdAbsH, 12);
    const std::size_t inner = b.add(kJeq, kTpid);
    b.add(kLdxImm, 4);
    const std::size_t done = b.p.len;
    b.target(present, done, present + 1);
    b.target(inner, inner + 1, done);
}

}  // namespace

filter_program l2_filter(std::uint16_t ethertype) {
    builder b;
    const prologue pr = host_frames(b, true);
    b.add(kLdAbsW, ancillary(SKF_AD_VLAN_TAG_PRESENT));
    const std::size_t present = b.add(kJeq, 0);
    // Untagged, or whatever tag the kernel left: the Ethertype field itself.
    b.add(kLdAbsH, 12);
    const std::size_t plain = b.add(kJeq, ethertype);
    // A tag was removed: the Ethertype at 12, or at 16 behind an inner tag.
    const std::size_t tagged = b.add(kLdAbsH, 12);
    const std::size_t at12 = b.add(kJeq, ethertype);
    const std::size_t inner = b.add(kJeq, kTpid);
    b.add(kLdAbsH, 16);
    const std::size_t at16 = b.add(kJeq, ethertype);
    const std::size_t accept = b.add(kRet, kAccept);
    const std::size_t reject = b.add(kRet, 0);
    b.target(pr.host_check, pr.host_check + 1, reject);
    b.target(pr.small_check, pr.small_check + 1, accept);
    b.target(present, present + 1, tagged);
    b.target(plain, accept, reject);
    b.target(at12, accept, inner);
    b.target(inner, inner + 1, reject);
    b.target(at16, accept, reject);
    return b.p;
}

filter_program udp_filter(std::uint16_t base_port) {
    builder b;
    const prologue pr = host_frames(b, true);
    tag_offset_to_x(b);
    b.add(kLdIndH, 12);
    const std::size_t ipv4 = b.add(kJeq, ETH_P_IP);
    const std::size_t ipv6 = b.add(kJeq, kEthIpv6);
    // IPv4: the UDP header right behind a 20-byte header.
    const std::size_t v4 = b.add(kLdLen, 0);
    b.add(kSubX, 0);
    const std::size_t longer = b.add(kJgt, kUdpPayloadAt);
    b.add(BPF_LD | BPF_B | BPF_IND, kIpProtoAt);
    const std::size_t udp = b.add(kJeq, kIpProtoUdp);
    b.add(kLdIndH, kUdpDstAt);
    const std::size_t above = b.add(kJgt, base_port);
    const std::size_t equal = b.add(kJeq, base_port);
    b.add(kLdIndH, kUdpSrcAt);
    const std::size_t src_above = b.add(kJgt, base_port);
    // IPv6: the UDP header right behind the 40-byte fixed header.
    const std::size_t v6 = b.add(kLdLen, 0);
    b.add(kSubX, 0);
    const std::size_t longer6 = b.add(kJgt, kUdp6PayloadAt);
    b.add(BPF_LD | BPF_B | BPF_IND, kIp6NextAt);
    const std::size_t udp6 = b.add(kJeq, kIpProtoUdp);
    b.add(kLdIndH, kUdp6DstAt);
    const std::size_t above6 = b.add(kJgt, base_port);
    const std::size_t equal6 = b.add(kJeq, base_port);
    b.add(kLdIndH, kUdp6SrcAt);
    const std::size_t src_above6 = b.add(kJgt, base_port);
    const std::size_t accept = b.add(kRet, kAccept);
    const std::size_t reject = b.add(kRet, 0);
    b.target(pr.host_check, pr.host_check + 1, reject);
    b.target(pr.small_check, pr.small_check + 1, accept);
    b.target(ipv4, v4, ipv6);
    b.target(ipv6, v6, reject);
    b.target(longer, longer + 1, reject);
    b.target(udp, udp + 1, reject);
    b.target(above, accept, equal);
    b.target(equal, equal + 1, reject);
    b.target(src_above, accept, reject);
    b.target(longer6, longer6 + 1, reject);
    b.target(udp6, udp6 + 1, reject);
    b.target(above6, accept, equal6);
    b.target(equal6, equal6 + 1, reject);
    b.target(src_above6, accept, reject);
    return b.p;
}

filter_program reflector_filter(std::uint16_t port) {
    constexpr std::uint32_t kMinFrame = kUdpPayloadAt + 14;  // headers and the shortest test packet
    constexpr std::uint32_t kMinFrame6 = kUdp6PayloadAt + 14;
    constexpr std::uint32_t kIpAt = 14, kEthertypeAt = 12;
    builder b;
    const prologue pr = host_frames(b, false);
    tag_offset_to_x(b);
    b.add(kLdLen, 0);
    b.add(kSubX, 0);
    const std::size_t longer = b.add(kJge, kMinFrame);
    b.add(kLdIndH, kEthertypeAt);
    const std::size_t ipv4 = b.add(kJeq, ETH_P_IP);
    const std::size_t ipv6 = b.add(kJeq, kEthIpv6);
    const std::size_t v4 = b.add(kLdIndB, kIpProtoAt);
    const std::size_t udp = b.add(kJeq, kIpProtoUdp);
    b.add(kLdIndB, kIpAt);
    b.add(BPF_ALU | BPF_AND | BPF_K, 0xF0);
    const std::size_t version4 = b.add(kJeq, 0x40);
    // X moves on by the header's length, options and all: the UDP header lies at 14 + X.
    b.add(kLdIndB, kIpAt);
    b.add(BPF_ALU | BPF_AND | BPF_K, 0x0F);
    b.add(BPF_ALU | BPF_LSH | BPF_K, 2);
    b.add(BPF_ALU | BPF_ADD | BPF_X, 0);
    b.add(BPF_MISC | BPF_TAX, 0);
    const std::size_t to_ports = b.add(BPF_JMP | BPF_JA, 0);
    // IPv6: longer, version 6, UDP right behind the fixed header; X moves on by its 40 bytes.
    const std::size_t v6 = b.add(kLdLen, 0);
    b.add(kSubX, 0);
    const std::size_t longer6 = b.add(kJge, kMinFrame6);
    b.add(kLdIndB, kIp6NextAt);
    const std::size_t udp6 = b.add(kJeq, kIpProtoUdp);
    b.add(kLdIndB, kIpAt);
    b.add(BPF_ALU | BPF_AND | BPF_K, 0xF0);
    const std::size_t version6 = b.add(kJeq, 0x60);
    b.add(BPF_MISC | BPF_TXA, 0);
    b.add(BPF_ALU | BPF_ADD | BPF_K, 40);
    b.add(BPF_MISC | BPF_TAX, 0);
    const std::size_t ports = b.add(kLdIndH, kIpAt + 2);
    const std::size_t to_port = b.add(kJeq, port);
    b.add(kLdIndH, kIpAt);
    const std::size_t from_port = b.add(kJeq, port);
    const std::size_t accept = b.add(kRet, kAccept);
    const std::size_t reject = b.add(kRet, 0);
    b.target(pr.host_check, pr.host_check + 1, reject);
    b.target(longer, longer + 1, reject);
    b.target(ipv4, v4, ipv6);
    b.target(ipv6, v6, reject);
    b.target(udp, udp + 1, reject);
    b.target(version4, version4 + 1, reject);
    b.p.ins[to_ports].k = static_cast<std::uint32_t>(ports - to_ports - 1);
    b.target(longer6, longer6 + 1, reject);
    b.target(udp6, udp6 + 1, reject);
    b.target(version6, version6 + 1, reject);
    b.target(to_port, to_port + 1, reject);
    b.target(from_port, reject, accept);
    return b.p;
}

}  // namespace zel::pkt
