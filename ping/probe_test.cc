// Unit tests of the sender and reflector test packets: the bytes of a probe, the fields read from a reply,
// and a round through the suite's own reflector engine.
#include "ping/probe.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "reflector/reflect.h"
#include "testframe/be.h"

namespace zel::ping {
namespace {

TEST(Probe, TemplateAndStamp) {
    std::vector<std::uint8_t> pkt(41, 0xEE);
    probe_template(pkt);
    probe_stamp(pkt, 0x01020304, zel::tf::ntp_ts{0xE1E2E3E4, 0xF1F2F3F4});
    const std::vector<std::uint8_t> head = {0x01, 0x02, 0x03, 0x04, 0xE1, 0xE2, 0xE3,
                                            0xE4, 0xF1, 0xF2, 0xF3, 0xF4, 0x00, 0x01};
    EXPECT_EQ(std::vector<std::uint8_t>(pkt.begin(), pkt.begin() + 14), head);
    for (std::size_t i = 14; i < pkt.size(); ++i) EXPECT_EQ(pkt[i], 0) << "padding byte " << i;
    // The smallest probe holds just the three fields; stamping never writes past it.
    std::array<std::uint8_t, 20> small{};
    small.fill(0xEE);
    probe_template(std::span<std::uint8_t>(small).first(kMinProbeSize));
    probe_stamp(std::span<std::uint8_t>(small).first(kMinProbeSize), 7, zel::tf::ntp_ts{1, 2});
    EXPECT_EQ(small[13], 0x01);
    for (std::size_t i = kMinProbeSize; i < small.size(); ++i) EXPECT_EQ(small[i], 0xEE);
}

TEST(Probe, ParseReply) {
    std::vector<std::uint8_t> r(49, 0);
    zel::tf::put_be32(r, 0, 99);          // the reflector's own sequence number: not the one we use
    zel::tf::put_be32(r, 4, 0xA0000003);  // T3
    zel::tf::put_be32(r, 8, 0x00000300);
    zel::tf::put_be32(r, 16, 0xA0000002);  // T2
    zel::tf::put_be32(r, 20, 0x00000200);
    zel::tf::put_be32(r, 24, 5);           // Sender Sequence Number
    zel::tf::put_be32(r, 28, 0xA0000001);  // Sender Timestamp
    zel::tf::put_be32(r, 32, 0x00000100);
    r[40] = 63;
    reflected f;
    ASSERT_EQ(parse_reply(r, f), kReplyOk);
    EXPECT_EQ(f.sender_seq, 5u);
    EXPECT_EQ(f.sender_ts.sec, 0xA0000001u);
    EXPECT_EQ(f.sender_ts.frac, 0x100u);
    EXPECT_EQ(f.receive_ts.sec, 0xA0000002u);
    EXPECT_EQ(f.receive_ts.frac, 0x200u);
    EXPECT_EQ(f.send_ts.sec, 0xA0000003u);
    EXPECT_EQ(f.send_ts.frac, 0x300u);
    EXPECT_EQ(f.sender_ttl, 63);
    // 41 bytes are a whole reflector packet; 40 are not, nor is an echo of a short probe.
    EXPECT_EQ(parse_reply(std::span<const std::uint8_t>(r).first(41), f), kReplyOk);
    EXPECT_EQ(parse_reply(std::span<const std::uint8_t>(r).first(40), f), kReplyTooShort);
    EXPECT_EQ(parse_reply(std::span<const std::uint8_t>(r).first(14), f), kReplyTooShort);
    EXPECT_EQ(parse_reply({}, f), kReplyTooShort);
}

// A probe of each size through twamp-reflector's engine comes back with its own sequence number and send
// time and the reflector's two times.
TEST(Probe, ThroughTheReflectorEngine) {
    for (const std::size_t size : {kMinProbeSize, kDefaultProbeSize, std::size_t{48}, std::size_t{100}}) {
        std::array<std::uint8_t, zel::tf::kFrameBufSize> buf{};
        constexpr std::size_t ip = 14, udp = 34, p = 42;
        buf[6] = 0x02;  // a unicast source MAC
        zel::tf::put_be16(buf, 12, zel::tf::kEthertypeIpv4);
        buf[ip] = zel::tf::kIpVerIhl;
        zel::tf::put_be32(buf, ip + zel::tf::kIpSrcOff, 0xC6120001);
        zel::tf::put_be32(buf, ip + zel::tf::kIpDstOff, 0xC6120002);
        buf[ip + zel::tf::kIpTtlOff] = 255;
        buf[ip + zel::tf::kIpProtoOff] = zel::tf::kIpProtoUdp;
        zel::tf::put_be16(buf, udp + zel::tf::kUdpSrcPortOff, 40000);
        zel::tf::put_be16(buf, udp + zel::tf::kUdpDstPortOff, 20000);
        const std::span<std::uint8_t> pkt = std::span<std::uint8_t>(buf).subspan(p, size);
        probe_template(pkt);
        const zel::tf::ntp_ts sent{0xE0000001, 0x11111111};
        probe_stamp(pkt, 1234, sent);
        zel::refl::rx_frame f;
        ASSERT_EQ(zel::refl::reflect_accept(buf, p + size, 0, 20000, zel::refl::own_addrs{}, f),
                  zel::refl::kReflect);
        const zel::tf::ntp_ts now{0xE0000001, 0x22222222};
        const std::size_t len = zel::refl::reflect_rewrite(buf, f, now);
        ASSERT_GT(len, p);
        reflected r;
        ASSERT_EQ(parse_reply(std::span<const std::uint8_t>(buf).subspan(p, len - p), r), kReplyOk) << size;
        EXPECT_EQ(r.sender_seq, 1234u);
        EXPECT_EQ(r.sender_ts.sec, sent.sec);
        EXPECT_EQ(r.sender_ts.frac, sent.frac);
        EXPECT_EQ(r.send_ts.frac, now.frac);
        EXPECT_EQ(r.receive_ts.frac, now.frac);
        EXPECT_EQ(r.sender_ttl, 255);
    }
}

}  // namespace
}  // namespace zel::ping
