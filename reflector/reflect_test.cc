// Unit tests of the in-place rewrite: reply lengths, the reflector packet's fields, the receive timestamp
// window, tag restoration and marks, the acceptance checks, the headers' lengths and checksums, and frames
// that must be dropped or ignored without any access outside the buffer.
#include "reflector/reflect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testframe/be.h"
#include "testframe/checksum.h"
#include "testframe/frame.h"

namespace zel::refl {
namespace {

constexpr std::uint16_t kPort = 20000;
constexpr std::uint8_t kMacA[6] = {0x02, 0, 0, 0, 0, 0x0A};
constexpr std::uint8_t kMacB[6] = {0x02, 0, 0, 0, 0, 0x0B};
constexpr std::uint32_t kIpA = 0xC6120001;  // 198.18.0.1
constexpr std::uint32_t kIpB = 0xC6120002;
constexpr zel::tf::ntp_ts kSent{0xE0000010, 0x12345678};
constexpr zel::tf::ntp_ts kNow{0xE0000011, 0x9ABCDEF0};
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0x5A;

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t off) {
    std::uint32_t v = 0;
    EXPECT_TRUE(zel::tf::get_be32(b, off, v)) << off;
    return v;
}
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t off) {
    std::uint16_t v = 0;
    EXPECT_TRUE(zel::tf::get_be16(b, off, v)) << off;
    return v;
}

// A frame buffer followed by guard bytes that no step may touch, and the reflector's interface: B, on a /24.
struct Reflector : ::testing::Test {
    std::array<std::uint8_t, zel::tf::kFrameBufSize + kGuard> storage{};
    frame_buf buf{storage.data(), zel::tf::kFrameBufSize};
    own_addrs own;

    void SetUp() override {
        std::fill(storage.begin() + zel::tf::kFrameBufSize, storage.end(), kGuardByte);
        own_add(own, kIpB, 24, 0);
    }
    void TearDown() override {
        EXPECT_TRUE(std::all_of(storage.begin() + zel::tf::kFrameBufSize, storage.end(), [](std::uint8_t b) {
            return b == kGuardByte;
        })) << "written past the frame buffer";
    }

    // A UDP test frame from A to B as the generator sends it; returns its length.
    std::size_t generator_frame(int size, int svlan = -1, int cvlan = -1, std::uint32_t seq = 7) {
        zel::tf::frame_desc d;
        d.size = size;
        d.layer = zel::tf::layer_code(zel::tf::layer::udp);
        d.flow_id = 3;
        std::copy(kMacA, kMacA + 6, d.src_mac);
        std::copy(kMacB, kMacB + 6, d.dst_mac);
        d.svlan_id = svlan;
        d.svlan_prio = 3;
        d.cvlan_id = cvlan;
        d.cvlan_prio = 2;
        d.src_ip = kIpA;
        d.dst_ip = kIpB;
        d.base_port = kPort;
        std::size_t len = 0, h = 0;
        EXPECT_EQ(zel::tf::frame_build(d, buf, &len, &h), 0);
        zel::tf::frame_stamp_udp(buf.first(len), h, seq, kSent);
        return len;
    }

    // A datagram as an ordinary UDP socket sends it: untagged, with a checksum unless without_csum.
    std::size_t socket_frame(std::size_t payload_len, bool without_csum = false, std::uint32_t seq = 9) {
        std::fill(buf.begin(), buf.end(), 0);
        const std::size_t len = kPayloadOff + payload_len;
        zel::tf::write_eth_header(buf, kMacB, kMacA, -1, 0, -1, 0, zel::tf::kEthertypeIpv4);
        auto ip = buf.subspan(kIpOff, zel::tf::kIpHdrLen);
        ip[zel::tf::kIpVerIhlOff] = zel::tf::kIpVerIhl;
        zel::tf::put_be16(ip, zel::tf::kIpTotLenOff, static_cast<std::uint16_t>(len - kIpOff));
        zel::tf::put_be16(ip, zel::tf::kIpIdOff, 0x4321);
        ip[zel::tf::kIpTtlOff] = 64;
        ip[zel::tf::kIpProtoOff] = zel::tf::kIpProtoUdp;
        zel::tf::put_be32(ip, zel::tf::kIpSrcOff, kIpA);
        zel::tf::put_be32(ip, zel::tf::kIpDstOff, kIpB);
        zel::tf::put_be16(ip, zel::tf::kIpCsumOff, zel::tf::inet_checksum(ip));
        zel::tf::put_be16(buf, kUdpOff + zel::tf::kUdpSrcPortOff, 40000);
        zel::tf::put_be16(buf, kUdpOff + zel::tf::kUdpDstPortOff, kPort);
        zel::tf::put_be16(buf, kUdpOff + zel::tf::kUdpLenOff, static_cast<std::uint16_t>(len - kUdpOff));
        zel::tf::put_be32(buf, kPayloadOff + zel::tf::kSndSeqOff, seq);
        zel::tf::put_be32(buf, kPayloadOff + zel::tf::kSndTsSecOff, kSent.sec);
        zel::tf::put_be32(buf, kPayloadOff + zel::tf::kSndTsFracOff, kSent.frac);
        zel::tf::put_bytes(buf, kPayloadOff + zel::tf::kSndErrEstOff, zel::tf::kErrorEstimate);
        for (std::size_t i = kPayloadOff + zel::tf::kSndPaddingOff; i < len; ++i)
            buf[i] = static_cast<std::uint8_t>(i);
        if (!without_csum) {
            const std::uint16_t c = udp_sum_check(kUdpOff, len);
            zel::tf::put_be16(buf, kUdpOff + zel::tf::kUdpCsumOff, c == 0 ? 0xFFFF : c);
        }
        return len;
    }

    // Folded sum over the pseudo header and the datagram at udp..end: 0 when the checksum in it is right
    // (verify), or the value to store when the checksum field is still zero. The IPv4 header is untagged.
    std::uint16_t udp_sum_check(std::size_t udp, std::size_t end) const {
        const std::size_t ip = kIpOff;
        std::uint32_t sum =
            zel::tf::ones_sum(std::span<const std::uint8_t>(buf).subspan(ip + zel::tf::kIpSrcOff, 8));
        sum += zel::tf::kIpProtoUdp + static_cast<std::uint32_t>(end - udp);
        sum = zel::tf::ones_sum(std::span<const std::uint8_t>(buf).subspan(udp, end - udp), sum);
        return zel::tf::fold_checksum(sum);
    }

    // Takes the outer tag out of the frame as a receiving interface does; returns its TCI.
    std::uint16_t strip_outer_tag(std::size_t& len) {
        const std::uint16_t tci = be16(buf, zel::tf::kEthTypeOff + 2);
        std::copy(buf.begin() + zel::tf::kEthTypeOff + 4, buf.begin() + static_cast<std::ptrdiff_t>(len),
                  buf.begin() + zel::tf::kEthTypeOff);
        len -= 4;
        return tci;
    }

