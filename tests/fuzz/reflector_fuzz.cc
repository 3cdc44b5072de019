// Fuzz target of the reflector's in-place rewrite: any received frame, with or without a tag the interface
// removed, in a frame buffer of exactly its real size, and the walk over the socket's control messages.
// Beyond surviving, every run checks that
//  - a refused frame leaves the buffer as it was (unless a removed tag was put back first);
//  - an accepted IPv6 frame has version 6, UDP right behind the fixed header, the same ports, MAC and a
//    unicast source that is not the reflector's, to 2001:db8::2 (any other unicast address when the interface
//    has none), and its reply has hop limit 255, the reply's lengths and a right UDP checksum;
//  - an accepted frame is a whole IPv4 datagram (version 4, header of 20 bytes or more, not a fragment) of
//    UDP to the port from another port, from a unicast MAC and a unicast IPv4 source that is neither the
//    reflector's address nor its subnet's broadcast, to the reflector's address (any unicast one when the
//    interface has none), judged here by rules written out apart from the engine's;
//  - an accepted frame has its addresses and ports swapped and its length grown by the restored tag only;
//  - the reply's length lies inside the buffer, equals the received length or the shortest reflector packet,
//    and nothing behind the reply and the received frame is written;
//  - the reply's IPv4 and UDP lengths announce the reply, its IPv4 header checksum holds, a UDP checksum that
//    the sender gave is valid, and the sender's fields are carried over;
//  - the rewrite refuses a frame record that reflect_accept cannot have produced.
//
// Input: one flag byte (removed tag, interface addresses, control message form, length), the removed tag's
// TCI, then the frame.
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/packet_socket.h"
#include "reflector/reflect.h"
#include "testframe/be.h"
#include "testframe/checksum.h"
#include "testframe/layout.h"

namespace {

constexpr std::uint16_t kPort = 20000;
constexpr std::uint32_t kOwn = 0xC6120002;  // 198.18.0.2/24, the seeds' destination
constexpr std::uint32_t kOwnBroadcast = 0xC61200FF;
constexpr zel::refl::ip6_addr kOwn6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0,
                                       0,    0,    0,    0,    0, 0, 0, 2};  // 2001:db8::2

// An IPv6 address that names no host: unspecified, loopback, multicast, IPv4-mapped.
bool martian6(const std::uint8_t* a) {
    const bool zero10 = std::all_of(a, a + 10, [](std::uint8_t b) { return b == 0; });
    const bool zero15 = zero10 && std::all_of(a + 10, a + 15, [](std::uint8_t b) { return b == 0; });
    return a[0] == 0xff || (zero15 && a[15] <= 1) || (zero10 && a[10] == 0xff && a[11] == 0xff);
}

bool martian(std::uint32_t a) {
    const std::uint32_t top = a >> 24;
    return top == 0 || top == 127 || (top >= 224 && top <= 239) || a == 0xFFFFFFFFu;
}
constexpr std::uint8_t kStale = 0xEE;  // what an earlier, longer frame left in the buffer

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "reflector_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t off) {
    std::uint16_t v = 0;
    check(zel::tf::get_be16(b, off, v), "field outside the reply");
    return v;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t off) {
    std::uint32_t v = 0;
    check(zel::tf::get_be32(b, off, v), "field outside the reply");
    return v;
}

// The control data as the kernel would hand it over, or damaged by the input: the walk must find the tag in
// the one and never read beyond the other.
void check_auxdata(std::uint8_t flags, std::uint16_t tci, std::span<const std::uint8_t> rest) {
    const std::size_t room = zel::pkt::kControlSize;
    std::vector<std::uint8_t> bytes(room, 0);
    if (flags & 0x10) {
        std::copy_n(rest.begin(), std::min(rest.size(), room), bytes.begin());
    } else {
        auto* cm = reinterpret_cast<cmsghdr*>(bytes.data());
        cm->cmsg_len = CMSG_LEN(sizeof(tpacket_auxdata));
        cm->cmsg_level = SOL_PACKET;
        cm->cmsg_type = PACKET_AUXDATA;
        tpacket_auxdata aux{};
        aux.tp_vlan_tci = tci;
        std::memcpy(CMSG_DATA(cm), &aux, sizeof aux);
    }
    const std::size_t controllen = (flags & 0x20) ? (rest.empty() ? 0 : rest[0] % (room + 1)) : room;
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[controllen ? controllen : 1]);
    std::copy_n(bytes.begin(), controllen, exact.get());
    msghdr msg{};
    msg.msg_control = controllen ? exact.get() : nullptr;
    msg.msg_controllen = controllen;
    const zel::pkt::removed_tag tag = zel::pkt::removed_tag_of(msg);
    const std::uint16_t got = tag.present ? tag.tci : 0;
    if (!(flags & 0x30)) check(got == tci, "the removed tag of a well-formed control message was not found");
}

