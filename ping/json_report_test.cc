// Unit tests of the --json object: every key with numbers as numbers, the replies in arrival order, and
// null times when nothing came back.
#include "ping/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zel::ping {
namespace {

TEST(JsonReport, WithReplies) {
    ping_session s;
    s.sent_ns.assign(3, 0);
    s.answered.assign(3, 0);
    s.replies = {
        {2, 300000, 250000, 255, false}, {0, 100000, 50000, 64, false}, {0, 200000, 150000, 64, true}};
    s.received = 2;
    s.duplicates = 1;
    s.reordered = 1;
    const std::string text = json_report("far \"one\"", 862, s, summarize(s));
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["host"], "far \"one\"");
    EXPECT_EQ(j["port"], 862);
    EXPECT_EQ(j["sent"], 3);
    EXPECT_EQ(j["received"], 2);
    EXPECT_EQ(j["lost"], 1);
    EXPECT_EQ(j["duplicates"], 1);
    EXPECT_EQ(j["reordered"], 1);
    EXPECT_DOUBLE_EQ(j["rtt_ms"]["min"].get<double>(), 0.1);
    EXPECT_DOUBLE_EQ(j["rtt_ms"]["avg"].get<double>(), 0.2);
    EXPECT_DOUBLE_EQ(j["rtt_ms"]["max"].get<double>(), 0.3);
    EXPECT_TRUE(j["rtt_ms"]["mdev"].is_number());
    EXPECT_DOUBLE_EQ(j["rtt_ms"]["p50"].get<double>(), 0.2);
    EXPECT_DOUBLE_EQ(j["rtt_ms"]["p95"].get<double>(), 0.3);
    EXPECT_DOUBLE_EQ(j["rtt_ms"]["p99"].get<double>(), 0.3);
    EXPECT_DOUBLE_EQ(j["tw_ms"]["min"].get<double>(), 0.05);
    EXPECT_DOUBLE_EQ(j["tw_ms"]["avg"].get<double>(), 0.15);
    EXPECT_DOUBLE_EQ(j["tw_ms"]["max"].get<double>(), 0.25);
    ASSERT_EQ(j["replies"].size(), 3u);
    EXPECT_EQ(j["replies"][0]["seq"], 2);
    EXPECT_DOUBLE_EQ(j["replies"][0]["rtt_ms"].get<double>(), 0.3);
    EXPECT_DOUBLE_EQ(j["replies"][0]["tw_ms"].get<double>(), 0.25);
    EXPECT_EQ(j["replies"][0]["ttl"], 255);
    EXPECT_EQ(j["replies"][2]["seq"], 0);
    EXPECT_EQ(j["replies"][2]["ttl"], 64);
    EXPECT_EQ(j.size(), 10u);
    EXPECT_EQ(j["replies"][1].size(), 4u);
}

TEST(JsonReport, ImpossibleReflectorTimes) {
    ping_session s;
    s.sent_ns.assign(2, 0);
    s.answered.assign(2, 1);
    s.replies = {{0, 100000, 50000, 64, false, false}, {1, 200000, -900000, 64, false, true}};
    s.received = 2;
    s.bad_times = 1;
    const std::string text = json_report("far", 862, s, summarize(s));
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["bad_reflector_times"], 1);
    EXPECT_LT(text.find("\"reordered\""), text.find("\"bad_reflector_times\""));
    EXPECT_LT(text.find("\"bad_reflector_times\""), text.find("\"rtt_ms\""));
    EXPECT_EQ(j.size(), 11u);
    // The reply's own two-way delay is null and left out of the figures; its round trip counts.
    EXPECT_EQ(j["replies"][1]["bad_reflector_times"], true);
    EXPECT_TRUE(j["replies"][1]["tw_ms"].is_null());
    EXPECT_DOUBLE_EQ(j["replies"][1]["rtt_ms"].get<double>(), 0.2);
    EXPECT_EQ(j["replies"][1].size(), 5u);
    EXPECT_EQ(j["replies"][0].size(), 4u);
    EXPECT_DOUBLE_EQ(j["tw_ms"]["min"].get<double>(), 0.05);
    EXPECT_DOUBLE_EQ(j["tw_ms"]["max"].get<double>(), 0.05);
    EXPECT_DOUBLE_EQ(j["rtt_ms"]["max"].get<double>(), 0.2);

    // Only impossible ones: no two-way figure at all.
    s.replies[0].bad_times = true;
    s.bad_times = 2;
    const nlohmann::json k = nlohmann::json::parse(json_report("far", 862, s, summarize(s)));
    for (const char* f : {"min", "avg", "max"}) EXPECT_TRUE(k["tw_ms"][f].is_null()) << f;
    EXPECT_DOUBLE_EQ(k["rtt_ms"]["min"].get<double>(), 0.1);
}

TEST(JsonReport, NoReply) {
    ping_session s;
    s.sent_ns.assign(4, 0);
    s.answered.assign(4, 0);
    const nlohmann::json j = nlohmann::json::parse(json_report("198.18.0.2", 20000, s, summarize(s)));
    EXPECT_EQ(j["sent"], 4);
    EXPECT_EQ(j["received"], 0);
    EXPECT_EQ(j["lost"], 4);
    for (const char* k : {"min", "avg", "max", "mdev", "p50", "p95", "p99"})
        EXPECT_TRUE(j["rtt_ms"][k].is_null()) << k;
    for (const char* k : {"min", "avg", "max"}) EXPECT_TRUE(j["tw_ms"][k].is_null()) << k;
    EXPECT_TRUE(j["replies"].is_array());
    EXPECT_TRUE(j["replies"].empty());
}

TEST(JsonReport, HostNotUtf8) {
    ping_session s;
    const nlohmann::json j = nlohmann::json::parse(json_report("a\xff", 20000, s, summarize(s)));
    EXPECT_EQ(j["host"], "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zel::ping
