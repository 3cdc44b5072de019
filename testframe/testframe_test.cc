// Unit tests of the test frame bytes: header layouts with and without tags, small-frame overlap, lengths,
// checksum, mark and NTP conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "testframe/be.h"
#include "testframe/checksum.h"
#include "testframe/frame.h"
#include "testframe/layer_state.h"
#include "testframe/ntp.h"
#include "testframe/traffic_class.h"

namespace {

using Buf = std::array<std::uint8_t, zel::tf::kFrameBufSize>;

zel::tf::frame_desc base_desc(int layer, int size) {
    zel::tf::frame_desc d;
    d.layer = layer;
    d.size = size;
    d.flow_id = 0x0102;
    for (int i = 0; i < 6; ++i) {
        d.dst_mac[i] = static_cast<std::uint8_t>(0x10 + i);
        d.src_mac[i] = static_cast<std::uint8_t>(0x20 + i);
    }
    d.src_ip = 0xC6120001;  // 198.18.0.1
    d.dst_ip = 0xC6120002;
    return d;
}

std::vector<std::uint8_t> bytes(const Buf& b, std::size_t from, std::size_t n) {
    return {b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n)};
}

struct TagCase {
    const char* name;
    int sid, sprio, cid, cprio;
    std::vector<std::uint8_t> at12;  // bytes from 12 up to and including the Ethertype
};