// The checks of an accepted IPv6 frame: version 6 with UDP right behind the fixed header, the ports, a
// unicast MAC and addresses, the swap, and a reply with hop limit 255, the reply's lengths and a right UDP
// checksum.
int check_ipv6(zel::refl::frame_buf buf, const zel::refl::rx_frame& f, const std::vector<std::uint8_t>& rx,
               std::uint8_t flags, bool no_addrs, std::size_t ip, std::size_t p) {
    const std::size_t udp = ip + 40;
    check(f.ip_hdr_len == 40 && p == udp + 8, "IPv6 header length");
    check(be16(rx, ip - 2) == zel::tf::kEthertypeIpv6 && rx[ip] >> 4 == 6,
          "accepted an IPv6 frame of another version");
    check(rx[ip + 6] == zel::tf::kIpProtoUdp, "accepted an extension header before UDP");
    check(be16(rx, udp + 2) == kPort && be16(rx, udp) != kPort, "accepted an IPv6 frame not for the port");
    check((rx[6] & 1) == 0 && std::any_of(rx.begin() + 6, rx.begin() + 12, [](std::uint8_t b) { return b; }),
          "accepted a group or zero source MAC");
    const std::uint8_t* src = rx.data() + ip + 8;
    const std::uint8_t* dst = rx.data() + ip + 24;
    check(!martian6(src) && !martian6(dst), "accepted an IPv6 address that names no host");
    if (no_addrs)
        check(!std::equal(src, src + 16, dst), "accepted one's own source as destination");
    else
        check(std::equal(dst, dst + 16, kOwn6.begin()) && !std::equal(src, src + 16, kOwn6.begin()),
              "accepted a foreign or own IPv6 address pair");
    const std::span<const std::uint8_t> acc(buf.data(), f.len);
    check(std::equal(acc.begin() + static_cast<std::ptrdiff_t>(ip + 8),
                     acc.begin() + static_cast<std::ptrdiff_t>(ip + 24), dst) &&
              std::equal(acc.begin() + static_cast<std::ptrdiff_t>(ip + 24),
                         acc.begin() + static_cast<std::ptrdiff_t>(ip + 40), src),
          "IPv6 swap");
    check(be16(acc, udp) == be16(rx, udp + 2) && be16(acc, udp + 2) == be16(rx, udp), "UDP port swap");
    const zel::tf::ntp_ts now{0xE9000000u + (flags >> 7), 0x12345678u};
    const std::size_t r = zel::refl::reflect_rewrite(buf, f, now);
    check(r == (f.len - p <= zel::refl::kShortPayloadMax ? p + zel::tf::kRefMinPayload : f.len),
          "IPv6 reply length");
    const std::span<const std::uint8_t> reply(buf.data(), r);
    check(reply[ip + 7] == 255, "IPv6 reply hop limit");
    check(be16(reply, ip + 4) == r - udp && be16(reply, udp + 4) == r - udp, "IPv6 reply lengths");
    std::uint32_t sum = zel::tf::ones_sum(reply.subspan(ip + 8, 32));
    sum += zel::tf::kIpProtoUdp + static_cast<std::uint32_t>(r - udp);
    sum = zel::tf::ones_sum(reply.subspan(udp), sum);
    check(zel::tf::fold_checksum(sum) == 0 && be16(reply, udp + 6) != 0, "UDP checksum of the IPv6 reply");
    const std::uint32_t seq = be32(rx, p);
    check(be32(reply, p) == seq && be32(reply, p + 24) == seq, "sequence numbers");
    check(be32(reply, p + 28) == be32(rx, p + 4) && be32(reply, p + 32) == be32(rx, p + 8), "sender time");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t flags = data[0];
    const std::uint16_t tci = (flags & 1) ? static_cast<std::uint16_t>((data[1] << 8) | data[2]) : 0;
    data += 3;
    size -= 3;
    check_auxdata(flags, tci, {data, size});

    // Long frames are made by repeating the input, so that the few bytes a fuzzer varies reach any length.
    std::size_t len = std::min(size, zel::tf::kFrameBufSize);
    if ((flags & 0x40) && size >= 2)
        len = std::min<std::size_t>(zel::tf::kFrameBufSize, (data[0] << 8 | data[1]) * 2u);
    std::unique_ptr<std::uint8_t[]> heap(new std::uint8_t[zel::tf::kFrameBufSize]);
    const zel::refl::frame_buf buf(heap.get(), zel::tf::kFrameBufSize);
    std::fill(buf.begin(), buf.end(), kStale);
    for (std::size_t i = 0; i < len && size; ++i) buf[i] = data[i % size];
    const std::vector<std::uint8_t> original(buf.begin(), buf.end());

    // Flag 0x08: the interface has no address, and any unicast destination is the reflector's.
    const bool no_addrs = (flags & 0x08) != 0;
    static zel::refl::own_addrs own = [] {
        zel::refl::own_addrs o;
        zel::refl::own_add(o, kOwn, 24, 0);
        zel::refl::own_add6(o, kOwn6);
        return o;
    }();
    static const zel::refl::own_addrs none;
    zel::refl::rx_frame f;
    const int rc = zel::refl::reflect_accept(buf, len, tci, kPort, no_addrs ? none : own, f);
    const bool unchanged = std::equal(buf.begin(), buf.end(), original.begin());
    if (rc == zel::refl::kNoRoom) {
        check(tci != 0 && len + zel::tf::kVlanTagLen > zel::tf::kFrameBufSize,
              "no room claimed where the tag fits");
        check(unchanged, "a frame without room for its tag was changed");
        return 0;
    }
    if (rc == zel::refl::kNotForUs) {
        if (tci == 0) check(unchanged, "a refused frame was changed");
        return 0;
    }
    check(rc == zel::refl::kReflect, "unknown result of reflect_accept");
    const std::size_t added = tci ? zel::tf::kVlanTagLen : 0;
    check(f.len == len + added, "accepted length is not the received length and the restored tag");
    check(f.tag_count >= 0 && f.tag_count <= 2 && (f.tag_count == 0) == (tci == 0), "tag count");
    const std::size_t v = zel::tf::kVlanTagLen * static_cast<std::size_t>(f.tag_count);
    const std::size_t ip = 14 + v, hl = f.ip_hdr_len, udp = ip + hl, p = udp + 8;
    check(hl >= 20 && hl <= 60 && hl % 4 == 0, "IPv4 header length");
    check(f.len >= p + zel::refl::kMinPayload, "accepted a frame too short for a sender packet");

    // Addresses and ports swapped; everything else of the received frame in place (tag restored).
    std::vector<std::uint8_t> rx(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(len));
    if (tci) {
        rx.insert(rx.begin() + 12, 4, 0);
        zel::tf::put_be16(rx, 12, f.tag_count == 2 ? zel::tf::kTpidService : zel::tf::kTpidCustomer);
        zel::tf::put_be16(rx, 14, tci);
    }
    if (f.family == 6) return check_ipv6(buf, f, rx, flags, no_addrs, ip, p);
    check(f.family == 4, "accepted a frame of no IP version");
    check(be16(rx, udp + 2) == kPort && rx[ip + 9] == zel::tf::kIpProtoUdp,
          "accepted a frame not for the port");
    check(be16(rx, 12 + v) == 0x0800, "accepted a frame that is not IPv4");
    check(rx[ip] >> 4 == 4 && (rx[ip] & 15u) * 4u == hl, "accepted a wrong version or header length");
    check((be16(rx, ip + 6) & 0x3FFF) == 0, "accepted a fragment");
    check(be16(rx, udp) != kPort, "accepted a frame from the reflector's own port");
    check((rx[6] & 1) == 0 && std::any_of(rx.begin() + 6, rx.begin() + 12, [](std::uint8_t b) { return b; }),
          "accepted a group or zero source MAC");
    const std::uint32_t src = be32(rx, ip + 12), dst = be32(rx, ip + 16);
    check(!martian(src), "accepted a source address that names no host");
    if (no_addrs)
        check(!martian(dst) && src != dst, "accepted a destination that names no host, or one's own source");
    else
        check(dst == kOwn && src != kOwn && src != kOwnBroadcast, "accepted a foreign or own address pair");
    const std::span<const std::uint8_t> acc(buf.data(), f.len);
    check(std::equal(acc.begin(), acc.begin() + 6, rx.begin() + 6) &&
              std::equal(acc.begin() + 6, acc.begin() + 12, rx.begin()),
          "MAC addresses not swapped");
    check(std::equal(acc.begin() + 12, acc.begin() + static_cast<std::ptrdiff_t>(ip + 12), rx.begin() + 12),
          "headers changed by the swap");
    check(be32(acc, ip + 12) == be32(rx, ip + 16) && be32(acc, ip + 16) == be32(rx, ip + 12), "IPv4 swap");
    check(be16(acc, udp) == be16(rx, udp + 2) && be16(acc, udp + 2) == be16(rx, udp), "UDP port swap");
    check(std::equal(acc.begin() + static_cast<std::ptrdiff_t>(ip + 20),
                     acc.begin() + static_cast<std::ptrdiff_t>(udp),
                     rx.begin() + static_cast<std::ptrdiff_t>(ip + 20)),
          "options changed by the swap");
    check(std::equal(acc.begin() + static_cast<std::ptrdiff_t>(udp + 4), acc.end(),
                     rx.begin() + static_cast<std::ptrdiff_t>(udp + 4)),
          "payload changed by the swap");
    const std::vector<std::uint8_t> accepted(buf.begin(), buf.end());

    const zel::tf::ntp_ts now{0xE9000000u + (flags >> 7), 0x12345678u};
    const std::size_t r = zel::refl::reflect_rewrite(buf, f, now);
    check(r != 0 && r <= zel::tf::kFrameBufSize, "reply length outside the buffer");
    const std::size_t payload = f.len - p;
    check(r == (payload <= zel::refl::kShortPayloadMax ? p + zel::tf::kRefMinPayload : f.len),
          "reply length");
    const std::size_t touched = std::max(r, f.len);
    check(std::equal(buf.begin() + static_cast<std::ptrdiff_t>(touched), buf.end(),
                     accepted.begin() + static_cast<std::ptrdiff_t>(touched)),
          "bytes behind the reply were written");
    const std::span<const std::uint8_t> reply(buf.data(), r);
    check(std::equal(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(ip), accepted.begin()),
          "Ethernet header changed by the rewrite");
    check(be16(reply, ip + 2) == r - ip && be16(reply, udp + 4) == r - udp, "reply lengths");
    check(zel::tf::fold_checksum(zel::tf::ones_sum(reply.subspan(ip, hl))) == 0, "IPv4 header checksum");
    check(std::equal(reply.begin() + static_cast<std::ptrdiff_t>(ip + 20),
                     reply.begin() + static_cast<std::ptrdiff_t>(udp),
                     rx.begin() + static_cast<std::ptrdiff_t>(ip + 20)),
          "options changed by the rewrite");
    const std::uint16_t sent_csum = be16(rx, udp + 6);
    if (sent_csum != 0) {
        std::uint32_t sum = zel::tf::ones_sum(reply.subspan(ip + 12, 8));
        sum += zel::tf::kIpProtoUdp + static_cast<std::uint32_t>(r - udp);
        sum = zel::tf::ones_sum(reply.subspan(udp), sum);
        check(zel::tf::fold_checksum(sum) == 0, "UDP checksum of the reply");
    } else {
        check(be16(reply, udp + 6) == 0, "a reply got a checksum the sender did not use");
    }
    const std::uint32_t seq = be32(rx, p);
    check(be32(reply, p) == seq && be32(reply, p + 24) == seq, "sequence numbers");
    check(be32(reply, p + 4) == now.sec && be32(reply, p + 8) == now.frac, "reflector send time");
    check(be32(reply, p + 28) == be32(rx, p + 4) && be32(reply, p + 32) == be32(rx, p + 8), "sender time");
    check(be16(reply, p + 36) == be16(rx, p + 12), "sender error estimate");
    check(reply[p + 40] == zel::tf::kRefSenderTtl, "sender TTL");
    check(std::equal(zel::tf::kNoTimestampMarker.begin(), zel::tf::kNoTimestampMarker.end(), reply.end() - 8),
          "reply trailer");

    // A record that reflect_accept cannot have produced is refused, whatever the buffer holds.
    zel::refl::rx_frame bogus{static_cast<std::size_t>(be32(accepted, 0)) * 7,
                              static_cast<int>(flags & 7) - 2, static_cast<std::size_t>(accepted[6]) % 72};
    const std::size_t br = zel::refl::reflect_rewrite(buf, bogus, now);
    const bool sound = bogus.tag_count >= 0 && bogus.tag_count <= 2 && bogus.ip_hdr_len >= 20 &&
                       bogus.ip_hdr_len <= 60 && bogus.ip_hdr_len % 4 == 0 &&
                       bogus.len >= zel::refl::kMinFrameLen + 4u * static_cast<std::size_t>(bogus.tag_count) +
                                        (bogus.ip_hdr_len - 20) &&
                       bogus.len <= zel::tf::kFrameBufSize;
    check(sound ? br <= zel::tf::kFrameBufSize : br == 0, "an impossible frame record was rewritten");
    return 0;
}
