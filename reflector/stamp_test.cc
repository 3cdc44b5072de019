// Unit tests of the STAMP mode engine against the tests' own decoder (tests/tools/stamp_decoder.h, written
// from the protocol's text): the base packet's fields and the packet length symmetry, every TLV the
// reflector fills, the U and M flags, stateful and stateless numbering across two sessions, the counters and
// the follow-up of the previous reply's transmit time.
#include "reflector/stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "testframe/error_estimate.h"
#include "tests/tools/stamp_decoder.h"

namespace zel::refl {
namespace {

using zel::test::decode_reflector;
using zel::test::decode_udp_frame;

constexpr std::uint16_t kPort = 862;
constexpr std::uint32_t kIpA = 0xC6120001;  // 198.18.0.1
constexpr std::uint32_t kIpB = 0xC6120002;
constexpr std::int64_t kRxNs = 1700000000LL * 1000000000 + 123456789;
constexpr std::uint64_t kSentTs = 0xE000001012345678ull;

void w16(std::vector<std::uint8_t>& b, std::size_t o, std::uint16_t v) {
    b[o] = static_cast<std::uint8_t>(v >> 8);
    b[o + 1] = static_cast<std::uint8_t>(v);
}
void w32(std::vector<std::uint8_t>& b, std::size_t o, std::uint32_t v) {
    w16(b, o, static_cast<std::uint16_t>(v >> 16));
    w16(b, o + 2, static_cast<std::uint16_t>(v));
}

// One TLV of a request: flags, type and value as the sender writes them (length: the value's, unless set).
struct req_tlv {
    std::uint8_t type;
    std::vector<std::uint8_t> value;
    int length = -1;
};

// A session-sender packet: 44 bytes (sequence number, timestamp, error estimate, SSID, 28 zero bytes) and
// the TLVs; payload_len cuts or pads it (for a TWAMP Light request).
std::vector<std::uint8_t> sender_packet(std::uint32_t seq, std::uint16_t ssid,
                                        const std::vector<req_tlv>& tlvs, std::size_t payload_len = 0) {
    std::vector<std::uint8_t> p(44, 0);
    w32(p, 0, seq);
    w32(p, 4, static_cast<std::uint32_t>(kSentTs >> 32));
    w32(p, 8, static_cast<std::uint32_t>(kSentTs));
    w16(p, 12, 0x8587);
    w16(p, 14, ssid);
    for (const req_tlv& t : tlvs) {
        const std::size_t at = p.size();
        p.resize(at + 4 + t.value.size());
        p[at] = 0;
        p[at + 1] = t.type;
        w16(p, at + 2,
            static_cast<std::uint16_t>(t.length < 0 ? t.value.size() : static_cast<std::size_t>(t.length)));
        std::copy(t.value.begin(), t.value.end(), p.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
    if (payload_len != 0) p.resize(payload_len, 0);
    return p;
}

struct Stamp : ::testing::Test {
    std::array<std::uint8_t, zel::tf::kFrameBufSize> storage{};
    frame_buf buf{storage.data(), zel::tf::kFrameBufSize};
    own_addrs own;
    stamp_table table;
    stamp_params params;
    std::vector<std::uint8_t> request;  // the frame as sent, for comparison

    void SetUp() override {
        own_add(own, kIpB, 24, 0);
        params.error_estimate = 0x8587;
        params.sync_source = zel::tf::stamp::kSyncNtp;
    }

    // An untagged IPv4 UDP frame from A:sport to B:862 with the payload, TOS and TTL, with a checksum.
    std::size_t frame(const std::vector<std::uint8_t>& payload, std::uint16_t sport = 40000,
                      std::uint8_t tos = 0, std::uint8_t ttl = 61) {
        std::vector<std::uint8_t> f(42 + payload.size(), 0);
        const std::uint8_t macs[12] = {2, 0, 0, 0, 0, 0xB, 2, 0, 0, 0, 0, 0xA};
        std::copy(macs, macs + 12, f.begin());
        w16(f, 12, 0x0800);
        f[14] = 0x45;
        f[15] = tos;
        w16(f, 16, static_cast<std::uint16_t>(f.size() - 14));
        f[22] = ttl;
        f[23] = 17;
        w32(f, 26, kIpA);
        w32(f, 30, kIpB);
        std::uint32_t s = 0;
        for (std::size_t i = 14; i < 34; i += 2) s += (f[i] << 8) | f[i + 1];
        while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
        w16(f, 24, static_cast<std::uint16_t>(~s));
        w16(f, 34, sport);
        w16(f, 36, kPort);
        w16(f, 38, static_cast<std::uint16_t>(8 + payload.size()));
        w16(f, 40, 0x1234);  // any nonzero checksum: the reply then carries a right one
        std::copy(payload.begin(), payload.end(), f.begin() + 42);
        request = f;
        std::copy(f.begin(), f.end(), buf.begin());
        return f.size();
    }

    // The reply to a frame in the buffer, sent when send is set; its bytes.
    std::vector<std::uint8_t> reflect(std::size_t len, bool send = true) {
        const zel::tf::ntp_ts now{0xE0000011, 0x9ABC};
        rx_frame f;
        EXPECT_EQ(reflect_accept(buf, len, 0, kPort, own, f), kReflect);
        pending_reply r;
        stamp_pending ses;
        const std::size_t n = stamp_prepare(buf, f, kRxNs, params, table, r, ses);
        EXPECT_NE(n, 0u);
        reflect_stamp(buf, r, now);
        if (send) stamp_sent(table, ses);
        return {buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)};
    }
};

// STAMP mode writes its reply at the IPv4 header's fields: an IPv6 request gets none, and its bytes stay.
TEST_F(Stamp, Ipv6RequestIsNotAnswered) {
    const std::size_t len = frame(sender_packet(7, 0xBEEF, {}));
    rx_frame f;
    f.len = len + 20;
    f.family = 6;
    f.ip_hdr_len = zel::tf::kIp6HdrLen;
    const std::vector<std::uint8_t> before(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(f.len));
    pending_reply r;
    stamp_pending ses;
    EXPECT_EQ(stamp_prepare(buf, f, kRxNs, params, table, r, ses), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(f.len)),
              before);
    EXPECT_EQ(table.requests, 0u);
}

TEST_F(Stamp, BasePacketAndSymmetry) {
    const auto reply = reflect(frame(sender_packet(7, 0xBEEF, {})));
    ASSERT_EQ(reply.size(), request.size()) << "a reply as long as its request";
    const auto u = decode_udp_frame(reply);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->src, kIpB);
    EXPECT_EQ(u->dst, kIpA);
    EXPECT_EQ(u->sport, kPort);
    EXPECT_EQ(u->dport, 40000);
    EXPECT_TRUE(u->ip_csum_ok);
    EXPECT_TRUE(u->udp_csum_ok);
    EXPECT_NE(u->udp_csum, 0);
    EXPECT_EQ(u->ttl, 255);
    EXPECT_EQ(u->udp_len, 8 + 44);
    const auto r = decode_reflector(u->payload);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seq, 0u) << "stateful: the reflector's own first number";
    EXPECT_EQ(r->timestamp, 0xE000001100009ABCull);
    EXPECT_EQ(r->error_estimate, 0x8587);
    EXPECT_EQ(r->ssid, 0xBEEF);
    const zel::tf::ntp_ts rx = zel::tf::ntp_from_ns(kRxNs);
    EXPECT_EQ(r->receive_timestamp, (std::uint64_t{rx.sec} << 32) | rx.frac);
    EXPECT_EQ(r->sender_seq, 7u);
    EXPECT_EQ(r->sender_timestamp, kSentTs);
    EXPECT_EQ(r->sender_error_estimate, 0x8587);
    EXPECT_EQ(r->mbz_a, 0);
    EXPECT_EQ(r->sender_ttl, 61) << "the TTL the request arrived with";
    EXPECT_EQ(r->mbz_b, 0u);
    EXPECT_TRUE(r->tlvs.empty());
}