class TagLayout : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagLayout, L2AndUdpHeaders) {
    const TagCase& c = GetParam();
    for (int layer : {zel::tf::layer_code(zel::tf::layer::l2), zel::tf::layer_code(zel::tf::layer::udp)}) {
        zel::tf::frame_desc d = base_desc(layer, 128);
        d.svlan_id = c.sid;
        d.svlan_prio = c.sprio;
        d.cvlan_id = c.cid;
        d.cvlan_prio = c.cprio;
        Buf b;
        std::size_t len = 0, h = 0;
        ASSERT_EQ(zel::tf::frame_build(d, b, &len, &h), 0);
        EXPECT_EQ(len, 124u);
        EXPECT_EQ(h, 12 + c.at12.size());
        std::vector<std::uint8_t> want = c.at12;
        if (zel::tf::is_udp(layer)) {
            want[want.size() - 2] = 0x08;
            want[want.size() - 1] = 0x00;
        }
        EXPECT_EQ(bytes(b, 12, want.size()), want) << c.name << " layer " << layer;
        EXPECT_EQ(bytes(b, 0, 6), (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15}));
        EXPECT_EQ(bytes(b, 6, 6), (std::vector<std::uint8_t>{0x20, 0x21, 0x22, 0x23, 0x24, 0x25}));
        if (zel::tf::is_l2(layer)) {
            // Trailer from the end, whatever the tags.
            EXPECT_EQ(bytes(b, len - 14, 14),
                      (std::vector<std::uint8_t>{0x01, 0x02, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x01, 0xD5, 0x80,
                                                 0xBF, 0x55}));
        } else {
            EXPECT_EQ(b[h], 0x45);
            std::uint16_t tot = 0;
            ASSERT_TRUE(zel::tf::get_be16(b, h + 2, tot));
            EXPECT_EQ(tot, len - h);
            EXPECT_EQ(zel::tf::inet_checksum(std::span<const std::uint8_t>(b).subspan(h, 20)), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, TagLayout,
    ::testing::Values(TagCase{"none", -1, 0, -1, 0, {0x88, 0xFC}},
                      TagCase{"service 100/3", 100, 3, -1, 0, {0x81, 0x00, 0x60, 0x64, 0x88, 0xFC}},
                      TagCase{"customer 7/0", -1, 0, 7, 0, {0x81, 0x00, 0x00, 0x07, 0x88, 0xFC}},
                      TagCase{"vid 0 still tags", 0, 0, -1, 0, {0x81, 0x00, 0x00, 0x00, 0x88, 0xFC}},
                      TagCase{
                          "both", 10, 1, 20, 2, {0x88, 0xA8, 0x40, 0x14, 0x81, 0x00, 0x20, 0x0A, 0x88, 0xFC}},
                      TagCase{"prio and id masked", 0x1FFF, 9, -1, 0, {0x81, 0x00, 0x2F, 0xFF, 0x88, 0xFC}}));

TEST(Frame, L2Size64) {
    Buf b;
    std::size_t len = 0;
    ASSERT_EQ(zel::tf::frame_build(base_desc(zel::tf::layer_code(zel::tf::layer::l2), 64), b, &len, nullptr),
              0);
    ASSERT_EQ(len, 60u);
    for (std::size_t i = 14; i < 46; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[46], 0x01);
    EXPECT_EQ(b[47], 0x02);
    EXPECT_EQ(bytes(b, 52, 8), (std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF, 0x01, 0xD5, 0x80, 0xBF, 0x55}));
    for (std::size_t i = 60; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
    zel::tf::frame_stamp_l2(std::span<std::uint8_t>(b).first(len), 1);
    EXPECT_EQ(bytes(b, 48, 4), (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

TEST(Frame, UdpSize64Overlap) {
    Buf b;
    std::size_t len = 0, h = 0;
    ASSERT_EQ(zel::tf::frame_build(base_desc(zel::tf::layer_code(zel::tf::layer::udp), 64), b, &len, &h), 0);
    ASSERT_EQ(len, 60u);
    ASSERT_EQ(h, 14u);
    // Before stamping, the marker covers the last 8 bytes, over the Error Estimate.
    EXPECT_EQ(bytes(b, 52, 8), (std::vector<std::uint8_t>{0xEF, 0xBE, 0xAD, 0xDE, 0x6A, 0x6A, 0x37, 0x13}));
    zel::tf::frame_stamp_udp(std::span<std::uint8_t>(b).first(len), h, 0x01020304,
                             zel::tf::ntp_ts{0x11223344, 0x55667788});
    EXPECT_EQ(bytes(b, 42, 18),
              (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                         0x88, 0xAD, 0xDE, 0x6A, 0x6A, 0x37, 0x13}));
}

TEST(Frame, Udp1518Lengths) {
    Buf b;
    std::size_t len = 0, h = 0;
    zel::tf::frame_desc d = base_desc(zel::tf::layer_code(zel::tf::layer::udp), 1518);
    ASSERT_EQ(zel::tf::frame_build(d, b, &len, &h), 0);
    std::uint16_t v = 0;
    ASSERT_TRUE(zel::tf::get_be16(b, 14 + 2, v));
    EXPECT_EQ(v, 1500);
    ASSERT_TRUE(zel::tf::get_be16(b, 34 + 4, v));
    EXPECT_EQ(v, 1480);
    ASSERT_TRUE(zel::tf::get_be16(b, 34 + 6, v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(len - 42, 1472u);
    EXPECT_EQ(bytes(b, 42 + 12, 2), (std::vector<std::uint8_t>{0x00, 0x01}));
    EXPECT_EQ(bytes(b, len - 8, 8),
              (std::vector<std::uint8_t>{0xEF, 0xBE, 0xAD, 0xDE, 0x6A, 0x6A, 0x37, 0x13}));
    EXPECT_EQ(b[14 + 8], 64);
    EXPECT_EQ(b[14 + 9], 17);
    EXPECT_EQ(bytes(b, 14 + 6, 2), (std::vector<std::uint8_t>{0, 0}));
}

TEST(Frame, TypeOfServiceWithChecksum) {
    Buf b;
    std::size_t len = 0, h = 0;
    zel::tf::frame_desc d = base_desc(zel::tf::layer_code(zel::tf::layer::udp), 64);
    d.tos = zel::tf::tos_byte(46, 1);
    ASSERT_EQ(zel::tf::frame_build(d, b, &len, &h), 0);
    EXPECT_EQ(b[h + 1], 0xB9);
    // The header, its checksum included, sums to 0xffff: the checksum covers the class.
    EXPECT_EQ(zel::tf::inet_checksum(std::span<const std::uint8_t>(b).subspan(h, 20)), 0);
}

// IPv6 UDP test frames, checked byte by byte against the layout for every tag case and a range of sizes: the
// headers, the payload fields, and a UDP checksum that an independent sum over the pseudo header confirms,
// before and after stamping.
std::vector<std::uint8_t> v6_addr(std::uint8_t last) {
    std::vector<std::uint8_t> a = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last};
    return a;
}

// The sum a receiver computes: pseudo header (source, destination, UDP length, next header 17) and the whole
// datagram with its checksum; 0xFFFF when the checksum is right.
std::uint16_t v6_receiver_sum(const Buf& b, std::size_t ip, std::size_t len) {
    std::vector<std::uint8_t> pseudo(b.begin() + static_cast<long>(ip + 8),
                                     b.begin() + static_cast<long>(ip + 40));
    const std::size_t udp_len = len - ip - 40;
    const auto hi = static_cast<std::uint8_t>(udp_len >> 8), lo = static_cast<std::uint8_t>(udp_len & 0xFF);
    for (std::uint8_t x : {std::uint8_t{0}, std::uint8_t{0}, hi, lo, std::uint8_t{0}, std::uint8_t{0},
                           std::uint8_t{0}, std::uint8_t{17}})
        pseudo.push_back(x);
    std::uint32_t sum = zel::tf::ones_sum(pseudo);
    sum = zel::tf::ones_sum(std::span<const std::uint8_t>(b).subspan(ip + 40, udp_len), sum);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

TEST(Frame, Ipv6LayoutTable) {
    struct tags {
        int sid, cid;
        std::size_t h;
    } tag_cases[] = {{-1, -1, 14}, {100, -1, 18}, {-1, 7, 18}, {10, 20, 22}};
    for (const tags& t : tag_cases) {
        for (int size : {84, 88, 91, 128, 1518, 9604}) {
            zel::tf::frame_desc d = base_desc(zel::tf::layer_code(zel::tf::layer::udp), size);
            d.family = 6;
            d.svlan_id = t.sid;
            d.svlan_prio = 3;
            d.cvlan_id = t.cid;
            d.tos = zel::tf::tos_byte(46, 2);
            const auto src = v6_addr(1), dst = v6_addr(2);
            std::copy(src.begin(), src.end(), d.src_ip6);
            std::copy(dst.begin(), dst.end(), d.dst_ip6);
            Buf b;
            b.fill(0x5A);
            std::size_t len = 0, h = 0;
            const std::string what = "tags " + std::to_string(t.sid) + "/" + std::to_string(t.cid) +
                                     " size " + std::to_string(size);
            ASSERT_EQ(zel::tf::frame_build(d, b, &len, &h), 0) << what;
            ASSERT_EQ(len, static_cast<std::size_t>(size - 4)) << what;
            ASSERT_EQ(h, t.h) << what;
            EXPECT_EQ(bytes(b, h - 2, 2), (std::vector<std::uint8_t>{0x86, 0xDD})) << what;
            // Version 6, traffic class 0xBA (DSCP 46, ECN 2) across the nibbles, flow label 0.
            EXPECT_EQ(bytes(b, h, 4), (std::vector<std::uint8_t>{0x6B, 0xA0, 0x00, 0x00})) << what;
            const std::size_t pl = len - h - 40;
            EXPECT_EQ(bytes(b, h + 4, 4), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(pl >> 8),
                                                                     static_cast<std::uint8_t>(pl), 17, 255}))
                << what;
            EXPECT_EQ(bytes(b, h + 8, 16), src) << what;
            EXPECT_EQ(bytes(b, h + 24, 16), dst) << what;
            // UDP: ports as over IPv4 (base + flow ID 0x0102 to base), length, a checksum that is never 0.
            EXPECT_EQ(bytes(b, h + 40, 6),
                      (std::vector<std::uint8_t>{0x4F, 0x22, 0x4E, 0x20, static_cast<std::uint8_t>(pl >> 8),
                                                 static_cast<std::uint8_t>(pl)}))
                << what;
            EXPECT_NE(bytes(b, h + 46, 2), (std::vector<std::uint8_t>{0, 0})) << what;
            const std::size_t p = h + 48;
            const std::size_t clear = std::min<std::size_t>(12, len - 8 - p);
            EXPECT_EQ(bytes(b, p, clear), std::vector<std::uint8_t>(clear, 0)) << what;
            if (len - p >= 22) {
                EXPECT_EQ(bytes(b, p + 12, 2), (std::vector<std::uint8_t>{0x00, 0x01})) << what;
                EXPECT_EQ(bytes(b, p + 14, len - 8 - p - 14), std::vector<std::uint8_t>(len - 8 - p - 14, 0))
                    << what;
            }
            EXPECT_EQ(bytes(b, len - 8, 8),
                      (std::vector<std::uint8_t>{0xEF, 0xBE, 0xAD, 0xDE, 0x6A, 0x6A, 0x37, 0x13}))
                << what;
            EXPECT_EQ(v6_receiver_sum(b, h, len), 0xFFFF) << what;
            for (std::size_t i = len; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << what << " byte " << i;

            // Stamping keeps the checksum right, for any values, again and again.
            for (std::uint32_t k : {0x01020304u, 0xFFFFFFFFu, 0u, 0x8000FFFFu}) {
                zel::tf::frame_stamp_udp(std::span<std::uint8_t>(b).first(len), h, k,
                                         zel::tf::ntp_ts{~k, k * 7});
                std::uint32_t seq = 0, sec = 0;
                ASSERT_TRUE(zel::tf::get_be32(b, p, seq));
                ASSERT_TRUE(zel::tf::get_be32(b, p + 4, sec));
                EXPECT_EQ(seq, k);
                EXPECT_EQ(sec, ~k);
                EXPECT_EQ(v6_receiver_sum(b, h, len), 0xFFFF) << what << " seq " << k;
                EXPECT_NE(bytes(b, h + 46, 2), (std::vector<std::uint8_t>{0, 0})) << what;
            }
        }
    }
}

// The IPv4 frame of the same flow is untouched by the IPv6 fields: family 4 ignores the IPv6 addresses.
TEST(Frame, Ipv4IgnoresIpv6Fields) {
    Buf a, b;
    zel::tf::frame_desc d = base_desc(zel::tf::layer_code(zel::tf::layer::udp), 128);
    ASSERT_EQ(zel::tf::frame_build(d, a, nullptr, nullptr), 0);
    d.dst_ip6[15] = 9;
    d.src_ip6[0] = 0xfe;
    ASSERT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(bytes(a, 12, 2), (std::vector<std::uint8_t>{0x08, 0x00}));
}

// Sizes: the IPv6 headers need 20 bytes more than the IPv4 ones; an unknown family is refused.
TEST(Frame, Ipv6Rejects) {
    Buf b;
    zel::tf::frame_desc d =
        base_desc(zel::tf::layer_code(zel::tf::layer::udp), 74);  // 70 bytes: headers and the trailer
    d.family = 6;
    EXPECT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), 0);
    d.size = 73;
    EXPECT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), EINVAL);
    d.size = 128;
    d.family = 5;
    EXPECT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), EINVAL);
    // A payload shorter than both stamped fields still ends with a right checksum.
    d.family = 6;
    d.size = 74;
    std::size_t len = 0, h = 0;
    ASSERT_EQ(zel::tf::frame_build(d, b, &len, &h), 0);
    zel::tf::frame_stamp_udp(std::span<std::uint8_t>(b).first(len), h, 0xA1B2C3D4, zel::tf::ntp_ts{5, 6});
    EXPECT_EQ(v6_receiver_sum(b, h, len), 0xFFFF);
    EXPECT_EQ(bytes(b, h + 48, 4), (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));
}

