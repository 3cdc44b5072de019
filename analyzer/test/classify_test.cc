// Frame classifier: packet type, length, removed and remaining VLAN tags, Ethertype, flow ID range, UDP port
// rules and the offsets handed to the engine.
#include "analyzer/classify.h"

#include <gtest/gtest.h>
#include <linux/if_packet.h>

#include <array>
#include <vector>

#include "testframe/be.h"
#include "testframe/frame.h"

namespace {

constexpr std::uint16_t kBase = 20000;
const zel::rx::classify_settings kL2{zel::tf::layer_code(zel::tf::layer::l2), 0x88FC, 0, 10000};
const zel::rx::classify_settings kUdp{zel::tf::layer_code(zel::tf::layer::udp), 0x0800, kBase, 10000};
constexpr zel::rx::removed_tag kNoTag{false, 0};
constexpr zel::rx::removed_tag kTag{true, 0x6064};

std::vector<std::uint8_t> build(int layer, int size, std::uint16_t flow, int svlan = -1, int cvlan = -1,
                                int family = 4) {
    zel::tf::frame_desc d;
    d.family = family;
    d.layer = layer;
    d.size = size;
    d.flow_id = flow;
    d.svlan_id = svlan;
    d.cvlan_id = cvlan;
    d.base_port = kBase;
    static std::array<std::uint8_t, zel::tf::kFrameBufSize> buf;
    std::size_t len = 0, hdr = 0;
    EXPECT_EQ(zel::tf::frame_build(d, buf, &len, &hdr), 0);
    std::vector<std::uint8_t> f(buf.begin(), buf.begin() + static_cast<long>(len));
    if (zel::tf::is_l2(layer)) {
        zel::tf::frame_stamp_l2(f, 42);
        zel::tf::put_be32(f, len - 8, 100);
        zel::tf::put_be32(f, len - 4, 150);
    } else {
        zel::tf::frame_stamp_udp(f, hdr, 42, {1, 2});
    }
    return f;
}

// The frame as the socket hands it over after the kernel removed the outer tag.
std::vector<std::uint8_t> strip_outer(std::vector<std::uint8_t> f) {
    f.erase(f.begin() + 12, f.begin() + 16);
    return f;
}

std::vector<std::uint8_t> with_ports(std::vector<std::uint8_t> f, std::size_t tag_off, int sport, int dport) {
    zel::tf::put_be16(f, tag_off + 34, static_cast<std::uint16_t>(sport));
    zel::tf::put_be16(f, tag_off + 36, static_cast<std::uint16_t>(dport));
    return f;
}

TEST(Classify, UntaggedL2) {
    auto f = build(zel::tf::layer_code(zel::tf::layer::l2), 64, 7);
    auto c = zel::rx::classify_frame(f, PACKET_HOST, kNoTag, kL2);
    ASSERT_EQ(c.what, zel::rx::verdict::l2);
    EXPECT_EQ(c.flow_id, 7);
    EXPECT_EQ(c.trailer.wire_len, 60);
    EXPECT_EQ(c.trailer.seq, 42u);
    EXPECT_EQ(c.trailer.tx_counter, 100u);
    EXPECT_EQ(c.trailer.rx_counter, 150u);
}

TEST(Classify, PacketTypesOtherThanHostDropped) {
    auto f = build(zel::tf::layer_code(zel::tf::layer::l2), 64, 7);
    for (int t : {PACKET_BROADCAST, PACKET_MULTICAST, PACKET_OTHERHOST, PACKET_OUTGOING})
        EXPECT_EQ(zel::rx::classify_frame(f, t, kNoTag, kL2).what, zel::rx::verdict::drop) << t;
}

TEST(Classify, Lengths) {
    std::vector<std::uint8_t> f13(13, 0);
    EXPECT_EQ(zel::rx::classify_frame(f13, PACKET_HOST, kNoTag, kL2).what, zel::rx::verdict::small);
    // 14 bytes: the trailer overlaps the header; the flow ID is the first two bytes of the destination MAC.
    std::vector<std::uint8_t> f14 = {0x00, 0x05, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0x88, 0xFC};
    auto c = zel::rx::classify_frame(f14, PACKET_HOST, kNoTag, kL2);
    ASSERT_EQ(c.what, zel::rx::verdict::l2);
    EXPECT_EQ(c.flow_id, 5);
    EXPECT_EQ(c.trailer.seq, 9u);
    EXPECT_EQ(c.trailer.tx_counter, 1u);
    EXPECT_EQ(c.trailer.rx_counter, 0x88FCu);
    // A removed tag and an inner one still in a frame too short for the Ethertype behind it.
    std::vector<std::uint8_t> f15 = {0, 5, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0x81, 0x00, 0x00};
    EXPECT_EQ(zel::rx::classify_frame(f15, PACKET_HOST, kTag, kL2).what, zel::rx::verdict::drop);
}

TEST(Classify, Tags) {
    // Single tag removed by the kernel: measured, the wire length counts it.
    auto single = strip_outer(build(zel::tf::layer_code(zel::tf::layer::l2), 68, 7, 100));
    auto c = zel::rx::classify_frame(single, PACKET_HOST, kTag, kL2);
    ASSERT_EQ(c.what, zel::rx::verdict::l2);
    EXPECT_EQ(c.trailer.wire_len, 64);
    EXPECT_EQ(c.tag_off, 0u);
    // Two tags, the outer removed: the inner one is skipped.
    auto dbl = strip_outer(build(zel::tf::layer_code(zel::tf::layer::l2), 72, 7, 10, 20));
    c = zel::rx::classify_frame(dbl, PACKET_HOST, kTag, kL2);
    ASSERT_EQ(c.what, zel::rx::verdict::l2);
    EXPECT_EQ(c.trailer.wire_len, 68);
    EXPECT_EQ(c.tag_off, 4u);
    // The only tag still in the data: the Ethertype reads 0x8100.
    auto kept = build(zel::tf::layer_code(zel::tf::layer::l2), 68, 7, 100);
    EXPECT_EQ(zel::rx::classify_frame(kept, PACKET_HOST, kNoTag, kL2).what, zel::rx::verdict::drop);
    // Two tags still in the data after a removed one: the Ethertype behind the first reads 0x8100.
    auto triple = build(zel::tf::layer_code(zel::tf::layer::l2), 72, 7, 10, 20);
    zel::tf::put_be16(triple, 12, 0x8100);
    EXPECT_EQ(zel::rx::classify_frame(triple, PACKET_HOST, kTag, kL2).what, zel::rx::verdict::drop);
    // A UDP frame behind two tags keeps its offsets.
    auto udp = strip_outer(build(zel::tf::layer_code(zel::tf::layer::udp), 72, 5, 10, 20));
    c = zel::rx::classify_frame(udp, PACKET_HOST, kTag, kUdp);
    ASSERT_EQ(c.what, zel::rx::verdict::udp);
    EXPECT_EQ(c.payload_off, 46u);
    EXPECT_EQ(c.payload_len, 68 - 4 - 46);
    EXPECT_EQ(c.wire_len, 68);
}

TEST(Classify, EachThreadTakesOnlyItsKind) {
    auto l2 = build(zel::tf::layer_code(zel::tf::layer::l2), 64, 7);
    auto udp = build(zel::tf::layer_code(zel::tf::layer::udp), 64, 7);
    EXPECT_EQ(zel::rx::classify_frame(l2, PACKET_HOST, kNoTag, kUdp).what, zel::rx::verdict::drop);
    EXPECT_EQ(zel::rx::classify_frame(udp, PACKET_HOST, kNoTag, kL2).what, zel::rx::verdict::drop);
    zel::rx::classify_settings other = kL2;
    other.ethertype = 0x9000;
    EXPECT_EQ(zel::rx::classify_frame(l2, PACKET_HOST, kNoTag, other).what, zel::rx::verdict::drop);
}

struct port_case {
    int sport, dport;
    zel::rx::verdict what;
    std::uint16_t flow;
    zel::rx::payload_kind kind;
};

TEST(Classify, PortRules) {
    const port_case cases[] = {
        {kBase + 5, kBase, zel::rx::verdict::udp, 5, zel::rx::payload_kind::sender},
        {kBase, kBase + 5, zel::rx::verdict::udp, 5, zel::rx::payload_kind::reflected},
        {kBase + 9, kBase + 5, zel::rx::verdict::udp, 5, zel::rx::payload_kind::reflected},
        {kBase, kBase, zel::rx::verdict::drop, 0, zel::rx::payload_kind::sender},
        {kBase - 1, kBase, zel::rx::verdict::drop, 0, zel::rx::payload_kind::sender},
        {kBase + 5, kBase - 1, zel::rx::verdict::drop, 0, zel::rx::payload_kind::sender},
        {kBase + 10000, kBase, zel::rx::verdict::big_id, 10000, zel::rx::payload_kind::sender},
        {kBase, kBase + 9999, zel::rx::verdict::udp, 9999, zel::rx::payload_kind::reflected},
    };
    for (const port_case& pc : cases) {
        auto f = with_ports(build(zel::tf::layer_code(zel::tf::layer::udp), 64, 1), 0, pc.sport, pc.dport);
        auto c = zel::rx::classify_frame(f, PACKET_HOST, kNoTag, kUdp);
        EXPECT_EQ(c.what, pc.what) << pc.sport << "->" << pc.dport;
        if (pc.what != zel::rx::verdict::drop) {
            EXPECT_EQ(c.flow_id, pc.flow);
        }
        if (pc.what == zel::rx::verdict::udp) {
            EXPECT_EQ(c.kind, pc.kind);
            EXPECT_EQ(c.payload_off, 42u);
            EXPECT_EQ(c.payload_len, 18);
        }
    }
}

TEST(Classify, UdpHeaderChecks) {
    auto f = build(zel::tf::layer_code(zel::tf::layer::udp), 64, 3);
    f[23] = 6;  // TCP
    EXPECT_EQ(zel::rx::classify_frame(f, PACKET_HOST, kNoTag, kUdp).what, zel::rx::verdict::drop);
    auto exact = build(zel::tf::layer_code(zel::tf::layer::udp), 64, 3);
    exact.resize(42);  // headers only, no payload byte
    EXPECT_EQ(zel::rx::classify_frame(exact, PACKET_HOST, kNoTag, kUdp).what, zel::rx::verdict::drop);
    exact.push_back(0);
    auto c = zel::rx::classify_frame(exact, PACKET_HOST, kNoTag, kUdp);
    EXPECT_EQ(c.what, zel::rx::verdict::udp);
    EXPECT_EQ(c.payload_len, 1);
}

// IPv6 UDP test frames go to the same flows by the same port rules, with the payload behind 48 header bytes;
// a frame whose UDP header does not follow the fixed header at once is not a test frame.
TEST(Classify, Ipv6SameRules) {
    const int udp = zel::tf::layer_code(zel::tf::layer::udp);
    for (const port_case& pc :
         {port_case{kBase + 5, kBase, zel::rx::verdict::udp, 5, zel::rx::payload_kind::sender},
          port_case{kBase, kBase + 5, zel::rx::verdict::udp, 5, zel::rx::payload_kind::reflected},
          port_case{kBase, kBase, zel::rx::verdict::drop, 0, zel::rx::payload_kind::sender},
          port_case{kBase - 1, kBase, zel::rx::verdict::drop, 0, zel::rx::payload_kind::sender},
          port_case{kBase + 10000, kBase, zel::rx::verdict::big_id, 10000, zel::rx::payload_kind::sender}}) {
        auto f = build(udp, 84, 1, -1, -1, 6);
        zel::tf::put_be16(f, 54, static_cast<std::uint16_t>(pc.sport));
        zel::tf::put_be16(f, 56, static_cast<std::uint16_t>(pc.dport));
        auto c = zel::rx::classify_frame(f, PACKET_HOST, kNoTag, kUdp);
        EXPECT_EQ(c.what, pc.what) << pc.sport << "->" << pc.dport;
        if (pc.what == zel::rx::verdict::udp) {
            EXPECT_EQ(c.flow_id, pc.flow);
            EXPECT_EQ(c.kind, pc.kind);
            EXPECT_EQ(c.payload_off, 62u);
            EXPECT_EQ(c.payload_len, 18);
            EXPECT_EQ(c.family, 6);
        }
    }
    // Behind a removed tag and an inner one left in the data.
    auto tagged = strip_outer(build(udp, 128, 9, 10, 20, 6));
    auto c = zel::rx::classify_frame(tagged, PACKET_HOST, kTag, kUdp);
    ASSERT_EQ(c.what, zel::rx::verdict::udp);
    EXPECT_EQ(c.flow_id, 9);
    EXPECT_EQ(c.payload_off, 66u);
    EXPECT_EQ(c.wire_len, 124);
    // An IPv4 frame says so.
    EXPECT_EQ(zel::rx::classify_frame(build(udp, 64, 3), PACKET_HOST, kNoTag, kUdp).family, 4);

    auto ext = build(udp, 84, 3, -1, -1, 6);
    ext[20] = 0;  // a hop-by-hop options header before UDP
    EXPECT_EQ(zel::rx::classify_frame(ext, PACKET_HOST, kNoTag, kUdp).what, zel::rx::verdict::drop);
    auto ver = build(udp, 84, 3, -1, -1, 6);
    ver[14] = 0x45;  // no IPv6 header behind the IPv6 Ethertype
    EXPECT_EQ(zel::rx::classify_frame(ver, PACKET_HOST, kNoTag, kUdp).what, zel::rx::verdict::drop);
    auto exact = build(udp, 84, 3, -1, -1, 6);
    exact.resize(62);  // headers only
    EXPECT_EQ(zel::rx::classify_frame(exact, PACKET_HOST, kNoTag, kUdp).what, zel::rx::verdict::drop);
    exact.push_back(0);
    EXPECT_EQ(zel::rx::classify_frame(exact, PACKET_HOST, kNoTag, kUdp).payload_len, 1);
    // The L2 thread still takes its own Ethertype only.
    EXPECT_EQ(zel::rx::classify_frame(build(udp, 84, 3, -1, -1, 6), PACKET_HOST, kNoTag, kL2).what,
              zel::rx::verdict::drop);
}

TEST(Classify, BigIdL2) {
    auto f = build(zel::tf::layer_code(zel::tf::layer::l2), 64, 10000);
    auto c = zel::rx::classify_frame(f, PACKET_HOST, kNoTag, kL2);
    EXPECT_EQ(c.what, zel::rx::verdict::big_id);
    EXPECT_EQ(c.flow_id, 10000);
    auto ok = build(zel::tf::layer_code(zel::tf::layer::l2), 64, 9999);
    EXPECT_EQ(zel::rx::classify_frame(ok, PACKET_HOST, kNoTag, kL2).what, zel::rx::verdict::l2);
}

}  // namespace