TEST_F(Stamp, ShortRequestGetsTheBasePacket) {
    // A TWAMP Light request of 14 and one of 30 bytes: answered with the 44-byte base packet.
    for (const std::size_t len : {std::size_t{14}, std::size_t{30}}) {
        const auto reply = reflect(frame(sender_packet(3, 0, {}, len)));
        ASSERT_EQ(reply.size(), 42u + 44u) << len;
        const auto u = decode_udp_frame(reply);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->ip_total, 20 + 8 + 44);
        EXPECT_TRUE(u->udp_csum_ok);
        const auto r = decode_reflector(u->payload);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->sender_seq, 3u);
        EXPECT_EQ(r->ssid, 0);
        EXPECT_EQ(r->mbz_b, 0u);
        EXPECT_TRUE(r->tlvs.empty());
    }
}

TEST_F(Stamp, EveryTlvAnswered) {
    const std::vector<req_tlv> tlvs = {
        {1, std::vector<std::uint8_t>(10, 0xA5)},   // Extra Padding
        {3, {0, 0, 0, 0}},                          // Timestamp Information
        {4, {46 << 2, 0, 0, 0}},                    // Class of Service: DSCP1 = EF
        {5, {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0}},  // Direct Measurement, S-TxC 5
        {7, std::vector<std::uint8_t>(16, 0)},      // Follow-Up Telemetry
        {200, {1, 2, 3}},                           // unknown
        {8, std::vector<std::uint8_t>(16, 0x11)},   // HMAC: no authenticated mode
        {2, std::vector<std::uint8_t>(8, 0x22)},    // Location: not answered here
    };
    // Sent as AF41 with ECT(0).
    const auto reply = reflect(frame(sender_packet(1, 9, tlvs), 40000, (34 << 2) | 2));
    ASSERT_EQ(reply.size(), request.size());
    const auto u = decode_udp_frame(reply);
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->ip_csum_ok);
    EXPECT_TRUE(u->udp_csum_ok);
    EXPECT_EQ(u->tos, (46 << 2) | 2) << "the reply leaves with DSCP1 and the ECN it came with";
    const auto r = decode_reflector(u->payload);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tlvs.size(), tlvs.size());
    EXPECT_EQ(r->trailing, 0u);
    for (std::size_t i = 0; i < tlvs.size(); ++i) {
        EXPECT_EQ(r->tlvs[i].type, tlvs[i].type) << i;
        EXPECT_EQ(r->tlvs[i].length, tlvs[i].value.size()) << i;
        EXPECT_FALSE(r->tlvs[i].m) << i;
        EXPECT_FALSE(r->tlvs[i].i) << i;
        EXPECT_EQ(r->tlvs[i].reserved_flags, 0) << i;
        const bool known = tlvs[i].type != 200 && tlvs[i].type != 8 && tlvs[i].type != 2;
        EXPECT_EQ(r->tlvs[i].u, !known) << "type " << int(tlvs[i].type);
        if (!known) {
            EXPECT_EQ(r->tlvs[i].value, tlvs[i].value) << "an unrecognised value comes back as it was";
        }
    }
    EXPECT_EQ(r->tlvs[0].value, tlvs[0].value) << "padding comes back as it was";
    const auto ti = zel::test::timestamp_info_of(r->tlvs[1]);
    EXPECT_EQ(ti.sync_in, 1);    // NTP
    EXPECT_EQ(ti.method_in, 2);  // software
    EXPECT_EQ(ti.sync_out, 1);
    EXPECT_EQ(ti.method_out, 2);
    const auto cos = zel::test::class_of_service_of(r->tlvs[2]);
    EXPECT_EQ(cos.dscp1, 46);
    EXPECT_EQ(cos.dscp2, 34) << "the DSCP as received";
    EXPECT_EQ(cos.ecn, 2) << "the ECN as received";
    EXPECT_EQ(cos.rp, 0);
    EXPECT_EQ(cos.reserved, 0);
    const auto dm = zel::test::direct_measurement_of(r->tlvs[3]);
    EXPECT_EQ(dm.sender_tx, 5u) << "the sender's counter stays";
    EXPECT_EQ(dm.reflector_rx, 1u);
    EXPECT_EQ(dm.reflector_tx, 1u);
    const auto fu = zel::test::follow_up_of(r->tlvs[4]);
    EXPECT_EQ(fu.seq, 0u);
    EXPECT_EQ(fu.timestamp, 0u) << "no reply before the first";
    EXPECT_EQ(fu.mode, 0);
    EXPECT_EQ(fu.reserved, 0u);
}

