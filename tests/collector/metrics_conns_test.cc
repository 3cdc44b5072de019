// Unit tests of the metrics endpoint's connection rules: deadlines by stage, and which connection gives way
// when every one is taken.
#include "collector/metrics_conns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zel::collect::conn_times;

TEST(MetricsConns, Deadlines) {
    const struct {
        const char* name;
        conn_times c;
        int64_t deadline;
    } cases[] = {
        {"no byte yet: the idle timeout from accepting", {1000, -1, false, false}, 11000},
        {"a request begun: its headers are due 5 s after its first byte", {1000, 8000, false, false}, 13000},
        {"a first byte at the accepting itself", {1000, 1000, false, false}, 6000},
        {"headers complete: none of the endpoint's own", {1000, 1500, true, false}, INT64_MAX},
        {"closing already: none", {1000, 1500, false, true}, INT64_MAX},
        {"closing before a byte: none", {1000, -1, false, true}, INT64_MAX},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(zel::collect::conn_deadline(t.c), t.deadline) << t.name;
        if (t.deadline == INT64_MAX) {
            EXPECT_FALSE(zel::collect::conn_expired(t.c, INT64_MAX - 1)) << t.name;
        } else {
            EXPECT_FALSE(zel::collect::conn_expired(t.c, t.deadline - 1)) << t.name;
            EXPECT_TRUE(zel::collect::conn_expired(t.c, t.deadline)) << t.name;
        }
    }
}

// A table of connections by their stage, oldest first: w waiting for a first byte, h sending its headers,
// a being answered (headers complete), c closing.
std::vector<conn_times> conns(const std::string& stages) {
    std::vector<conn_times> v;
    int64_t at = 0;
    for (const char s : stages) {
        conn_times c;
        c.accepted_ms = at += 10;
        c.first_byte_ms = s == 'w' ? -1 : at + 1;
        c.headers_done = s == 'a';
        c.closing = s == 'c';
        v.push_back(c);
    }
    return v;
}

TEST(MetricsConns, WhichGivesWay) {
    const struct {
        const char* name;
        std::string stages;
        long victim;  // index, or -1: there is room
    } cases[] = {
        {"none open", "", -1},
        {"fifteen open: room", std::string(15, 'h'), -1},
        {"sixteen sending headers: the oldest", std::string(16, 'h'), 0},
        {"the oldest unfinished, a waiting one too", "aaw" + std::string(13, 'h'), 2},
        {"answered ones are passed over", "aaaah" + std::string(11, 'a'), 4},
        {"every one answered: the oldest of all", std::string(16, 'a'), 0},
        {"closing ones do not count", "cc" + std::string(15, 'h'), -1},
        {"nor are they chosen", "cc" + std::string(16, 'h'), 2},
        {"closing ones are passed over when all are answered", "c" + std::string(16, 'a'), 1},
    };
    for (const auto& t : cases) {
        const std::vector<conn_times> v = conns(t.stages);
        const auto got = zel::collect::conn_make_room(
            v.begin(), v.end(), [](const conn_times& c) -> const conn_times& { return c; });
        const long index = got == v.end() ? -1 : static_cast<long>(got - v.begin());
        EXPECT_EQ(index, t.victim) << t.name;
    }
}

}  // namespace