    // Puts IPv4 options behind the 20-byte header of an untagged frame, as a sender's stack would: the header
    // length, the total length and the header checksum count them. Returns the new frame length.
    std::size_t add_options(std::size_t len, std::span<const std::uint8_t> opts) {
        const auto at = buf.begin() + kUdpOff;
        std::copy_backward(at, buf.begin() + static_cast<std::ptrdiff_t>(len),
                           buf.begin() + static_cast<std::ptrdiff_t>(len + opts.size()));
        std::copy(opts.begin(), opts.end(), at);
        len += opts.size();
        const std::size_t hl = zel::tf::kIpHdrLen + opts.size();
        buf[kIpOff] = static_cast<std::uint8_t>(0x40 | hl / 4);
        zel::tf::put_be16(buf, kIpOff + zel::tf::kIpTotLenOff, static_cast<std::uint16_t>(len - kIpOff));
        zel::tf::put_be16(buf, kIpOff + zel::tf::kIpCsumOff, 0);
        zel::tf::put_be16(buf, kIpOff + zel::tf::kIpCsumOff, zel::tf::inet_checksum(bytes(kIpOff, hl)));
        return len;
    }

    std::size_t reflect(std::size_t len, std::uint16_t tci = 0, zel::tf::ntp_ts now = kNow,
                        rx_frame* out = nullptr) {
        rx_frame f;
        EXPECT_EQ(reflect_accept(buf, len, tci, kPort, own, f), kReflect);
        if (out) *out = f;
        return reflect_rewrite(buf, f, now);
    }

    std::span<const std::uint8_t> bytes(std::size_t off, std::size_t n) const {
        return std::span<const std::uint8_t>(buf).subspan(off, n);
    }
};

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Sender Error Estimate of the generator's frames with payloads under 22 bytes, where the marker overlaps it.
constexpr std::uint16_t kOverlappedErrEst = 0xADDE;

// The reflector packet every reply carries, at payload offset p.
void expect_reflector_packet(const Reflector& t, std::size_t p, std::uint32_t seq, zel::tf::ntp_ts rx,
                             std::uint16_t sender_err = 0x0001) {
    EXPECT_EQ(be32(t.buf, p + zel::tf::kRefSeqOff), seq);
    EXPECT_EQ(be32(t.buf, p + zel::tf::kRefTsSecOff), kNow.sec);
    EXPECT_EQ(be32(t.buf, p + zel::tf::kRefTsFracOff), kNow.frac);
    EXPECT_EQ(be16(t.buf, p + zel::tf::kRefErrEstOff), 0x0001);
    EXPECT_EQ(be16(t.buf, p + zel::tf::kRefMbz1Off), 0);
    EXPECT_EQ(be32(t.buf, p + zel::tf::kRefRxTsSecOff), rx.sec);
    EXPECT_EQ(be32(t.buf, p + zel::tf::kRefRxTsFracOff), rx.frac);
    EXPECT_EQ(be32(t.buf, p + zel::tf::kRefSndSeqOff), seq);
    EXPECT_EQ(be32(t.buf, p + zel::tf::kRefSndTsSecOff), kSent.sec);
    EXPECT_EQ(be32(t.buf, p + zel::tf::kRefSndTsFracOff), kSent.frac);
    EXPECT_EQ(be16(t.buf, p + zel::tf::kRefSndErrEstOff), sender_err);
    EXPECT_EQ(be16(t.buf, p + zel::tf::kRefMbz2Off), 0);
    EXPECT_EQ(t.buf[p + zel::tf::kRefSndTtlOff], 255);
}

void expect_swapped(const Reflector& t, std::size_t v, std::uint16_t sender_port) {
    EXPECT_TRUE(same(t.bytes(zel::tf::kEthDstOff, 6), kMacA));
    EXPECT_TRUE(same(t.bytes(zel::tf::kEthSrcOff, 6), kMacB));
    EXPECT_EQ(be32(t.buf, kIpOff + v + zel::tf::kIpSrcOff), kIpB);
    EXPECT_EQ(be32(t.buf, kIpOff + v + zel::tf::kIpDstOff), kIpA);
    EXPECT_EQ(be16(t.buf, kUdpOff + v + zel::tf::kUdpSrcPortOff), kPort);
    EXPECT_EQ(be16(t.buf, kUdpOff + v + zel::tf::kUdpDstPortOff), sender_port);
}

TEST_F(Reflector, ShortFrameGetsTheShortestReply) {
    const std::size_t len = generator_frame(64);
    ASSERT_EQ(len, 60u);  // payload 18 bytes
    rx_frame f;
    EXPECT_EQ(reflect(len, 0, kNow, &f), 91u);
    EXPECT_EQ(f.tag_count, 0);
    EXPECT_EQ(reflect_mark(f.tag_count), 0x03AABBCCu);
    expect_swapped(*this, 0, kPort + 3);
    expect_reflector_packet(*this, kPayloadOff, 7, kNow, kOverlappedErrEst);
    EXPECT_TRUE(same(bytes(kPayloadOff + 41, 8), zel::tf::kNoTimestampMarker));
    EXPECT_EQ(be16(buf, kIpOff + zel::tf::kIpTotLenOff), 91 - 14);
    EXPECT_EQ(be16(buf, kUdpOff + zel::tf::kUdpLenOff), 91 - 34);
    EXPECT_EQ(zel::tf::inet_checksum(bytes(kIpOff, 20)), 0);
    EXPECT_EQ(be16(buf, kUdpOff + zel::tf::kUdpCsumOff), 0) << "the generator's frames carry no UDP checksum";
}

TEST_F(Reflector, LongFrameKeepsItsLength) {
    const std::size_t len = generator_frame(1518);
    ASSERT_EQ(len, 1514u);
    EXPECT_EQ(reflect(len), 1514u);
    expect_swapped(*this, 0, kPort + 3);
    expect_reflector_packet(*this, kPayloadOff, 7, kNow);
    EXPECT_TRUE(same(bytes(1514 - 8, 8), zel::tf::kNoTimestampMarker));
    const std::vector<std::uint8_t> zeros(1514 - 8 - (kPayloadOff + 41), 0);
    EXPECT_TRUE(same(bytes(kPayloadOff + 41, zeros.size()), zeros)) << "padding is returned as received";
    EXPECT_EQ(be16(buf, kIpOff + zel::tf::kIpTotLenOff), 1500);
    EXPECT_EQ(be16(buf, kUdpOff + zel::tf::kUdpLenOff), 1480);
    EXPECT_EQ(zel::tf::inet_checksum(bytes(kIpOff, 20)), 0);
}

// Received payload length to reply length, around the 48-byte limit and at the buffer's end.
TEST_F(Reflector, ReplyLengthRule) {
    struct row {
        std::size_t payload, reply;
    };
    constexpr row rows[] = {{14, 91}, {18, 91}, {40, 91}, {41, 91},   {44, 91},
                            {48, 91}, {49, 91}, {50, 92}, {100, 142}, {9600 - 42, 9600}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.payload);
        const std::size_t len = socket_frame(r.payload);
        EXPECT_EQ(reflect(len), r.reply);
        expect_reflector_packet(*this, kPayloadOff, 9, kNow);
        EXPECT_TRUE(same(bytes(r.reply - 8, 8), zel::tf::kNoTimestampMarker));
        EXPECT_EQ(be16(buf, kIpOff + zel::tf::kIpTotLenOff), r.reply - 14);
        EXPECT_EQ(be16(buf, kUdpOff + zel::tf::kUdpLenOff), r.reply - 34);
    }
}