// The class of service as users write it: numbers in range, names in any letter case, nothing else.
TEST(TrafficClass, Names) {
    struct row {
        const char* text;
        int dscp, ecn;  // -1: refused
    } rows[] = {
        {"0", 0, 0},        {"46", 46, -1},  {"63", 63, -1},   {"64", -1, -1},  {"3", 3, 3},
        {"4", 4, -1},       {"EF", 46, -1},  {"ef", 46, -1},   {"CS7", 56, -1}, {"AF11", 10, -1},
        {"af43", 38, -1},   {"VA", 44, -1},  {"ce", -1, 3},    {"ECT0", -1, 2}, {"ect1", -1, 1},
        {"not-ect", -1, 0}, {"", -1, -1},    {"-1", -1, -1},   {"+5", -1, -1},  {"5x", -1, -1},
        {"046", -1, -1},    {"CS8", -1, -1}, {"AF14", -1, -1}, {" 1", -1, -1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(zel::tf::parse_dscp(r.text), r.dscp) << r.text;
        EXPECT_EQ(zel::tf::parse_ecn(r.text), r.ecn) << r.text;
    }
    EXPECT_EQ(zel::tf::dscp_name(46), "EF");
    EXPECT_EQ(zel::tf::dscp_name(47), "");
    EXPECT_EQ(zel::tf::ecn_name(3), "ce");
}

TEST(Frame, Ports) {
    struct {
        std::uint16_t flow, base, src;
    } cases[] = {{0x0102, 20000, 20258}, {0xFFFF, 20000, 19999}, {0, 20000, 20000}, {1, 65535, 0}};
    for (auto c : cases) {
        Buf b;
        zel::tf::frame_desc d = base_desc(zel::tf::layer_code(zel::tf::layer::udp), 64);
        d.flow_id = c.flow;
        d.base_port = c.base;
        ASSERT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), 0);
        std::uint16_t sp = 0, dp = 0;
        ASSERT_TRUE(zel::tf::get_be16(b, 34, sp));
        ASSERT_TRUE(zel::tf::get_be16(b, 36, dp));
        EXPECT_EQ(sp, c.src);
        EXPECT_EQ(dp, c.base);
    }
}