TEST_F(Stamp, UnsynchronisedClockSaysSo) {
    params.error_estimate = zel::tf::error_estimate_of({false, 16000000000});
    params.sync_source = zel::tf::stamp::kSyncFreeRunning;
    const auto reply = reflect(frame(sender_packet(1, 1, {{3, {0, 0, 0, 0}}})));
    const auto r = decode_reflector(decode_udp_frame(reply)->payload);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error_estimate & 0x8000, 0) << "S clear";
    EXPECT_EQ(r->error_estimate, 0x1D80);
    EXPECT_EQ(zel::test::timestamp_info_of(r->tlvs.at(0)).sync_in, 5);  // free-running
}

TEST_F(Stamp, MalformedTlvsFlagged) {
    // A Class of Service of 6 bytes, then a TLV whose length runs past the packet: both flagged M, the
    // first answered no further, and nothing read behind the second.
    std::vector<std::uint8_t> p =
        sender_packet(1, 4, {{4, {0xB8, 0, 0, 0, 0, 0}}, {5, std::vector<std::uint8_t>(4, 0), 40}});
    const auto reply = reflect(frame(p, 40000, 0x28));
    ASSERT_EQ(reply.size(), request.size());
    const auto u = decode_udp_frame(reply);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->tos, 0x28) << "a malformed Class of Service changes nothing";
    EXPECT_TRUE(u->udp_csum_ok);
    const auto r = decode_reflector(u->payload);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tlvs.size(), 2u);
    EXPECT_TRUE(r->tlvs[0].m);
    EXPECT_FALSE(r->tlvs[0].u);
    EXPECT_EQ(r->tlvs[0].value, (std::vector<std::uint8_t>{0xB8, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(r->tlvs[1].m);
    EXPECT_EQ(r->tlvs[1].value, std::vector<std::uint8_t>(4, 0)) << "left as it came";
}

// Two senders' sessions interleaved: A (SSID 1) and B (SSID 2, another port), with Direct Measurement and
// Follow-Up Telemetry.
TEST_F(Stamp, StatefulNumberingAcrossTwoSessions) {
    const std::vector<req_tlv> tlvs = {{5, std::vector<std::uint8_t>(12, 0)},
                                       {7, std::vector<std::uint8_t>(16, 0)}};
    struct step {
        std::uint16_t sport, ssid;
        std::uint32_t sender_seq;
        bool sent;               // the reply went out (stamp_sent) and its transmit time was taken
        std::uint32_t want_seq;  // the reflector's sequence number
        std::uint32_t want_rx, want_tx;
        bool want_follow;  // a follow-up time of the previous sent reply
        std::uint32_t want_follow_seq;
    };
    const step steps[] = {
        {40000, 1, 100, true, 0, 1, 1, false, 0},
        {40000, 1, 101, true, 1, 2, 2, true, 0},
        {40002, 2, 100, true, 0, 1, 1, false,
         0},  // same SSID would not matter: another port is another session
        {40000, 1, 103, false, 2, 3, 3, true, 1},  // the sender lost 102; this reply is not sent
        {40002, 2, 101, true, 1, 2, 2, true, 0},
        {40000, 1, 104, true, 2, 4, 3, true, 1},  // the unsent reply's number is given again
        {40000, 2, 1, true, 0, 1, 1, false, 0},   // A's port with B's SSID: a third session
    };
    std::int64_t tx_ns = kRxNs;
    for (const step& s : steps) {
        const auto reply = reflect(frame(sender_packet(s.sender_seq, s.ssid, tlvs), s.sport), s.sent);
        const auto r = decode_reflector(decode_udp_frame(reply)->payload);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->seq, s.want_seq) << s.sport << "/" << s.ssid << " " << s.sender_seq;
        EXPECT_EQ(r->sender_seq, s.sender_seq);
        EXPECT_EQ(r->ssid, s.ssid);
        const auto dm = zel::test::direct_measurement_of(r->tlvs.at(0));
        EXPECT_EQ(dm.reflector_rx, s.want_rx) << s.sender_seq;
        EXPECT_EQ(dm.reflector_tx, s.want_tx) << s.sender_seq;
        const auto fu = zel::test::follow_up_of(r->tlvs.at(1));
        EXPECT_EQ(fu.timestamp != 0, s.want_follow) << s.sender_seq;
        if (s.want_follow) {
            EXPECT_EQ(fu.seq, s.want_follow_seq) << s.sender_seq;
            EXPECT_EQ(fu.mode, 2);
        }
        if (s.sent) {
            tx_ns += 7000;
            EXPECT_TRUE(stamp_tx_time(table, reply, tx_ns));
            // The next reply of this session must carry exactly this time.
            const zel::tf::ntp_ts want = zel::tf::ntp_from_ns(tx_ns);
            const auto& ses = table.slots;
            bool found = false;
            for (const auto& x : ses)
                if (x.used && x.key.sport == s.sport && x.key.ssid == s.ssid) found = x.last_tx_ns == tx_ns;
            EXPECT_TRUE(found);
            (void)want;
        }
    }
    // The follow-up's time is the transmit time of exactly the previous reply, at full resolution.
    const auto reply = reflect(frame(sender_packet(105, 1, tlvs), 40000));
    const auto fu = zel::test::follow_up_of(decode_reflector(decode_udp_frame(reply)->payload)->tlvs.at(1));
    EXPECT_EQ(fu.seq, 2u);
    // A's last sent reply was the sixth step's, stamped at the fifth stamp time.
    const zel::tf::ntp_ts t = zel::tf::ntp_from_ns(kRxNs + 5 * 7000);
    EXPECT_EQ(fu.timestamp, (std::uint64_t{t.sec} << 32) | t.frac);
}

TEST_F(Stamp, StatelessReturnsTheSendersNumbers) {
    params.stateful = false;
    for (const std::uint32_t seq : {5u, 9u, 6u}) {
        const auto reply = reflect(frame(sender_packet(seq, 1, {})));
        EXPECT_EQ(decode_reflector(decode_udp_frame(reply)->payload)->seq, seq);
    }
}

TEST_F(Stamp, TransmitTimeOfNoKnownReplyIsRefused) {
    const auto reply = reflect(frame(sender_packet(1, 1, {})));
    std::vector<std::uint8_t> other = reply;
    other[37] ^= 1;  // another sender port
    EXPECT_FALSE(stamp_tx_time(table, other, 5));
    std::vector<std::uint8_t> older = reply;
    older[45] ^= 1;  // another sequence number than the last reply's
    EXPECT_FALSE(stamp_tx_time(table, older, 5));
    EXPECT_FALSE(stamp_tx_time(table, std::span<const std::uint8_t>(reply.data(), 30), 5));
    EXPECT_TRUE(stamp_tx_time(table, reply, 5));
}

TEST_F(Stamp, TableStaysBoundedUnderManySessions) {
    for (std::uint32_t i = 0; i < 3 * stamp_table::kSlots; ++i)
        reflect(frame(sender_packet(i, static_cast<std::uint16_t>(i), {})));
    std::size_t used = 0;
    for (const auto& s : table.slots) used += s.used ? 1 : 0;
    EXPECT_LE(used, stamp_table::kSlots);
    // The latest session is still known and numbers on.
    const auto reply =
        reflect(frame(sender_packet(1, static_cast<std::uint16_t>(3 * stamp_table::kSlots - 1), {})));
    EXPECT_EQ(decode_reflector(decode_udp_frame(reply)->payload)->seq, 1u);
}

}  // namespace
}  // namespace zel::refl