// The trailer's content decides the Receive Timestamp: only a timestamp of this second or the one before.
TEST_F(Reflector, ReceiveTimestampWindow) {
    struct row {
        const char* what;
        std::uint32_t now_sec;
        std::array<std::uint8_t, 8> trailer;
        bool used;
    };
    const row rows[] = {
        {"same second", 0xE0000011, {0xE0, 0, 0, 0x11, 0x11, 0x22, 0x33, 0x44}, true},
        {"one second behind", 0xE0000011, {0xE0, 0, 0, 0x10, 0x11, 0x22, 0x33, 0x44}, true},
        {"two seconds behind", 0xE0000011, {0xE0, 0, 0, 0x0F, 0x11, 0x22, 0x33, 0x44}, false},
        {"one second ahead", 0xE0000011, {0xE0, 0, 0, 0x12, 0x11, 0x22, 0x33, 0x44}, false},
        {"behind across the era", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44}, true},
        {"no-timestamp marker", 0xEFBEADDE, {0xEF, 0xBE, 0xAD, 0xDE, 0x6A, 0x6A, 0x37, 0x13}, false},
        {"eight zero bytes", 0, {0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t len = generator_frame(128);
        zel::tf::put_bytes(buf, len - 8, r.trailer);
        const zel::tf::ntp_ts now{r.now_sec, kNow.frac};
        EXPECT_EQ(reflect(len, 0, now), len);
        zel::tf::ntp_ts want = now;
        if (r.used) want = {be32(r.trailer, 0), be32(r.trailer, 4)};
        EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefRxTsSecOff), want.sec);
        EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefRxTsFracOff), want.frac);
        EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefTsSecOff), now.sec);
        EXPECT_TRUE(same(bytes(len - 8, 8), zel::tf::kNoTimestampMarker));
    }
}

// The reply is written before the clock is read, and only the times are written after: the stamp touches
// nothing but the send time, the receive time and the UDP checksum, finishes a checksum that verifies over
// the whole reply, and judges the trailer's window against the send time it is given.
TEST_F(Reflector, StampWritesOnlyTheTimesAndFinishesTheChecksum) {
    struct row {
        const char* what;
        std::size_t
            payload;  // an ordinary socket's datagram of this payload, or the generator's 128-byte frame
        bool checksum;
    };
    const row rows[] = {
        {"lengthened reply", 14, true},
        {"reply of the received length", 100, true},
        {"odd length", 1401, true},
        {"generator frame, no checksum", 0, false},
    };
    const zel::tf::ntp_ts nows[] = {kNow, {kNow.sec, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {0, 1}};
    constexpr zel::tf::ntp_ts kKernel{0xE0000011, 0x01020304};
    for (const row& r : rows) {
        for (const zel::tf::ntp_ts& now : nows) {
            SCOPED_TRACE(std::string(r.what) + ", now " + std::to_string(now.sec) + "." +
                         std::to_string(now.frac));
            const std::size_t len = r.payload != 0 ? socket_frame(r.payload) : generator_frame(128);
            rx_frame f;
            ASSERT_EQ(reflect_accept(buf, len, 0, kPort, own, f), kReflect);
            pending_reply pr;
            const std::size_t reply_len = reflect_prepare(buf, f, kKernel, pr);
            ASSERT_GT(reply_len, 0u);
            ASSERT_EQ(pr.len, reply_len);
            const std::vector<std::uint8_t> prepared(buf.begin(),
                                                     buf.begin() + static_cast<std::ptrdiff_t>(reply_len));
            reflect_stamp(buf, pr, now);
            const std::size_t p = kPayloadOff, csum = kUdpOff + zel::tf::kUdpCsumOff;
            for (std::size_t i = 0; i < reply_len; ++i) {
                const bool time = (i >= p + zel::tf::kRefTsSecOff && i < p + zel::tf::kRefTsSecOff + 8) ||
                                  (i >= p + zel::tf::kRefRxTsSecOff && i < p + zel::tf::kRefRxTsSecOff + 8);
                const bool sum = r.checksum && (i == csum || i == csum + 1);
                if (!time && !sum) {
                    ASSERT_EQ(buf[i], prepared[i]) << "byte " << i << " changed by the stamp";
                }
            }
            EXPECT_EQ(be32(buf, p + zel::tf::kRefTsSecOff), now.sec);
            EXPECT_EQ(be32(buf, p + zel::tf::kRefTsFracOff), now.frac);
            EXPECT_EQ(be32(buf, p + zel::tf::kRefRxTsSecOff), kKernel.sec);
            EXPECT_EQ(be32(buf, p + zel::tf::kRefRxTsFracOff), kKernel.frac);
            if (r.checksum) {
                EXPECT_EQ(udp_sum_check(kUdpOff, reply_len), 0) << "checksum over the stamped reply";
            } else {
                EXPECT_EQ(be16(buf, csum), 0);
            }
        }
    }
    // A trailer timestamp of second S counts for a send time in S + 1, not in S + 2: decided at the stamp.
    const std::array<std::uint8_t, 8> trailer{0xE0, 0, 0, 0x10, 0x11, 0x22, 0x33, 0x44};
    for (const std::uint32_t now_sec : {0xE0000011u, 0xE0000012u}) {
        const std::size_t len = generator_frame(128);
        zel::tf::put_bytes(buf, len - 8, trailer);
        rx_frame f;
        ASSERT_EQ(reflect_accept(buf, len, 0, kPort, own, f), kReflect);
        pending_reply pr;
        ASSERT_EQ(reflect_prepare(buf, f, kKernel, pr), len);
        reflect_stamp(buf, pr, {now_sec, 0});
        const bool used = now_sec == 0xE0000011u;
        EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefRxTsSecOff), used ? 0xE0000010u : kKernel.sec)
            << now_sec;
        EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefRxTsFracOff), used ? 0x11223344u : kKernel.frac)
            << now_sec;
    }
}

// In a short frame the trailer overlaps the sender's fields: they are read before the reply is written.
TEST_F(Reflector, ShortestFrameTrailerOverlapsFields) {
    const std::size_t len = generator_frame(60);  // payload 14: the trailer is payload bytes 6..13
    ASSERT_EQ(len, 56u);
    const zel::tf::ntp_ts stamp{be32(buf, len - 8), be32(buf, len - 4)};
    const zel::tf::ntp_ts now{stamp.sec, 0x01020304};
    EXPECT_EQ(reflect(len, 0, now), 91u);
    EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefSndTsSecOff), kSent.sec);
    EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefSndTsFracOff), kSent.frac);
    EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefRxTsSecOff), stamp.sec);
    EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefRxTsFracOff), stamp.frac);
    EXPECT_EQ(be32(buf, kPayloadOff + zel::tf::kRefSndSeqOff), 7u);
}

