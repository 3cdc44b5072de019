// Unit tests of zel-ping's STAMP session: the probe's bytes as the protocol's text lays them out (read with
// the tests' own decoder's helpers), a probe through the reflector's STAMP engine and back, the corrected
// two-way delay, loss per direction from the reflector's counters and from its sequence numbers, the
// classes, the summary lines and the JSON keys.
#include "reflector/stamp.h"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "ping/json_report.h"
#include "ping/stamp_probe.h"
#include "ping/stamp_session.h"
#include "ping/summary.h"
#include "testframe/be.h"
#include "tests/tools/stamp_decoder.h"

namespace zel::ping {
namespace {

using zel::test::rd16;
using zel::test::rd32;

TEST(StampProbe, LayoutAsTheProtocolWantsIt) {
    for (const std::size_t size : {std::size_t{96}, std::size_t{100}, std::size_t{300}}) {
        std::vector<std::uint8_t> p(size, 0xEE);
        stamp_probe_template(p, {0xABCD, 46, 0x8587});
        stamp_probe_stamp(p, 41, zel::tf::ntp_ts{0xE1E2E3E4, 0xF1F2F3F4});
        EXPECT_EQ(rd32(p, 0), 41u);
        EXPECT_EQ(rd32(p, 4), 0xE1E2E3E4u);
        EXPECT_EQ(rd32(p, 8), 0xF1F2F3F4u);
        EXPECT_EQ(rd16(p, 12), 0x8587);
        EXPECT_EQ(rd16(p, 14), 0xABCD) << "SSID";
        for (std::size_t i = 16; i < 44; ++i) EXPECT_EQ(p[i], 0) << "MBZ byte " << i;
        // The TLVs in order, the U flag set (a reflector clears it where it fills the TLV): type, length,
        // then the value.
        const std::vector<std::pair<int, std::size_t>> want = {{3, 4}, {4, 4}, {5, 12}, {7, 16}};
        std::size_t at = 44;
        for (const auto& [type, len] : want) {
            EXPECT_EQ(p[at], 0x80);
            EXPECT_EQ(p[at + 1], type);
            EXPECT_EQ(rd16(p, at + 2), len);
            if (type == 4) {
                EXPECT_EQ(p[at + 4] >> 2, 46) << "DSCP1: the class asked for the reply";
            }
            if (type == 5) {
                EXPECT_EQ(rd32(p, at + 4), 42u) << "S-TxC: the probes sent, this one among them";
            }
            at += 4 + len;
        }
        ASSERT_EQ(at, 96u);
        if (size > 96) {
            EXPECT_EQ(p[at + 1], 1) << "Extra Padding";
            EXPECT_EQ(rd16(p, at + 2), size - 100);
        }
    }
    EXPECT_FALSE(stamp_size_ok(95));
    EXPECT_FALSE(stamp_size_ok(97));
    EXPECT_FALSE(stamp_size_ok(99));
    EXPECT_TRUE(stamp_size_ok(100));
}

// A probe through the reflector's STAMP engine: every TLV answered, read back by parse_stamp_reply.
TEST(StampProbe, ThroughTheReflectorEngine) {
    std::array<std::uint8_t, zel::tf::kFrameBufSize> buf{};
    constexpr std::size_t ip = 14, udp = 34, p = 42;
    buf[6] = 0x02;
    zel::tf::put_be16(buf, 12, zel::tf::kEthertypeIpv4);
    buf[ip] = zel::tf::kIpVerIhl;
    buf[ip + zel::tf::kIpTosOff] = (10 << 2) | 1;  // re-marked to AF11, ECT(1) on the way
    zel::tf::put_be32(buf, ip + zel::tf::kIpSrcOff, 0xC6120001);
    zel::tf::put_be32(buf, ip + zel::tf::kIpDstOff, 0xC6120002);
    buf[ip + zel::tf::kIpTtlOff] = 250;
    buf[ip + zel::tf::kIpProtoOff] = zel::tf::kIpProtoUdp;
    zel::tf::put_be16(buf, udp + zel::tf::kUdpSrcPortOff, 40000);
    zel::tf::put_be16(buf, udp + zel::tf::kUdpDstPortOff, 862);
    const auto pkt = std::span<std::uint8_t>(buf).subspan(p, kStampProbeSize);
    stamp_probe_template(pkt, {7, 46, 0x0587});
    stamp_probe_stamp(pkt, 3, zel::tf::ntp_ts{0xE0000001, 0x11111111});
    const std::vector<std::uint8_t> probe(pkt.begin(), pkt.end());
    zel::refl::rx_frame f;
    ASSERT_EQ(zel::refl::reflect_accept(buf, p + kStampProbeSize, 0, 862, zel::refl::own_addrs{}, f),
              zel::refl::kReflect);
    static zel::refl::stamp_table table;
    zel::refl::stamp_params params;
    params.error_estimate = 0x8587;
    params.sync_source = zel::tf::stamp::kSyncNtp;
    zel::refl::pending_reply reply;
    zel::refl::stamp_pending ses;
    const std::size_t len =
        zel::refl::stamp_prepare(buf, f, 1700000000LL * 1000000000, params, table, reply, ses);
    ASSERT_EQ(len, p + kStampProbeSize);
    zel::refl::reflect_stamp(buf, reply, zel::tf::ntp_ts{0xE0000002, 0});
    stamp_reflected r;
    ASSERT_EQ(parse_stamp_reply(std::span<const std::uint8_t>(buf).subspan(p, len - p), r), kReplyOk);
    EXPECT_EQ(r.base.sender_seq, 3u);
    EXPECT_EQ(r.base.sender_ttl, 250);
    EXPECT_EQ(r.reflector_seq, 0u);
    EXPECT_EQ(r.ssid, 7);
    EXPECT_EQ(r.error_estimate, 0x8587);
    EXPECT_TRUE(r.has_ts_info);
    EXPECT_EQ(r.sync_source, zel::tf::stamp::kSyncNtp);
    EXPECT_TRUE(r.has_cos);
    EXPECT_EQ(r.dscp_at_reflector, 10);
    EXPECT_EQ(r.ecn_at_reflector, 1);
    EXPECT_EQ(buf[ip + zel::tf::kIpTosOff], (46 << 2) | 1) << "the reply asked for EF";
    EXPECT_TRUE(r.has_counters);
    EXPECT_EQ(r.sender_tx, 4u);
    EXPECT_EQ(r.reflector_rx, 1u);
    EXPECT_EQ(r.reflector_tx, 1u);
    EXPECT_FALSE(r.has_follow_up) << "no earlier reply";
    EXPECT_FALSE(r.unrecognised);
    // A reflector that only copies the probe's bytes back answers none of the TLVs.
    stamp_reflected copied;
    ASSERT_EQ(parse_stamp_reply(probe, copied), kReplyOk);
    EXPECT_TRUE(copied.unrecognised);
    EXPECT_FALSE(copied.has_ts_info || copied.has_cos || copied.has_counters || copied.has_follow_up);
    EXPECT_EQ(parse_stamp_reply(std::span<const std::uint8_t>(buf).subspan(p, 43), r), kReplyTooShort);
}

// Replies made up for the tracker: sender and reflector numbers, counters, follow-ups.
struct fake {
    std::uint32_t sender_seq, reflector_seq;
    std::uint32_t s_tx, r_rx, r_tx;  // r_tx 0: no counters
    std::int64_t rtt_ns;
    std::int64_t t2_ns;
    int follow_seq = -1;  // the follow-up's number, -1 none
    std::int64_t follow_ns = 0;
    bool duplicate = false;
};

void feed(stamp_track& t, ping_session& s, const fake& x) {
    stamp_reflected r;
    r.base.sender_seq = x.sender_seq;
    r.base.receive_ts = zel::tf::ntp_from_ns(x.t2_ns);
    r.reflector_seq = x.reflector_seq;
    r.error_estimate = 0x8587;
    r.has_counters = x.r_tx != 0;
    r.sender_tx = x.s_tx;
    r.reflector_rx = x.r_rx;
    r.reflector_tx = x.r_tx;
    r.has_follow_up = x.follow_seq >= 0;
    r.follow_up_seq = static_cast<std::uint32_t>(x.follow_seq);
    r.follow_up_ts = zel::tf::ntp_from_ns(x.follow_ns);
    r.has_cos = true;
    r.dscp_at_reflector = 10;
    ping_reply rec;
    rec.seq = x.sender_seq;
    rec.rtt_ns = x.rtt_ns;
    rec.duplicate = x.duplicate;
    s.replies.push_back(rec);
    stamp_take(t, rec, r, (46 << 2) | 0);
}

constexpr std::int64_t T = 1700000000LL * 1000000000;

TEST(StampSession, CorrectedTwoWayDelay) {
    stamp_track t;
    ping_session s;
    // Reply 0: received by the reflector at T, rtt 100 us; its transmit time, T + 30 us, comes with reply 1.
    feed(t, s, {0, 0, 1, 1, 1, 100000, T});
    feed(t, s, {1, 1, 2, 2, 2, 90000, T + 1000000, 0, T + 30000});
    // Reply 2 names a follow-up time before its request came: impossible, no correction of reply 1.
    feed(t, s, {2, 2, 3, 3, 3, 80000, T + 2000000, 1, T + 999000});
    // Reply 3's follow-up names a reply that never came (number 9): nothing.
    feed(t, s, {3, 3, 4, 4, 4, 80000, T + 3000000, 9, T + 3000100});
    ASSERT_EQ(t.replies.size(), 4u);
    EXPECT_TRUE(t.replies[0].corrected);
    EXPECT_EQ(t.replies[0].tw_corrected_ns, 70000);
    EXPECT_FALSE(t.replies[1].corrected);
    EXPECT_FALSE(t.replies[2].corrected);
    const stamp_stats st = stamp_summarize(t);
    EXPECT_TRUE(st.have_corrected);
    EXPECT_EQ(st.corrected, 1u);
    EXPECT_DOUBLE_EQ(st.twc_min, 70000);
    EXPECT_DOUBLE_EQ(st.twc_max, 70000);
}

TEST(StampSession, LossPerDirection) {
    struct loss_case {
        const char* name;
        std::vector<fake> replies;
        stamp_stats::loss_from from;
        std::uint64_t forward, back;
    };
    const loss_case cases[] = {
        // Counters: probes 0..5 sent; 2 lost forward (the reflector counted 5 of 6), its reply 3 lost back.
        {"counters",
         {{0, 0, 1, 1, 1, 1, T}, {1, 1, 2, 2, 2, 1, T}, {3, 2, 4, 3, 3, 1, T}, {5, 4, 6, 5, 5, 1, T}},
         stamp_stats::loss_from::counters,
         1,
         1},
        // A duplicate counts once.
        {"duplicate",
         {{0, 0, 1, 1, 1, 1, T}, {0, 0, 1, 1, 1, 1, T, -1, 0, true}, {1, 1, 2, 2, 2, 1, T}},
         stamp_stats::loss_from::counters,
         0,
         0},
        // No counters, but the reflector numbers the session: probe 2 lost forward, reply 3 (of probe 4)
        // back.
        {"numbers",
         {{0, 0, 0, 0, 0, 1, T},
          {1, 1, 0, 0, 0, 1, T},
          {3, 2, 0, 0, 0, 1, T},
          {6, 5, 0, 0, 0, 1, T},
          {5, 4, 0, 0, 0, 1, T}},
         stamp_stats::loss_from::numbers,
         1,
         1},
        // Neither: a stateless reflector without counters tells nothing.
        {"neither", {{0, 0, 0, 0, 0, 1, T}, {2, 2, 0, 0, 0, 1, T}}, stamp_stats::loss_from::none, 0, 0},
    };
    for (const loss_case& c : cases) {
        stamp_track t;
        ping_session s;
        for (const fake& f : c.replies) feed(t, s, f);
        const stamp_stats st = stamp_summarize(t);
        EXPECT_EQ(st.loss_source, c.from) << c.name;
        EXPECT_EQ(st.lost_forward, c.forward) << c.name;
        EXPECT_EQ(st.lost_back, c.back) << c.name;
    }
}

TEST(StampSession, SummaryLines) {
    stamp_track t;
    ping_session s;
    t.dscp_sent = 46;
    t.own_synced = true;
    feed(t, s, {0, 0, 1, 1, 1, 100000, T});
    feed(t, s, {1, 1, 2, 2, 2, 90000, T + 1000000, 0, T + 30000});
    stamp_stats st = stamp_summarize(t);
    EXPECT_EQ(stamp_summary_text(st),
              "reflector clock: synchronised, error 1.006 us\n"
              "loss forward/back = 0/0 (the reflector's counters)\n"
              "class sent/at reflector/back = EF,not-ect/AF11,not-ect/EF,not-ect\n"
              "tw corrected min/avg/max = 0.070/0.070/0.070 ms\n");
    // An unsynchronised reflector clock, from its Error Estimate, with its source named.
    t.error_estimate = 0x1D80;
    t.have_sync_source = true;
    t.sync_source = zel::tf::stamp::kSyncFreeRunning;
    st = stamp_summarize(t);
    const std::string text = stamp_summary_text(st);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "reflector clock: not synchronised (free-running), error 16.000 s: one-way figures cannot be "
              "trusted\n");
    // No reply at all.
    EXPECT_EQ(stamp_summary_text(stamp_summarize(stamp_track{})),
              "reflector clock: - (no reply)\n"
              "loss forward/back = -/- (the reflector neither counts nor numbers the session)\n"
              "class sent/at reflector/back = CS0,not-ect/-,-/-,-\n"
              "tw corrected min/avg/max = -/-/- ms\n");
    EXPECT_EQ(error_text(750), "750 ns");
    EXPECT_EQ(error_text(2500000), "2.500 ms");
}

TEST(StampSession, JsonKeys) {
    stamp_track t;
    ping_session s;
    s.sent_ns.assign(2, 0);
    s.answered.assign(2, 0);
    s.received = 2;
    feed(t, s, {0, 0, 1, 1, 1, 100000, T});
    feed(t, s, {1, 1, 2, 2, 2, 90000, T + 1000000, 0, T + 30000});
    const nlohmann::json j =
        nlohmann::json::parse(json_report("far", 862, s, summarize(s), t, stamp_summarize(t)));
    EXPECT_EQ(j["stamp"]["reflector_clock"]["synchronised"], true);
    EXPECT_EQ(j["stamp"]["reflector_clock"]["error_ns"], 1006);
    EXPECT_TRUE(j["stamp"]["reflector_clock"]["sync_source"].is_null());
    EXPECT_EQ(j["stamp"]["loss"]["forward"], 0);
    EXPECT_EQ(j["stamp"]["loss"]["from"], "counters");
    EXPECT_EQ(j["stamp"]["class"]["at_reflector"]["dscp"], 10);
    EXPECT_EQ(j["stamp"]["class"]["back"]["dscp"], 46);
    EXPECT_DOUBLE_EQ(j["stamp"]["tw_corrected_ms"]["min"].get<double>(), 0.07);
    EXPECT_EQ(j["stamp"]["corrected"], 1);
    EXPECT_DOUBLE_EQ(j["replies"][0]["tw_corrected_ms"].get<double>(), 0.07);
    EXPECT_TRUE(j["replies"][1]["tw_corrected_ms"].is_null());
    EXPECT_EQ(j["replies"][1]["reflector_seq"], 1);
    // Without STAMP the object has no such keys.
    const nlohmann::json plain = nlohmann::json::parse(json_report("far", 862, s, summarize(s)));
    EXPECT_FALSE(plain.contains("stamp"));
    EXPECT_FALSE(plain["replies"][0].contains("reflector_seq"));
}

}  // namespace
}  // namespace zel::ping