TEST(Frame, Rejects) {
    Buf b;
    b.fill(0x5A);
    zel::tf::frame_desc d = base_desc(zel::tf::layer_code(zel::tf::layer::l2), 9605);
    EXPECT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), EINVAL);
    d.size = 9604;
    EXPECT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), 0);
    d.layer = 2;
    EXPECT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), EINVAL);
    d = base_desc(zel::tf::layer_code(zel::tf::layer::l2), 31);  // 27 bytes: no room for header and trailer
    EXPECT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), EINVAL);
    d.size = -1;
    EXPECT_EQ(zel::tf::frame_build(d, b, nullptr, nullptr), EINVAL);
}

TEST(Checksum, Rfc1071) {
    // RFC 1071's example words sum to ddf2, so the checksum is 220d.
    const std::uint8_t data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(zel::tf::inet_checksum(data), 0x220d);
    const std::uint8_t odd[] = {0x01};
    EXPECT_EQ(zel::tf::inet_checksum(odd), 0xFEFF);
    const std::uint8_t ip[] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                               0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
    EXPECT_EQ(zel::tf::inet_checksum(ip), 0xb861);
}

TEST(Mark, Examples) {
    EXPECT_EQ(zel::tf::generator_mark(zel::tf::layer_code(zel::tf::layer::udp), -1, -1), 0x03AABBCCu);
    EXPECT_EQ(zel::tf::generator_mark(zel::tf::layer_code(zel::tf::layer::l2), 5, 6), 0x45AABBCCu);
    EXPECT_EQ(zel::tf::generator_mark(zel::tf::layer_code(zel::tf::layer::l2), 0, -1),
              0x05AABBCCu);  // VID 0 is not counted
    EXPECT_EQ(zel::tf::generator_mark(zel::tf::layer_code(zel::tf::layer::udp), 3, 0), 0x23AABBCCu);
    EXPECT_EQ(zel::tf::generator_mark(7, -1, -1), 0x01AABBCCu);
}