// Tags the interface removed come back; the mark counts them.
TEST_F(Reflector, RestoresRemovedTags) {
    struct row {
        const char* what;
        int svlan, cvlan;
        bool strip;
        std::array<std::uint8_t, 8> head;  // bytes 12.. of the reply
        int tags;
        std::uint32_t mark;
        std::size_t reply;
    };
    const row rows[] = {
        {"single tag removed",
         100,
         -1,
         true,
         {0x81, 0x00, 0x60, 0x64, 0x08, 0x00, 0x45, 0x00},
         1,
         0x23AABBCC,
         95},
        {"outer of two removed",
         10,
         20,
         true,
         {0x88, 0xA8, 0x40, 0x14, 0x81, 0x00, 0x60, 0x0A},
         2,
         0x43AABBCC,
         99},
        {"untagged", -1, -1, false, {0x08, 0x00, 0x45, 0x00, 0x00, 0x4D, 0x00, 0x00}, 0, 0x03AABBCC, 91},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::size_t len =
            generator_frame(64 + (r.svlan >= 0 ? 4 : 0) + (r.cvlan >= 0 ? 4 : 0), r.svlan, r.cvlan);
        const std::uint16_t tci = r.strip ? strip_outer_tag(len) : 0;
        rx_frame f;
        EXPECT_EQ(reflect(len, tci, kNow, &f), r.reply);
        EXPECT_EQ(f.tag_count, r.tags);
        EXPECT_EQ(reflect_mark(f.tag_count), r.mark);
        EXPECT_TRUE(same(bytes(12, 8), r.head));
        const std::size_t v = 4 * static_cast<std::size_t>(r.tags);
        expect_swapped(*this, v, kPort + 3);
        expect_reflector_packet(*this, kPayloadOff + v, 7, kNow, kOverlappedErrEst);
        EXPECT_TRUE(same(bytes(r.reply - 8, 8), zel::tf::kNoTimestampMarker));
        EXPECT_EQ(be16(buf, kIpOff + v + zel::tf::kIpTotLenOff), r.reply - 14 - v);
        EXPECT_EQ(zel::tf::inet_checksum(bytes(kIpOff + v, 20)), 0);
    }
}

// A tag left in the frame is not looked behind: the frame does not carry UDP where an untagged one would.
TEST_F(Reflector, TagLeftInFrameIsNotReflected) {
    const std::size_t len = generator_frame(68, 100);
    rx_frame f;
    EXPECT_EQ(reflect_accept(buf, len, 0, kPort, own, f), kNotForUs);
}

TEST_F(Reflector, IgnoresOtherPortsAndProtocols) {
    struct row {
        const char* what;
        std::size_t off;
        std::uint8_t value;
    };
    const row rows[] = {
        {"destination port 20001", kUdpOff + zel::tf::kUdpDstPortOff + 1, 0x21},
        {"destination port 19999", kUdpOff + zel::tf::kUdpDstPortOff + 1, 0x1F},
        {"TCP", kIpOff + zel::tf::kIpProtoOff, 6},
        {"ICMP", kIpOff + zel::tf::kIpProtoOff, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t len = generator_frame(64);
        buf[r.off] = r.value;
        const std::vector<std::uint8_t> before(buf.begin(), buf.end());
        rx_frame f;
        EXPECT_EQ(reflect_accept(buf, len, 0, kPort, own, f), kNotForUs);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), buf.begin()))
            << "an ignored frame stays as it was";
    }
    const std::size_t len = generator_frame(64);
    rx_frame f;
    EXPECT_EQ(reflect_accept(buf, len, 0, 20001, own, f), kNotForUs) << "a reflector on 20001 ignores 20000";
}

