// Fuzz target of the reflector's STAMP mode and of zel-ping's reading of its replies: any received frame
// after reflect_accept took it, a few times over one session table. Beyond surviving, every run checks that
//  - the reply lies inside the buffer and is as long as the request, or the 44-byte base packet when the
//    request is shorter;
//  - its IPv4 header checksum holds and a UDP checksum that the sender gave is valid;
//  - the TLVs of the reply, read by the tests' own decoder, have the types and lengths of the request's, in
//    the same order, and the U flag exactly on the types the reflector does not fill;
//  - the padding and every unrecognised value come back as they came;
//  - zel-ping reads the reply (parse_stamp_reply) with the sender fields of the request, and the reflector
//    takes the reply's own bytes as its transmit record (stamp_tx_time) once it was sent.
//
// Input: one flag byte (bit 0: the sender gave a UDP checksum; bit 1: stateless; bits 2-7: how many times the
// same frame comes), then the UDP payload, which an untagged IPv4 frame to port 862 carries.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ping/stamp_probe.h"
#include "reflector/stamp.h"
#include "testframe/be.h"
#include "testframe/checksum.h"
#include "tests/tools/stamp_decoder.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "stamp_fuzz: %s\n", what);
        std::abort();
    }
}

constexpr std::uint16_t kPort = 862;
constexpr std::size_t kPay = 42;

bool filled(std::uint8_t type) { return type == 1 || type == 3 || type == 4 || type == 5 || type == 7; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size - 1 > zel::tf::kFrameBufSize - kPay) return 0;
    const std::uint8_t flags = data[0];
    const std::vector<std::uint8_t> payload(data + 1, data + size);
    static zel::refl::stamp_table table;
    table = zel::refl::stamp_table{};
    zel::refl::stamp_params params;
    params.stateful = (flags & 2) == 0;
    const int rounds = 1 + (flags >> 2) % 4;
    for (int round = 0; round < rounds; ++round) {
        auto buf = std::make_unique<std::array<std::uint8_t, zel::tf::kFrameBufSize>>();
        std::array<std::uint8_t, zel::tf::kFrameBufSize>& b = *buf;
        b.fill(0xA5);
        const std::size_t len = kPay + payload.size();
        b[6] = 0x02;
        zel::tf::put_be16(b, 12, zel::tf::kEthertypeIpv4);
        b[14] = 0x45;
        b[15] = 0x2A;
        zel::tf::put_be16(b, 16, static_cast<std::uint16_t>(len - 14));
        zel::tf::put_be16(b, 20, 0);
        b[22] = 64;
        b[23] = 17;
        zel::tf::put_be32(b, 26, 0xC6120001);
        zel::tf::put_be32(b, 30, 0xC6120002);
        zel::tf::put_be16(b, 24, 0);
        zel::tf::put_be16(b, 24, zel::tf::inet_checksum(std::span<const std::uint8_t>(b).subspan(14, 20)));
        zel::tf::put_be16(b, 34, 40000);
        zel::tf::put_be16(b, 36, kPort);
        zel::tf::put_be16(b, 38, static_cast<std::uint16_t>(len - 34));
        zel::tf::put_be16(b, 40, (flags & 1) != 0 ? 0x1234 : 0);
        std::copy(payload.begin(), payload.end(), b.begin() + kPay);
        zel::refl::rx_frame f;
        if (zel::refl::reflect_accept(b, len, 0, kPort, zel::refl::own_addrs{}, f) != zel::refl::kReflect)
            return 0;
        zel::refl::pending_reply r;
        zel::refl::stamp_pending ses;
        const std::size_t n =
            zel::refl::stamp_prepare(b, f, 1700000000LL * 1000000000, params, table, r, ses);
        check(n == std::max(len, kPay + 44), "the reply is as long as the request, or the base packet");
        zel::refl::reflect_stamp(b, r, zel::tf::ntp_ts{0xE0000001, 0x12345678});
        const std::span<const std::uint8_t> reply(b.data(), n);
        const auto u = zel::test::decode_udp_frame(reply);
        check(u.has_value(), "the reply is an IPv4 UDP frame");
        check(u->ip_csum_ok, "the IPv4 header checksum holds");
        check(u->udp_csum_ok && ((flags & 1) == 0 || u->udp_csum != 0), "the UDP checksum holds");
        check(u->payload.size() == n - kPay, "the UDP length announces the reply");
        const auto got = zel::test::decode_reflector(u->payload);
        check(got.has_value(), "the base packet is whole");
        // The request's TLVs, read the same way: a request shorter than the base has none.
        std::vector<std::uint8_t> req(payload);
        if (req.size() < 44) req.resize(44, 0);
        const auto want = zel::test::decode_reflector(req);
        check(want->tlvs.size() == got->tlvs.size(), "as many TLVs as the request");
        for (std::size_t i = 0; i < got->tlvs.size(); ++i) {
            const auto& g = got->tlvs[i];
            const auto& w = want->tlvs[i];
            check(g.type == w.type && g.length == w.length, "types and lengths stay");
            check(g.u == !filled(g.type), "U exactly on the types not filled");
            check(!g.i, "no integrity failure is claimed");
            if (!filled(g.type) || g.type == 1) check(g.value == w.value, "padding and unknown values stay");
        }
        check(got->sender_seq == zel::test::rd32(req, 0), "the sender's sequence number");
        // A request that ends inside the SSID field has none.
        check(got->ssid == (payload.size() >= 16 ? zel::test::rd16(req, 14) : 0), "the SSID");
        zel::ping::stamp_reflected sr;
        check(zel::ping::parse_stamp_reply(u->payload, sr) == zel::ping::kReplyOk,
              "zel-ping reads the reply");
        check(sr.base.sender_seq == got->sender_seq && sr.reflector_seq == got->seq,
              "zel-ping's reading agrees");
        zel::refl::stamp_sent(table, ses);
        check(zel::refl::stamp_tx_time(table, reply, 5), "the reply is its session's last");
    }
    return 0;
}