TEST(Ntp, FromUnix) {
    struct {
        std::int64_t sec;
        long usec;
        std::uint32_t nsec, nfrac;
    } cases[] = {{1700000000, 0, 3908988800u, 4294u},
                 {1700000000, 999999, 3908988800u, 0xFFFFFFFFu},
                 {1700000000, 499999, 3908988800u, 2147483648u},
                 {0, 0, 2208988800u, 4294u},
                 {2085978496, 0, 0u, 4294u}};  // seconds wrap modulo 2^32
    for (auto c : cases) {
        zel::tf::ntp_ts t = zel::tf::ntp_from_unix(c.sec, c.usec);
        EXPECT_EQ(t.sec, c.nsec) << c.sec << "." << c.usec;
        EXPECT_EQ(t.frac, c.nfrac) << c.sec << "." << c.usec;
    }
}

TEST(Ntp, ToNs) {
    EXPECT_EQ(zel::tf::ntp_to_ns(2208988800u, 0), 0u);
    EXPECT_EQ(zel::tf::ntp_to_ns(2208988800u, 0x80000000u), 500000000u);
    EXPECT_EQ(zel::tf::ntp_to_ns(3908988800u, 0), 1700000000000000000u);
    // Present-day results move in steps of 256 ns.
    std::uint64_t a = zel::tf::ntp_to_ns(3908988800u, 4294u);
    EXPECT_EQ(a % 256, 0u);
    std::uint64_t prev = zel::tf::ntp_to_ns(3908988800u, 0);
    for (std::uint32_t frac = 0; frac < 20000; frac += 97) {
        std::uint64_t v = zel::tf::ntp_to_ns(3908988800u, frac);
        EXPECT_EQ(v % 256, 0u);
        EXPECT_GE(v, prev);
        prev = v;
    }
    // A round trip of a wall-clock reading stays within a microsecond and a step.
    zel::tf::ntp_ts t = zel::tf::ntp_from_unix(1700000000, 123456);
    std::uint64_t ns = zel::tf::ntp_to_ns(t.sec, t.frac);
    EXPECT_NEAR(static_cast<double>(ns - 1700000000000000000u), 123457000.0, 512.0);
}