// One reply per request, and never to an address that is no single sender: what is answered and what is met
// with silence, on the generator's 64-byte frame of flow 3 (from port 20003 to 20000, A to B) changed by
// each row. own: B on a /24 (the fixture's), B and a second address on a /16, or no address at all.
TEST_F(Reflector, AnswersOnlySoundRequests) {
    enum class addrs { b24, b24_and_second, none };
    constexpr std::uint32_t kSecond = 0x0A090001;  // 10.9.0.1/16
    struct row {
        const char* what;
        addrs own;
        std::size_t off;  // where value goes; 0 with no value: the frame as built
        std::vector<std::uint8_t> value;
        int result;
    };
    const auto ip4 = [](std::uint32_t a) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(a >> 24),
                                         static_cast<std::uint8_t>(a >> 16),
                                         static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
    };
    const auto be = [](std::uint16_t v) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    constexpr std::size_t eth = zel::tf::kEthTypeOff, ver = kIpOff + zel::tf::kIpVerIhlOff,
                          frag = kIpOff + zel::tf::kIpFragOff;
    constexpr std::size_t smac = zel::tf::kEthSrcOff, src = kIpOff + zel::tf::kIpSrcOff,
                          dst = kIpOff + zel::tf::kIpDstOff;
    constexpr std::size_t sport = kUdpOff + zel::tf::kUdpSrcPortOff;
    const row rows[] = {
        {"the generator's frame", addrs::b24, 0, {}, kReflect},
        {"IPv6 Ethertype", addrs::b24, eth, be(0x86DD), kNotForUs},
        {"L2 test frame holding the same bytes", addrs::b24, eth, be(zel::tf::kDefaultEthertype), kNotForUs},
        {"ARP Ethertype", addrs::b24, eth, be(0x0806), kNotForUs},
        {"header length 0", addrs::b24, ver, {0x40}, kNotForUs},
        {"header length 4", addrs::b24, ver, {0x44}, kNotForUs},
        {"version 6", addrs::b24, ver, {0x65}, kNotForUs},
        {"version 0", addrs::b24, ver, {0x05}, kNotForUs},
        {"first fragment (more fragments)", addrs::b24, frag, be(0x2000), kNotForUs},
        {"later fragment (offset 1)", addrs::b24, frag, be(0x0001), kNotForUs},
        {"last fragment (offset, no more)", addrs::b24, frag, be(0x00B9), kNotForUs},
        {"don't-fragment bit", addrs::b24, frag, be(0x4000), kReflect},
        {"broadcast source MAC", addrs::b24, smac, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kNotForUs},
        {"multicast source MAC", addrs::b24, smac, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, kNotForUs},
        {"all-zero source MAC", addrs::b24, smac, {0, 0, 0, 0, 0, 0}, kNotForUs},
        {"locally administered source MAC", addrs::b24, smac, {0x06, 0, 0, 0, 0, 1}, kReflect},
        {"source 0.0.0.0", addrs::b24, src, ip4(0), kNotForUs},
        {"source 0.1.2.3", addrs::b24, src, ip4(0x00010203), kNotForUs},
        {"source 127.0.0.1", addrs::b24, src, ip4(0x7F000001), kNotForUs},
        {"source 127.9.9.9", addrs::b24, src, ip4(0x7F090909), kNotForUs},
        {"source 224.0.0.1", addrs::b24, src, ip4(0xE0000001), kNotForUs},
        {"source 239.255.255.250", addrs::b24, src, ip4(0xEFFFFFFA), kNotForUs},
        {"source 255.255.255.255", addrs::b24, src, ip4(0xFFFFFFFF), kNotForUs},
        {"source the subnet broadcast", addrs::b24, src, ip4(0xC61200FF), kNotForUs},
        {"source the reflector's own address", addrs::b24, src, ip4(kIpB), kNotForUs},
        {"source beyond a router", addrs::b24, src, ip4(0x0A010203), kReflect},
        {"source the subnet's first address", addrs::b24, src, ip4(0xC6120000), kReflect},
        {"destination 8.8.8.8", addrs::b24, dst, ip4(0x08080808), kNotForUs},
        {"destination another host of the subnet", addrs::b24, dst, ip4(0xC6120003), kNotForUs},
        {"destination the subnet broadcast", addrs::b24, dst, ip4(0xC61200FF), kNotForUs},
        {"destination 255.255.255.255", addrs::b24, dst, ip4(0xFFFFFFFF), kNotForUs},
        {"source port the reflector's port", addrs::b24, sport, be(kPort), kNotForUs},
        {"source port 20001 (flow 1)", addrs::b24, sport, be(kPort + 1), kReflect},
        {"source port below the reflector's", addrs::b24, sport, be(kPort - 1), kReflect},
        {"destination the second address", addrs::b24_and_second, dst, ip4(kSecond), kReflect},
        {"source the second subnet's broadcast", addrs::b24_and_second, src, ip4(0x0A09FFFF), kNotForUs},
        {"source the second address", addrs::b24_and_second, src, ip4(kSecond), kNotForUs},
        {"no address: destination B", addrs::none, 0, {}, kReflect},
        {"no address: destination 8.8.8.8", addrs::none, dst, ip4(0x08080808), kReflect},
        {"no address: destination 127.0.0.1", addrs::none, dst, ip4(0x7F000001), kNotForUs},
        {"no address: destination 224.0.0.251", addrs::none, dst, ip4(0xE00000FB), kNotForUs},
        {"no address: destination 255.255.255.255", addrs::none, dst, ip4(0xFFFFFFFF), kNotForUs},
        {"no address: destination 0.0.0.0", addrs::none, dst, ip4(0), kNotForUs},
        {"no address: source the destination", addrs::none, src, ip4(kIpB), kNotForUs},
        {"no address: source 127.0.0.1", addrs::none, src, ip4(0x7F000001), kNotForUs},
        {"no address: source port the reflector's", addrs::none, sport, be(kPort), kNotForUs},
    };
    own_addrs second;
    own_add(second, kIpB, 24, 0);
    own_add(second, kSecond, 16, 0);
    const own_addrs none;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t len = generator_frame(64);
        zel::tf::put_bytes(buf, r.off, r.value);
        const std::vector<std::uint8_t> before(buf.begin(), buf.end());
        const own_addrs& o = r.own == addrs::b24 ? own : r.own == addrs::none ? none : second;
        rx_frame f;
        ASSERT_EQ(reflect_accept(buf, len, 0, kPort, o, f), r.result);
        if (r.result == kNotForUs) {
            EXPECT_TRUE(std::equal(before.begin(), before.end(), buf.begin()))
                << "a refused frame is left alone";
        } else {
            EXPECT_EQ(reflect_rewrite(buf, f, kNow), 91u);
            EXPECT_EQ(be32(buf, kIpOff + zel::tf::kIpDstOff), be32(before, kIpOff + zel::tf::kIpSrcOff));
            EXPECT_EQ(be32(buf, kIpOff + zel::tf::kIpSrcOff), be32(before, kIpOff + zel::tf::kIpDstOff));
            EXPECT_EQ(be16(buf, kUdpOff + zel::tf::kUdpDstPortOff), be16(before, sport));
        }
    }
}

// The subnet broadcast follows the prefix: none for /31 and /32; a broadcast address the interface was given
// counts too.
TEST_F(Reflector, SubnetBroadcastFollowsThePrefix) {
    struct row {
        int prefix;
        std::uint32_t given, src;
        int result;
    };
    constexpr row rows[] = {
        {24, 0, 0xC61200FF, kNotForUs},          {30, 0, 0xC6120003, kNotForUs},
        {29, 0, 0xC6120007, kNotForUs},          {16, 0, 0xC612FFFF, kNotForUs},
        {16, 0, 0xC61200FF, kReflect},           {31, 0, 0xC6120003, kReflect},
        {31, 0, 0xC6120001, kReflect},           {32, 0, 0xC6120003, kReflect},
        {32, 0xC6120077, 0xC6120077, kNotForUs},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.prefix) + " " + std::to_string(r.src));
        own_addrs o;
        own_add(o, kIpB, r.prefix, r.given);
        const std::size_t len = generator_frame(64);
        zel::tf::put_be32(buf, kIpOff + zel::tf::kIpSrcOff, r.src);
        rx_frame f;
        EXPECT_EQ(reflect_accept(buf, len, 0, kPort, o, f), r.result);
    }
}

