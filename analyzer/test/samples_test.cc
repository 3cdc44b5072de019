// Delay samples: the receive time rule with the receive timestamp trailer, SENDER and REFLECTED payloads.
#include "analyzer/samples.h"

#include <gtest/gtest.h>

#include <vector>

#include "testframe/be.h"
#include "testframe/layout.h"
#include "testframe/ntp.h"

namespace {

constexpr std::int64_t kNow = 1700000000;  // local clock seconds of the tests
constexpr std::uint32_t kNowNtp = static_cast<std::uint32_t>(kNow + zel::tf::kNtpUnixOffset);
const zel::rx::local_clock kClock{true, kNow, 250000};
constexpr std::int64_t kLocalNs = kNow * 1000000000 + 250000 * 1000;

std::vector<std::uint8_t> sender(std::size_t len, std::uint32_t seq, zel::tf::ntp_ts t1) {
    std::vector<std::uint8_t> p(len, 0);
    zel::tf::put_be32(p, 0, seq);
    zel::tf::put_be32(p, 4, t1.sec);
    zel::tf::put_be32(p, 8, t1.frac);
    if (len >= 14) zel::tf::put_bytes(p, 12, zel::tf::kErrorEstimate);
    return p;
}

void trailer(std::vector<std::uint8_t>& p, std::uint32_t sec, std::uint32_t frac) {
    zel::tf::put_be32(p, p.size() - 8, sec);
    zel::tf::put_be32(p, p.size() - 4, frac);
}

void marker(std::vector<std::uint8_t>& p) {
    zel::tf::put_bytes(p, p.size() - 8, zel::tf::kNoTimestampMarker);
}

struct rxtime_case {
    const char* what;
    int kind;  // 0 marker, 1 zeros, 2 stamp at second offset
    std::int64_t sec_back;
    bool use_stamp;
};

// Today, and in the next NTP era (from 2036-02-07 06:28:16 UTC, where NTP seconds start again from 0): at
// its first second, whose second before is 0xFFFFFFFF of the era before, and a little later.
TEST(ReceiveTime, TrailerRule) {
    const rxtime_case cases[] = {
        {"marker", 0, 0, false},
        {"zeros", 1, 0, false},
        {"same second", 2, 0, true},
        {"one second behind", 2, 1, true},
        {"two seconds behind", 2, 2, false},
        {"one second ahead", 2, -1, false},
    };
    for (const std::int64_t now : {kNow, std::int64_t{2085978496}, std::int64_t{2085978596}}) {
        const zel::rx::local_clock clock{true, now, 250000};
        const auto now_ntp = static_cast<std::uint32_t>(now + zel::tf::kNtpUnixOffset);
        for (const rxtime_case& c : cases) {
            auto p = sender(64, 1, {0, 0});
            if (c.kind == 0) marker(p);
            const auto stamp = static_cast<std::uint32_t>(now_ntp - c.sec_back);
            if (c.kind == 2) trailer(p, stamp, 0x80000000u);
            const std::int64_t want = c.use_stamp
                                          ? static_cast<std::int64_t>(zel::tf::ntp_to_ns(stamp, 0x80000000u))
                                          : now * 1000000000 + 250000 * 1000;
            EXPECT_EQ(zel::rx::receive_time(p, zel::rx::kSenderTrailerMin, clock), want)
                << c.what << " at " << now;
        }
    }
}

TEST(ReceiveTime, ShortPayloadAndNoClock) {
    auto p = sender(40, 1, {0, 0});
    trailer(p, kNowNtp, 0);
    EXPECT_EQ(zel::rx::receive_time(p, zel::rx::kReflectedTrailerMin, kClock),
              kLocalNs);  // too short to carry one
    EXPECT_EQ(zel::rx::receive_time(p, zel::rx::kSenderTrailerMin, kClock),
              static_cast<std::int64_t>(kNow) * 1000000000);
    EXPECT_EQ(zel::rx::receive_time(p, zel::rx::kSenderTrailerMin, zel::rx::local_clock{false, 0, 0}), -1);
}

TEST(ReceiveTime, KernelTimestampKeepsItsNanoseconds) {
    // A kernel receive time of 1700000000.250000789 s: the trailer's marker leaves it as it is, and a trailer
    // of that second still wins over it.
    const zel::rx::local_clock kernel{true, kNow, 250000, 789};
    auto p = sender(64, 1, {0, 0});
    marker(p);
    EXPECT_EQ(zel::rx::receive_time(p, zel::rx::kSenderTrailerMin, kernel), kLocalNs + 789);
    trailer(p, kNowNtp, 0);
    EXPECT_EQ(zel::rx::receive_time(p, zel::rx::kSenderTrailerMin, kernel), kNow * 1000000000);
}

TEST(SenderPayload, MarkerUsesLocalClock) {
    const zel::tf::ntp_ts t1 = zel::tf::ntp_from_unix(kNow, 0);
    auto p = sender(64, 77, t1);
    marker(p);
    zel::rx::delay_sample s;
    ASSERT_EQ(zel::rx::parse_sender_payload(p, kClock, s), 0);
    EXPECT_EQ(s.seq, 77u);
    EXPECT_EQ(s.near_end, kLocalNs - static_cast<std::int64_t>(zel::tf::ntp_to_ns(t1.sec, t1.frac)));
    EXPECT_EQ(s.two_way, 0);
    EXPECT_EQ(s.far_end, 0);
    EXPECT_EQ(s.reflected, 0u);
    EXPECT_EQ(s.bytes, 64);
}

TEST(SenderPayload, EighteenBytesStampOverMarker) {
    // The shortest untagged frame: the send stamp overwrites the first two marker bytes, and what is left of
    // the marker does not read as a stamp of the local second.
    const zel::tf::ntp_ts t1 = zel::tf::ntp_from_unix(kNow, 1000);
    std::vector<std::uint8_t> p(18, 0);
    marker(p);
    zel::tf::put_be32(p, 0, 3);
    zel::tf::put_be32(p, 4, t1.sec);
    zel::tf::put_be32(p, 8, t1.frac);
    zel::rx::delay_sample s;
    ASSERT_EQ(zel::rx::parse_sender_payload(p, kClock, s), 0);
    EXPECT_EQ(s.near_end, kLocalNs - static_cast<std::int64_t>(zel::tf::ntp_to_ns(t1.sec, t1.frac)));
    EXPECT_EQ(s.bytes, 18);
}

TEST(SenderPayload, FourteenBytesTrailerOverlapsTimestamp) {
    // The last 8 bytes of a 14-byte payload are part of the timestamp and the error estimate; read as a
    // trailer they give seconds far from the local ones, so the local clock counts.
    const zel::tf::ntp_ts t1{kNowNtp, 0x12345678};
    auto p = sender(14, 5, t1);
    zel::rx::delay_sample s;
    ASSERT_EQ(zel::rx::parse_sender_payload(p, kClock, s), 0);
    EXPECT_EQ(s.near_end, kLocalNs - static_cast<std::int64_t>(zel::tf::ntp_to_ns(t1.sec, t1.frac)));
    EXPECT_EQ(s.bytes, 14);
}

TEST(SenderPayload, TooShortRefused) {
    auto p = sender(13, 5, {0, 0});
    zel::rx::delay_sample s;
    EXPECT_EQ(zel::rx::parse_sender_payload(p, kClock, s), -1);
}

std::vector<std::uint8_t> reflected(std::size_t len, std::uint32_t seq, zel::tf::ntp_ts t1,
                                    zel::tf::ntp_ts t2, zel::tf::ntp_ts t3) {
    std::vector<std::uint8_t> p(len, 0);
    zel::tf::put_be32(p, zel::tf::kRefSeqOff, seq);
    zel::tf::put_be32(p, zel::tf::kRefTsSecOff, t3.sec);
    zel::tf::put_be32(p, zel::tf::kRefTsFracOff, t3.frac);
    zel::tf::put_be32(p, zel::tf::kRefRxTsSecOff, t2.sec);
    zel::tf::put_be32(p, zel::tf::kRefRxTsFracOff, t2.frac);
    zel::tf::put_be32(p, zel::tf::kRefSndSeqOff, seq + 1000);
    zel::tf::put_be32(p, zel::tf::kRefSndTsSecOff, t1.sec);
    zel::tf::put_be32(p, zel::tf::kRefSndTsFracOff, t1.frac);
    return p;
}

TEST(ReflectedPayload, ClockOffsetCancelsInTwoWay) {
    // T1 = 0, T2 = 1000010000, T3 = 1000030000 ns; received at T4 = 50000 ns by the local clock.
    const zel::tf::ntp_ts t1{zel::tf::kNtpUnixOffset, 0};
    const zel::tf::ntp_ts t2{zel::tf::kNtpUnixOffset + 1, 42950};   // 10000 ns after truncation
    const zel::tf::ntp_ts t3{zel::tf::kNtpUnixOffset + 1, 128850};  // 30000 ns
    ASSERT_EQ(zel::tf::ntp_to_ns(t2.sec, t2.frac), 1000010000u);
    ASSERT_EQ(zel::tf::ntp_to_ns(t3.sec, t3.frac), 1000030000u);
    auto p = reflected(49, 9, t1, t2, t3);
    marker(p);
    zel::rx::delay_sample s;
    ASSERT_EQ(zel::rx::parse_reflected_payload(p, zel::rx::local_clock{true, 0, 50}, s), 0);
    EXPECT_EQ(s.seq, 9u);
    EXPECT_EQ(s.two_way, 30000);
    EXPECT_EQ(s.far_end, 1000010000);
    EXPECT_EQ(s.near_end, -999980000);
    EXPECT_EQ(s.reflected, 1u);
    EXPECT_EQ(s.bytes, 49);
}

TEST(ReflectedPayload, LengthBounds) {
    zel::rx::delay_sample s;
    auto p40 = reflected(40, 1, {0, 0}, {0, 0}, {0, 0});
    EXPECT_EQ(zel::rx::parse_reflected_payload(p40, kClock, s), -1);
    auto p41 = reflected(41, 1, {0, 0}, {0, 0}, {0, 0});
    EXPECT_EQ(zel::rx::parse_reflected_payload(p41, kClock, s), 0);
    EXPECT_EQ(s.bytes, 41);
}

TEST(ReflectedPayload, ReceiveStampInTrailerUsed) {
    const zel::tf::ntp_ts t{kNowNtp, 0};
    auto p = reflected(60, 1, t, t, t);
    trailer(p, kNowNtp, 0x40000000u);  // a quarter second into the current second
    zel::rx::delay_sample s;
    ASSERT_EQ(zel::rx::parse_reflected_payload(p, kClock, s), 0);
    const auto stamped = static_cast<std::int64_t>(zel::tf::ntp_to_ns(kNowNtp, 0x40000000u));
    const auto sent = static_cast<std::int64_t>(zel::tf::ntp_to_ns(kNowNtp, 0));
    EXPECT_NEAR(static_cast<double>(stamped - sent), 250000000.0, 512.0);
    EXPECT_EQ(s.near_end, stamped - sent);
    EXPECT_EQ(s.two_way, stamped - sent);
    EXPECT_EQ(s.far_end, 0);
}

}  // namespace