TEST(Ntp, DiffNs) {
    struct {
        zel::tf::ntp_ts later, earlier;
        std::int64_t ns;
    } cases[] = {
        {{100, 0}, {100, 0}, 0},
        {{101, 0}, {100, 0}, 1000000000},
        {{100, 0x80000000u}, {100, 0}, 500000000},
        {{100, 0}, {100, 0x80000000u}, -500000000},
        {{100, 4295u}, {100, 0}, 1000},                             // 4295 / 2^32 s = 1000.000 ns, rounded
        {{100, 1u}, {100, 0}, 0},                                   // 0.23 ns rounds to nothing
        {{100, 3u}, {100, 0}, 1},                                   // 0.70 ns rounds up
        {{0, 0x10000000u}, {0xFFFFFFFFu, 0xF0000000u}, 125000000},  // across the era's wrap
        {{3908988800u + 3600, 0}, {3908988800u, 0}, 3600000000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zel::tf::ntp_diff_ns(c.later, c.earlier), c.ns) << c.later.sec << "." << c.later.frac;
    // The reflector's two stamps of one reading a microsecond apart differ by a microsecond, to the ns.
    const zel::tf::ntp_ts t2 = zel::tf::ntp_from_unix(1700000000, 123456),
                          t3 = zel::tf::ntp_from_unix(1700000000, 123457);
    EXPECT_NEAR(static_cast<double>(zel::tf::ntp_diff_ns(t3, t2)), 1000.0, 1.0);
}

TEST(Be, BoundsChecked) {
    std::uint8_t b[4] = {1, 2, 3, 4};
    std::uint32_t v = 0;
    std::uint16_t s = 0;
    EXPECT_TRUE(zel::tf::get_be32(b, 0, v));
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_FALSE(zel::tf::get_be32(b, 1, v));
    EXPECT_FALSE(zel::tf::get_be16(b, 3, s));
    EXPECT_FALSE(zel::tf::get_be16(b, SIZE_MAX, s));
    EXPECT_FALSE(zel::tf::put_be16(b, 3, 0xFFFF));
    EXPECT_EQ(b[3], 4);
    EXPECT_TRUE(zel::tf::put_be16(b, 2, 0xAABB));
    EXPECT_EQ(b[2], 0xAA);
    EXPECT_EQ(b[3], 0xBB);
}

TEST(LayerState, CodesAndSpellings) {
    const struct {
        zel::tf::layer l;
        int code;
        int db;
        const char* stream;
    } layers[] = {{zel::tf::layer::l2, 0, 2, "L2"}, {zel::tf::layer::udp, 1, 4, "UDP"}};
    for (const auto& c : layers) {
        EXPECT_EQ(zel::tf::layer_code(c.l), c.code) << c.stream;
        EXPECT_EQ(zel::tf::db_layer(c.l), c.db) << c.stream;
        EXPECT_STREQ(zel::tf::stream_layer(c.l), c.stream);
        zel::tf::layer back = c.l == zel::tf::layer::l2 ? zel::tf::layer::udp : zel::tf::layer::l2;
        EXPECT_TRUE(zel::tf::layer_of_stream(c.stream, &back)) << c.stream;
        EXPECT_EQ(back, c.l) << c.stream;
        EXPECT_EQ(zel::tf::layer_of(c.code), c.l) << c.stream;
    }
    zel::tf::layer untouched = zel::tf::layer::udp;
    for (const char* bad : {"l2", "Udp", "", "L2 ", "TCP"}) {
        EXPECT_FALSE(zel::tf::layer_of_stream(bad, &untouched)) << '"' << bad << '"';
        EXPECT_EQ(untouched, zel::tf::layer::udp) << '"' << bad << '"';
    }
    EXPECT_FALSE(zel::tf::is_l2(1) || zel::tf::is_udp(0) || zel::tf::is_l2(2) || zel::tf::is_udp(2));
    EXPECT_TRUE(zel::tf::is_on(1));
    for (int off : {0, 2, -1}) EXPECT_FALSE(zel::tf::is_on(off)) << off;
    EXPECT_STREQ(zel::tf::state_word(zel::tf::state_of(1)), "on");
    EXPECT_STREQ(zel::tf::state_word(zel::tf::state_of(0)), "off");
    EXPECT_EQ(zel::tf::state_code(zel::tf::flow_state::on), 1);
    EXPECT_EQ(zel::tf::state_code(zel::tf::flow_state::off), 0);
}

}  // namespace