// IPv4 options are stepped over: the UDP header behind them decides, and a genuine test frame that carries
// them is answered with the options in place, the reflector packet behind them, and lengths and checksums
// that count them. Options that put the port where a header without them would have its destination port
// are not mistaken for it.
TEST_F(Reflector, IpOptionsAreSteppedOver) {
    constexpr std::array<std::uint8_t, 4> kNops = {0x01, 0x01, 0x01, 0x00};  // three no-ops, end of list
    constexpr std::array<std::uint8_t, 8> kAlert = {0x94, 0x04, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00};
    // Two bytes into the options, 20000 sits where the destination port would be without them; the real
    // header behind them goes to port 53.
    constexpr std::array<std::uint8_t, 4> kHiding = {0x01, 0x01, 0x4E, 0x20};
    struct row {
        const char* what;
        std::span<const std::uint8_t> opts;
        bool from_socket;  // an ordinary socket's datagram with a UDP checksum, else the generator's frame
        std::size_t reply;
    };
    const row rows[] = {
        {"4 bytes, generator frame", kNops, false, 95},
        {"8 bytes, generator frame", kAlert, false, 99},
        {"4 bytes, datagram with a checksum", kNops, true, 95},
        {"8 bytes, long datagram with a checksum", kAlert, true, 14 + 28 + 8 + 200},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::size_t len = r.from_socket ? socket_frame(r.opts.size() == 8 ? 200 : 20) : generator_frame(64);
        len = add_options(len, r.opts);
        const std::size_t hl = 20 + r.opts.size(), udp = kIpOff + hl, p = udp + 8;
        const std::uint16_t sender_port = r.from_socket ? 40000 : kPort + 3;
        rx_frame f;
        ASSERT_EQ(reflect_accept(buf, len, 0, kPort, own, f), kReflect);
        EXPECT_EQ(f.ip_hdr_len, hl);
        EXPECT_EQ(reflect_rewrite(buf, f, kNow), r.reply);
        EXPECT_EQ(buf[kIpOff], 0x40 | hl / 4);
        EXPECT_TRUE(same(bytes(kUdpOff, r.opts.size()), r.opts)) << "options as received";
        EXPECT_EQ(be32(buf, kIpOff + zel::tf::kIpSrcOff), kIpB);
        EXPECT_EQ(be32(buf, kIpOff + zel::tf::kIpDstOff), kIpA);
        EXPECT_EQ(be16(buf, udp + zel::tf::kUdpSrcPortOff), kPort);
        EXPECT_EQ(be16(buf, udp + zel::tf::kUdpDstPortOff), sender_port);
        expect_reflector_packet(*this, p, r.from_socket ? 9 : 7, kNow,
                                r.from_socket ? 0x0001 : kOverlappedErrEst);
        EXPECT_TRUE(same(bytes(r.reply - 8, 8), zel::tf::kNoTimestampMarker));
        EXPECT_EQ(be16(buf, kIpOff + zel::tf::kIpTotLenOff), r.reply - kIpOff);
        EXPECT_EQ(be16(buf, udp + zel::tf::kUdpLenOff), r.reply - udp);
        EXPECT_EQ(zel::tf::inet_checksum(bytes(kIpOff, hl)), 0) << "header checksum over the options too";
        if (r.from_socket)
            EXPECT_EQ(udp_sum_check(udp, r.reply), 0);
        else
            EXPECT_EQ(be16(buf, udp + zel::tf::kUdpCsumOff), 0);
    }
    // A removed tag in front of the options: restored, and the options found behind it.
    std::size_t len = add_options(generator_frame(64), kNops);
    rx_frame f;
    ASSERT_EQ(reflect_accept(buf, len, 0x6064, kPort, own, f), kReflect);
    EXPECT_EQ(f.tag_count, 1);
    EXPECT_EQ(reflect_rewrite(buf, f, kNow), 99u);
    EXPECT_EQ(be16(buf, kUdpOff + 4 + 4 + zel::tf::kUdpDstPortOff), kPort + 3);

    // The port hidden in the options: a foreign datagram to port 53 is left alone.
    len = generator_frame(64);
    zel::tf::put_be16(buf, kUdpOff + zel::tf::kUdpDstPortOff, 53);
    len = add_options(len, kHiding);
    ASSERT_EQ(be16(buf, kUdpOff + zel::tf::kUdpDstPortOff), kPort) << "the fixture hides the port";
    EXPECT_EQ(reflect_accept(buf, len, 0, kPort, own, f), kNotForUs);
    // Options longer than the frame leaves room for: a header length of 60 bytes on the shortest frame.
    len = generator_frame(64);
    buf[kIpOff] = 0x4F;
    EXPECT_EQ(reflect_accept(buf, len, 0, kPort, own, f), kNotForUs);
    // A record with a header length reflect_accept cannot have found is refused.
    len = generator_frame(128);
    EXPECT_EQ(reflect_rewrite(buf, rx_frame{len, 0, 22}, kNow), 0u);
    EXPECT_EQ(reflect_rewrite(buf, rx_frame{len, 0, 16}, kNow), 0u);
    EXPECT_EQ(reflect_rewrite(buf, rx_frame{len, 0, 64}, kNow), 0u);
    EXPECT_EQ(reflect_rewrite(buf, rx_frame{59, 0, 24}, kNow), 0u);
}

// Lengths and both checksums of replies to an ordinary UDP socket's datagrams and to the generator's frames.
TEST_F(Reflector, HeadersMatchTheReply) {
    struct row {
        const char* what;
        std::size_t payload;
        bool without_csum;
        std::size_t reply;
    };
    const row rows[] = {
        {"lengthened reply", 14, false, 91},
        {"lengthened from 44", 44, false, 91},
        {"reply of the received length", 100, false, 142},
        {"odd length", 1401, false, 1443},
        {"zero checksum, lengthened", 27, true, 91},
        {"zero checksum, received length", 100, true, 142},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t len = socket_frame(r.payload, r.without_csum);
        if (!r.without_csum) {
            ASSERT_EQ(udp_sum_check(kUdpOff, len), 0) << "fixture sends a valid datagram";
        }
        EXPECT_EQ(reflect(len), r.reply);
        expect_swapped(*this, 0, 40000);
        EXPECT_EQ(be16(buf, kIpOff + zel::tf::kIpTotLenOff), r.reply - 14);
        EXPECT_EQ(be16(buf, kIpOff + zel::tf::kIpIdOff), 0x4321) << "identification as received";
        EXPECT_EQ(buf[kIpOff + zel::tf::kIpTtlOff], 64) << "time to live as received";
        EXPECT_EQ(be16(buf, kUdpOff + zel::tf::kUdpLenOff), r.reply - 34);
        EXPECT_EQ(zel::tf::inet_checksum(bytes(kIpOff, 20)), 0);
        if (r.without_csum)
            EXPECT_EQ(be16(buf, kUdpOff + zel::tf::kUdpCsumOff), 0);
        else
            EXPECT_EQ(udp_sum_check(kUdpOff, r.reply), 0) << "checksum over the reply with swapped addresses";
    }
}

// A checksum that sums to 0 is sent as 0xFFFF, because 0 would say there is none.
TEST_F(Reflector, ChecksumZeroIsSentAsAllOnes) {
    const std::size_t pad = kPayloadOff + 60;  // a padding word the reflector returns as received
    std::size_t len = socket_frame(100);
    zel::tf::put_be16(buf, pad, 0);
    zel::tf::put_be16(buf, kUdpOff + zel::tf::kUdpCsumOff, 0x1111);
    ASSERT_EQ(reflect(len), len);
    const std::uint16_t c = be16(buf, kUdpOff + zel::tf::kUdpCsumOff);
    ASSERT_NE(c, 0);
    // Raise the padding word so that the reply's sum becomes 0xFFFF, then reflect the same datagram again.
    // The sum was ~c; adding c to a word makes it 0xFFFF.
    len = socket_frame(100);
    zel::tf::put_be16(buf, pad, c);
    zel::tf::put_be16(buf, kUdpOff + zel::tf::kUdpCsumOff, 0x1111);
    ASSERT_EQ(reflect(len), len);
    EXPECT_EQ(be16(buf, kUdpOff + zel::tf::kUdpCsumOff), 0xFFFF);
    EXPECT_EQ(udp_sum_check(kUdpOff, len), 0);
}

// A frame whose restored tag would not fit the buffer is dropped; one that just fits is answered whole.
TEST_F(Reflector, TaggedFrameAtTheBufferEnd) {
    struct row {
        std::size_t len;
        int result;
    };
    constexpr row rows[] = {{9596, kReflect}, {9597, kNoRoom}, {9599, kNoRoom}, {9600, kNoRoom}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.len);
        // What arrives after the interface took the tag out: an untagged frame and the tag's TCI.
        const std::size_t len = generator_frame(static_cast<int>(r.len + 4));
        ASSERT_EQ(len, r.len);
        rx_frame f;
        ASSERT_EQ(reflect_accept(buf, len, 0x6064, kPort, own, f), r.result);
        if (r.result == kReflect) {
            EXPECT_EQ(f.tag_count, 1);
            EXPECT_EQ(reflect_rewrite(buf, f, kNow), 9600u);
            EXPECT_EQ(be16(buf, 12), zel::tf::kTpidCustomer);
            EXPECT_TRUE(same(bytes(9592, 8), zel::tf::kNoTimestampMarker));
        }
    }
    // Untagged, the whole buffer is usable.
    const std::size_t len = generator_frame(9604);
    EXPECT_EQ(reflect(len), 9600u);
}