namespace {

// The type-of-service byte of a UDP test frame reaches the engine as the frame carries it, behind any tag
// still in the buffer; an L2 frame has none.
TEST(Classify, TypeOfServiceByte) {
    for (const int family : {4, 6})
        for (const std::uint8_t tos :
             {std::uint8_t{0}, std::uint8_t{0xB8}, std::uint8_t{0xBB}, std::uint8_t{0xFF}}) {
            zel::tf::frame_desc d;
            d.family = family;  // IPv6 carries the class as its traffic class
            d.layer = zel::tf::layer_code(zel::tf::layer::udp);
            d.size = 128;
            d.flow_id = 5;
            d.svlan_id = 10;
            d.cvlan_id = 20;
            d.base_port = kBase;
            d.tos = tos;
            static std::array<std::uint8_t, zel::tf::kFrameBufSize> buf;
            std::size_t len = 0, hdr = 0;
            ASSERT_EQ(zel::tf::frame_build(d, buf, &len, &hdr), 0);
            std::vector<std::uint8_t> f(buf.begin(), buf.begin() + static_cast<long>(len));
            // Double-tagged, the outer tag removed by the kernel: the inner one stays and shifts the IP
            // header.
            const auto c = zel::rx::classify_frame(strip_outer(f), PACKET_HOST, kTag, kUdp);
            ASSERT_EQ(c.what, zel::rx::verdict::udp);
            EXPECT_EQ(c.tag_off, 4u);
            EXPECT_EQ(c.family, family);
            EXPECT_EQ(c.tos, tos) << "IPv" << family;
        }
    auto l2 = build(zel::tf::layer_code(zel::tf::layer::l2), 64, 7);
    EXPECT_EQ(zel::rx::classify_frame(l2, PACKET_HOST, kNoTag, kL2).tos, 0);
}

}  // namespace
