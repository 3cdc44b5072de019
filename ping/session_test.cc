// Unit tests of sequence tracking: each reply's kind, the loss, duplicate and reordered counts for arrival
// orders, the round trip and two-way delay of a reply, and replies that answer no probe of the session.
#include "ping/session.h"

#include <gtest/gtest.h>

#include <vector>

namespace zel::ping {
namespace {

constexpr std::int64_t kStart = 1700000000LL * 1000000000 + 123456789;  // wall clock, ns
constexpr std::int64_t kStep = 10000000;                                // 10 ms between probes

// A reply as a reflector writes it for probe seq of a session, T2 and T3 from the given wall-clock times.
reflected reply_for(const ping_session& s, std::uint32_t seq, std::int64_t t2_ns, std::int64_t t3_ns) {
    reflected r;
    r.sender_seq = seq;
    r.sender_ts = ntp_of_ns(s.sent_ns.at(seq));
    r.receive_ts = ntp_of_ns(t2_ns);
    r.send_ts = ntp_of_ns(t3_ns);
    r.sender_ttl = 255;
    return r;
}

ping_session sent(int n) {
    ping_session s;
    for (int i = 0; i < n; ++i) EXPECT_EQ(session_send(s, kStart + i * kStep), i);
    return s;
}

TEST(Session, ArrivalOrders) {
    using k = reply_kind;
    struct {
        const char* name;
        int sent;
        std::vector<std::uint32_t> arrivals;
        std::vector<reply_kind> kinds;
        std::uint64_t received, duplicates, reordered;
    } cases[] = {
        {"all in order", 4, {0, 1, 2, 3}, {k::in_order, k::in_order, k::in_order, k::in_order}, 4, 0, 0},
        {"two lost", 5, {0, 2, 4}, {k::in_order, k::in_order, k::in_order}, 3, 0, 0},
        {"one swapped pair", 4, {0, 2, 1, 3}, {k::in_order, k::in_order, k::reordered, k::in_order}, 4, 0, 1},
        {"one late by three",
         5,
         {1, 2, 3, 0, 4},
         {k::in_order, k::in_order, k::in_order, k::reordered, k::in_order},
         5,
         0,
         1},
        {"answered twice at once",
         3,
         {0, 1, 1, 2},
         {k::in_order, k::in_order, k::duplicate, k::in_order},
         3,
         1,
         0},
        // A late duplicate is a duplicate only, not also reordered.
        {"duplicate late", 3, {0, 1, 2, 0}, {k::in_order, k::in_order, k::in_order, k::duplicate}, 3, 1, 0},
        {"first lost, rest reversed", 4, {3, 2, 1}, {k::in_order, k::reordered, k::reordered}, 3, 0, 2},
        {"nothing back", 3, {}, {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ping_session s = sent(c.sent);
        ASSERT_EQ(c.arrivals.size(), c.kinds.size()) << c.name;
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            const std::uint32_t seq = c.arrivals[i];
            const std::int64_t t1 = s.sent_ns[seq];
            ping_reply out;
            EXPECT_EQ(session_reply(s, reply_for(s, seq, t1 + 1000, t1 + 3000), t1 + 50000 + i, out),
                      c.kinds[i])
                << c.name << ", arrival " << i;
            EXPECT_EQ(out.seq, seq);
            EXPECT_EQ(out.duplicate, c.kinds[i] == k::duplicate);
        }
        EXPECT_EQ(s.received, c.received) << c.name;
        EXPECT_EQ(s.duplicates, c.duplicates) << c.name;
        EXPECT_EQ(s.reordered, c.reordered) << c.name;
        EXPECT_EQ(s.replies.size(), c.arrivals.size()) << c.name;
        EXPECT_EQ(session_complete(s), c.received == static_cast<std::uint64_t>(c.sent)) << c.name;
    }
}

TEST(Session, RoundTripAndTwoWay) {
    ping_session s = sent(2);
    const std::int64_t t1 = s.sent_ns[1];
    // Received by the reflector 20 us after T1, sent back 7 us later, back at the sender 45.5 us after T1.
    ping_reply out;
    ASSERT_EQ(session_reply(s, reply_for(s, 1, t1 + 20000, t1 + 27000), t1 + 45500, out),
              reply_kind::in_order);
    EXPECT_EQ(out.rtt_ns, 45500);
    // T3 - T2 comes from microsecond wall-clock stamps: exact to the rounding of their fractions.
    EXPECT_NEAR(static_cast<double>(out.tw_ns), 45500.0 - 7000.0, 1.0);
    EXPECT_EQ(out.ttl, 255);
    EXPECT_EQ(s.replies.at(0).rtt_ns, 45500);
}

TEST(Session, ImpossibleReflectorTimes) {
    // Reflector times as offsets from T1 in ns (its clock may be set apart from ours: only T3 - T2 counts),
    // and the reply's arrival after T1.
    struct {
        const char* name;
        std::int64_t t2, t3, t4;
        bool bad;
    } cases[] = {
        {"sound", 20000, 27000, 45500, false},
        {"no time spent at the reflector", 20000, 20000, 45500, false},
        {"reflector clock 5 s behind", -5000000000, -4999993000, 45500, false},
        {"reflector clock 5 s ahead", 5000020000, 5000027000, 45500, false},
        {"held for nearly the whole round trip", 1000, 46000, 45500, false},
        {"T3 before T2", 27000, 20000, 45500, true},
        {"T3 a second before T2", 1000020000, 20000, 45500, true},
        {"held longer than the round trip", 1000, 48000, 45500, true},
        {"held a second in a 45 us round trip", 1000, 1000001000, 45500, true},
    };
    ping_session s = sent(1);
    const std::int64_t t1 = s.sent_ns[0];
    std::uint64_t bad = 0;
    for (const auto& c : cases) {
        ping_reply out;
        // Every case answers probe 0: after the first they are duplicates, which are judged all the same.
        session_reply(s, reply_for(s, 0, t1 + c.t2, t1 + c.t3), t1 + c.t4, out);
        EXPECT_EQ(out.bad_times, c.bad) << c.name;
        EXPECT_EQ(out.rtt_ns, c.t4) << c.name << ": the round trip stands";
        if (c.bad) ++bad;
        EXPECT_EQ(s.bad_times, bad) << c.name;
    }
    EXPECT_EQ(s.replies.size(), std::size(cases));
}

TEST(Session, RepliesThatAnswerNoProbe) {
    ping_session s = sent(3);
    ping_reply out;
    // A sequence number never sent.
    reflected r = reply_for(s, 2, s.sent_ns[2], s.sent_ns[2]);
    r.sender_seq = 3;
    EXPECT_EQ(session_reply(s, r, s.sent_ns[2] + 1000, out), reply_kind::unknown_seq);
    // The right sequence number with another send time: another sender's probe, or another run's.
    r = reply_for(s, 1, s.sent_ns[1], s.sent_ns[1]);
    r.sender_ts.frac ^= 0x10000;
    EXPECT_EQ(session_reply(s, r, s.sent_ns[1] + 1000, out), reply_kind::foreign);
    EXPECT_EQ(s.received, 0u);
    EXPECT_TRUE(s.replies.empty());
    EXPECT_FALSE(session_complete(s));
}

TEST(Session, KernelTransmitTime) {
    ping_session s = sent(3);
    const std::int64_t t0 = s.sent_ns[0], t1 = s.sent_ns[1];
    // Taken when it lies between the probe's send time and the next probe's.
    EXPECT_TRUE(session_tx_time(s, 0, t0 + 12000));
    EXPECT_FALSE(session_tx_time(s, 1, t1 - 1));                 // before the probe was sent
    EXPECT_FALSE(session_tx_time(s, 1, s.sent_ns[2]));           // as late as the next probe: not this one's
    EXPECT_FALSE(session_tx_time(s, 3, t1));                     // no such probe
    EXPECT_TRUE(session_tx_time(s, 2, s.sent_ns[2] + 5000000));  // the last: no upper bound
    ping_reply out;
    // The round trip runs from the transmit time; the probe is still recognised by the time it carries.
    ASSERT_EQ(session_reply(s, reply_for(s, 0, t0 + 20000, t0 + 27000), t0 + 45500, out),
              reply_kind::in_order);
    EXPECT_EQ(out.rtt_ns, 45500 - 12000);
    EXPECT_NEAR(static_cast<double>(out.tw_ns), 45500.0 - 12000.0 - 7000.0, 1.0);
    // Probe 1 keeps its own send time: no transmit time came.
    ASSERT_EQ(session_reply(s, reply_for(s, 1, t1 + 20000, t1 + 20000), t1 + 40000, out),
              reply_kind::in_order);
    EXPECT_EQ(out.rtt_ns, 40000);
    // A transmit time after the reply would change a round trip already printed: refused.
    EXPECT_FALSE(session_tx_time(s, 1, t1 + 1000));
}

TEST(Session, SendTimeAsTheProbeCarriesIt) {
    // The microsecond of the wall clock, plus one as every sender of the suite writes it.
    const zel::tf::ntp_ts t = ntp_of_ns(1700000000LL * 1000000000 + 999999999);
    EXPECT_EQ(t.sec, 3908988800u);
    EXPECT_EQ(t.frac, 0xFFFFFFFFu);
    const zel::tf::ntp_ts u = ntp_of_ns(1700000000LL * 1000000000 + 1999);
    EXPECT_EQ(u.frac, zel::tf::ntp_from_unix(1700000000, 1).frac);
}

}  // namespace
}  // namespace zel::ping