TEST_F(Reflector, IgnoresTruncatedFrames) {
    for (std::size_t len : {std::size_t{0}, std::size_t{13}, std::size_t{14}, std::size_t{55}}) {
        SCOPED_TRACE(len);
        generator_frame(64);
        rx_frame f;
        EXPECT_EQ(reflect_accept(buf, len, 0, kPort, own, f), kNotForUs);
        EXPECT_EQ(reflect_accept(buf, len, 0x0064, kPort, own, f), kNotForUs);
    }
    // The shortest frame is answered with its tag restored.
    const std::size_t len = generator_frame(60);
    EXPECT_EQ(reflect(len, 0x6064), 95u);
    rx_frame f;
    // Longer than the buffer cannot come from a receive into it.
    EXPECT_EQ(reflect_accept(buf, zel::tf::kFrameBufSize + 1, 0, kPort, own, f), kNotForUs);
    // A record reflect_accept did not make is refused.
    EXPECT_EQ(reflect_rewrite(buf, rx_frame{40, 0}, kNow), 0u);
    EXPECT_EQ(reflect_rewrite(buf, rx_frame{100, 3}, kNow), 0u);
    EXPECT_EQ(reflect_rewrite(buf, rx_frame{zel::tf::kFrameBufSize + 1, 0}, kNow), 0u);
}

// Arbitrary bytes, lengths and tags: whatever is answered stays inside the buffer and is well formed.
TEST_F(Reflector, GarbageStaysInsideTheBuffer) {
    std::mt19937 rng(20251231);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, zel::tf::kFrameBufSize);
    int answered = 0;
    for (int i = 0; i < 3000; ++i) {
        for (auto& b : buf) b = static_cast<std::uint8_t>(byte(rng));
        const std::size_t len = i % 3 == 0 ? length(rng) % 200 : length(rng);
        const std::uint16_t tci = i % 2 ? static_cast<std::uint16_t>(byte(rng) << 8 | byte(rng)) : 0;
        // Make some of them pass the checks, so that the rewrite runs on garbage too: the fields the checks
        // read are set where they land once a removed tag is back, any header length of 20 to 60 bytes.
        if (i % 4 != 3 && len >= 60) {
            const std::size_t v = tci != 0 ? (buf[12] == 0x81 && buf[13] == 0 ? 8 : 4) : 0;
            const std::size_t ip = kIpOff + v - (tci != 0 ? 4 : 0);
            const std::uint8_t ihl = static_cast<std::uint8_t>(5 + byte(rng) % 11);
            const std::size_t udp = ip + 4u * ihl;
            zel::tf::put_be16(buf, ip - 2, zel::tf::kEthertypeIpv4);
            buf[ip + zel::tf::kIpVerIhlOff] = static_cast<std::uint8_t>(0x40 | ihl);
            zel::tf::put_be16(buf, ip + zel::tf::kIpFragOff,
                              static_cast<std::uint16_t>((byte(rng) & 0x40) << 8));
            buf[ip + zel::tf::kIpProtoOff] = zel::tf::kIpProtoUdp;
            buf[zel::tf::kEthSrcOff] &= 0xFE;
            zel::tf::put_be32(buf, ip + zel::tf::kIpSrcOff,
                              0x0A000000u | static_cast<std::uint32_t>(byte(rng) << 8 | 1));
            zel::tf::put_be32(buf, ip + zel::tf::kIpDstOff, kIpB);
            zel::tf::put_be16(buf, udp + zel::tf::kUdpDstPortOff, kPort);
            if (be16(buf, udp + zel::tf::kUdpSrcPortOff) == kPort)
                zel::tf::put_be16(buf, udp + zel::tf::kUdpSrcPortOff, 1);
        }
        rx_frame f;
        const int r = reflect_accept(buf, len, tci, kPort, own, f);
        if (r != kReflect) continue;
        ++answered;
        const std::size_t v = 4 * static_cast<std::size_t>(f.tag_count), udp = kIpOff + v + f.ip_hdr_len;
        const std::size_t reply = reflect_rewrite(buf, f, kNow);
        ASSERT_GE(reply, udp + zel::tf::kUdpHdrLen + zel::tf::kRefMinPayload);
        ASSERT_LE(reply, zel::tf::kFrameBufSize);
        EXPECT_TRUE(same(bytes(reply - 8, 8), zel::tf::kNoTimestampMarker));
        EXPECT_EQ(be16(buf, udp + zel::tf::kUdpLenOff), reply - udp);
        EXPECT_EQ(zel::tf::inet_checksum(bytes(kIpOff + v, f.ip_hdr_len)), 0);
    }
    EXPECT_GT(answered, 1000);
}

// IPv6: the interface has 2001:db8::2 and fe80::2; requests come from 2001:db8::1.
ip6_addr v6(const char* text) {
    ip6_addr a{};
    EXPECT_EQ(inet_pton(AF_INET6, text, a.data()), 1) << text;
    return a;
}

struct Reflector6 : Reflector {
    void SetUp() override {
        Reflector::SetUp();
        own_add6(own, v6("2001:db8::2"));
        own_add6(own, v6("fe80::2"));
    }

    // An IPv6 UDP test frame from A to B as the generator sends it; returns its length.
    std::size_t generator_frame6(int size, int svlan = -1, const char* src = "2001:db8::1",
                                 const char* dst = "2001:db8::2") {
        zel::tf::frame_desc d;
        d.size = size;
        d.layer = zel::tf::layer_code(zel::tf::layer::udp);
        d.family = 6;
        d.flow_id = 3;
        std::copy(kMacA, kMacA + 6, d.src_mac);
        std::copy(kMacB, kMacB + 6, d.dst_mac);
        d.svlan_id = svlan;
        d.svlan_prio = 3;
        const ip6_addr s6 = v6(src), d6 = v6(dst);
        std::copy(s6.begin(), s6.end(), d.src_ip6);
        std::copy(d6.begin(), d6.end(), d.dst_ip6);
        d.base_port = kPort;
        std::size_t len = 0, h = 0;
        EXPECT_EQ(zel::tf::frame_build(d, buf, &len, &h), 0);
        zel::tf::frame_stamp_udp(buf.first(len), h, 7, kSent);
        return len;
    }

    // The receiver's sum over the IPv6 pseudo header and the datagram: 0xFFFF when the checksum is right.
    std::uint16_t receiver_sum6(std::size_t ip, std::size_t end) const {
        const std::size_t udp = ip + 40;
        std::uint32_t sum = zel::tf::ones_sum(bytes(ip + 8, 32));
        sum += 17 + static_cast<std::uint32_t>(end - udp);
        sum = zel::tf::ones_sum(bytes(udp, end - udp), sum);
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        return static_cast<std::uint16_t>(sum);
    }
};

TEST_F(Reflector6, RepliesSwappedWithHopLimitLengthsAndChecksum) {
    struct row {
        int size;
        int svlan;
        std::size_t reply;  // reply length
    } rows[] = {{84, -1, 111}, {128, -1, 124}, {1518, -1, 1514}, {88, 100, 115}};
    for (const row& r : rows) {
        std::size_t len = generator_frame6(r.size, r.svlan);
        const std::uint16_t tci = r.svlan >= 0 ? strip_outer_tag(len) : 0;
        rx_frame f;
        ASSERT_EQ(reflect_accept(buf, len, tci, kPort, own, f), kReflect) << r.size;
        EXPECT_EQ(f.family, 6);
        const std::size_t reply = reflect_rewrite(buf, f, kNow);
        ASSERT_EQ(reply, r.reply) << r.size;
        const std::size_t v = r.svlan >= 0 ? 4 : 0, ip = kIpOff + v, udp = ip + 40, p = udp + 8;
        EXPECT_TRUE(same(bytes(0, 6), kMacA));
        EXPECT_TRUE(same(bytes(6, 6), kMacB));
        if (v) {
            EXPECT_EQ(be32(buf, 12), 0x81006064u);
        }
        EXPECT_EQ(be16(buf, ip - 2), 0x86DD);
        EXPECT_TRUE(same(bytes(ip + 8, 16), v6("2001:db8::2")));
        EXPECT_TRUE(same(bytes(ip + 24, 16), v6("2001:db8::1")));
        EXPECT_EQ(buf[ip + 6], 17);
        EXPECT_EQ(buf[ip + 7], 255);
        EXPECT_EQ(be16(buf, ip + 4), reply - udp);
        EXPECT_EQ(be16(buf, udp), kPort);
        EXPECT_EQ(be16(buf, udp + 2), kPort + 3);
        EXPECT_EQ(be16(buf, udp + 4), reply - udp);
        EXPECT_NE(be16(buf, udp + 6), 0);
        EXPECT_EQ(receiver_sum6(ip, reply), 0xFFFF) << r.size;
        EXPECT_EQ(be32(buf, p + zel::tf::kRefSeqOff), 7u);
        EXPECT_EQ(be32(buf, p + zel::tf::kRefSndSeqOff), 7u);
        EXPECT_EQ(be32(buf, p + zel::tf::kRefSndTsSecOff), kSent.sec);
        EXPECT_EQ(be32(buf, p + zel::tf::kRefTsSecOff), kNow.sec);
        EXPECT_EQ(buf[p + zel::tf::kRefSndTtlOff], 255);
        EXPECT_TRUE(same(bytes(reply - 8, 8), zel::tf::kNoTimestampMarker));
        EXPECT_EQ(reflect_mark(f.tag_count), r.svlan >= 0 ? 0x23AABBCCu : 0x03AABBCCu);
    }
}

// The guards of IPv6 requests, as a table: each change of a sound request, and whether it is answered.
TEST_F(Reflector6, Guards) {
    struct row {
        const char* what;
        std::function<std::size_t(Reflector6&, std::size_t)> change;  // returns the length
        bool answered;
    };
    auto put6 = [](Reflector6& t, std::size_t off, const char* a) {
        const ip6_addr x = v6(a);
        std::copy(x.begin(), x.end(), t.buf.begin() + static_cast<std::ptrdiff_t>(off));
    };
    const row rows[] = {
        {"sound request", [](Reflector6&, std::size_t n) { return n; }, true},
        {"to the link-local address",
         [&](Reflector6& t, std::size_t n) {
             put6(t, 38, "fe80::2");
             return n;
         },
         true},
        {"to an address not the interface's",
         [&](Reflector6& t, std::size_t n) {
             put6(t, 38, "2001:db8::9");
             return n;
         },
         false},
        {"to a multicast address",
         [&](Reflector6& t, std::size_t n) {
             put6(t, 38, "ff02::1");
             return n;
         },
         false},
        {"from a multicast address",
         [&](Reflector6& t, std::size_t n) {
             put6(t, 22, "ff02::1");
             return n;
         },
         false},
        {"from the unspecified address",
         [&](Reflector6& t, std::size_t n) {
             put6(t, 22, "::");
             return n;
         },
         false},
        {"from loopback",
         [&](Reflector6& t, std::size_t n) {
             put6(t, 22, "::1");
             return n;
         },
         false},
        {"from an IPv4-mapped address",
         [&](Reflector6& t, std::size_t n) {
             put6(t, 22, "::ffff:198.18.0.1");
             return n;
         },
         false},
        {"from its own address",
         [&](Reflector6& t, std::size_t n) {
             put6(t, 22, "fe80::2");
             return n;
         },
         false},
        {"from its own port",
         [](Reflector6& t, std::size_t n) {
             zel::tf::put_be16(t.buf, 54, kPort);
             return n;
         },
         false},
        {"to another port",
         [](Reflector6& t, std::size_t n) {
             zel::tf::put_be16(t.buf, 56, kPort + 1);
             return n;
         },
         false},
        {"hop-by-hop header before UDP",
         [](Reflector6& t, std::size_t n) {
             t.buf[20] = 0;
             return n;
         },
         false},
        {"fragment header before UDP",
         [](Reflector6& t, std::size_t n) {
             t.buf[20] = 44;
             return n;
         },
         false},
        {"version 4 behind the IPv6 Ethertype",
         [](Reflector6& t, std::size_t n) {
             t.buf[14] = 0x45;
             return n;
         },
         false},
        {"multicast source MAC",
         [](Reflector6& t, std::size_t n) {
             t.buf[6] = 0x33;
             return n;
         },
         false},
        {"76 bytes: the shortest sender packet", [](Reflector6&, std::size_t) { return std::size_t{76}; },
         true},
        {"75 bytes", [](Reflector6&, std::size_t) { return std::size_t{75}; }, false},
    };
    for (const row& r : rows) {
        const std::size_t len = r.change(*this, generator_frame6(128));
        rx_frame f;
        const int got = reflect_accept(buf, len, 0, kPort, own, f);
        EXPECT_EQ(got == kReflect, r.answered) << r.what;
        if (got == kReflect) {
            const std::size_t reply = reflect_rewrite(buf, f, kNow);
            EXPECT_EQ(receiver_sum6(kIpOff, reply), 0xFFFF) << r.what;
        }
    }
    // Without IPv6 addresses of its own the reflector answers any unicast destination but its source.
    own_addrs none;
    rx_frame f;
    EXPECT_EQ(reflect_accept(buf, generator_frame6(128), 0, kPort, none, f), kReflect);
    std::size_t len = generator_frame6(128, -1, "2001:db8::5", "2001:db8::5");
    EXPECT_EQ(reflect_accept(buf, len, 0, kPort, none, f), kNotForUs);
}

}  // namespace
}  // namespace zel::refl
