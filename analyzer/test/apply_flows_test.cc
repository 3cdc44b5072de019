// Reload decisions: what keeps a flow's statistics, what resets them, what leaves a slot unused, and the
// messages and RECONF trace lines of a reload.
#include "analyzer/apply_flows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analyzer/flow_update.h"
#include "analyzer/tracker.h"
#include "tests/lib/test_kit.h"

namespace {

constexpr std::uint32_t kSlots = 8;
constexpr std::uint32_t kFirst = 1000, kSecond = 2000;

zel_rx_conf rec(int index, std::uint16_t id, int state = 1, int layer = 0, int period = 60,
                const char* name = "") {
    zel_rx_conf r{};
    r.index = index;
    r.flow_id = id;
    r.state = state;
    r.layer = layer;
    r.period = period;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    return r;
}

zel_rx_conf with_dscp(zel_rx_conf r, int dscp) {
    r.dscp = static_cast<std::uint16_t>(dscp);
    return r;
}

const char* fake_strerror(int code) { return code == 3 ? "bad value" : "other"; }

struct table {
    std::vector<zel::rx::rx_flow> slots = std::vector<zel::rx::rx_flow>(kSlots);
    std::string err;
    table() {
        for (auto& f : slots) zel::rx::flow_reset(f, 0);
    }
    void load(const std::vector<zel_rx_conf>& list, std::uint32_t now, int status = 0, bool verbose = true) {
        err = zel::test::written_by([&](std::FILE* f) {
            zel::rx::apply_flows(slots.data(), kSlots, status, list.data(), static_cast<int>(list.size()),
                                 now, verbose, "/conf/dir", f, fake_strerror);
        });
    }
};

struct change_case {
    const char* what;
    zel_rx_conf second;
    bool kept;
    bool reported;  // on after the reload
    bool traced_new;
};

TEST(Reload, DecisionTable) {
    const change_case cases[] = {
        {"unchanged", rec(2, 2), true, true, false},
        {"name only", rec(2, 2, 1, 0, 60, "renamed"), true, true, false},
        {"flow index", rec(3, 2), false, true, true},
        {"period", rec(2, 2, 1, 0, 30), false, true, true},
        {"layer", rec(2, 2, 1, 1), false, true, true},
        // The class the flow expects applies from the reload on; what the interval counted stays.
        {"expected class only", with_dscp(rec(2, 2), ZEL_RX_DSCP_SET | 46), true, true, false},
        // Reset only at the end of the reload, so this trace has no NEW yet.
        {"state off", rec(2, 2, 0), false, false, false},
    };
    for (const change_case& c : cases) {
        table t;
        t.load({rec(2, 2)}, kFirst);
        for (std::uint32_t s = 1; s <= 5; ++s) zel::rx::seq_update(t.slots[2].seq, s, 64);
        t.load({c.second}, kSecond);
        const zel::rx::rx_flow& f = t.slots[2];
        EXPECT_EQ(f.seq.frames, c.kept ? 5u : 0u) << c.what;
        EXPECT_EQ(zel::tf::is_on(f.conf.state), c.reported) << c.what;
        const std::uint32_t want_start = c.kept ? kFirst : (c.reported ? kSecond : 0);
        EXPECT_EQ(f.start_time, want_start) << c.what;
        if (!c.reported) {
            EXPECT_EQ(f.conf.period, 60) << c.what;
        }
        EXPECT_EQ(t.err.find(" NEW\n") != std::string::npos, c.traced_new) << c.what << ": " << t.err;
        if (c.reported) {
            EXPECT_EQ(f.conf.dscp, c.second.dscp) << c.what;
        }
    }
}

TEST(Reload, FlowGoneIsResetAsUnused) {
    table t;
    t.load({rec(1, 1), rec(4, 4)}, kFirst);
    zel::rx::seq_update(t.slots[4].seq, 9, 64);
    t.load({rec(1, 1)}, kSecond);
    EXPECT_EQ(t.slots[4].seq.frames, 0u);
    EXPECT_EQ(t.slots[4].start_time, 0u);
    EXPECT_EQ(t.slots[4].conf.state, 0);
    EXPECT_EQ(t.slots[1].start_time, kFirst);
}

TEST(Reload, ReadFailureKeepsStatisticsUntilNextSuccess) {
    table t;
    t.load({rec(1, 1)}, kFirst);
    zel::rx::seq_update(t.slots[1].seq, 9, 64);
    t.load({}, kSecond, -1);
    EXPECT_EQ(t.err, "Error when processing /conf/dir\n");
    EXPECT_EQ(t.slots[1].conf.state, 0);
    EXPECT_EQ(t.slots[1].seq.frames, 1u);
    t.load({rec(1, 1)}, kSecond + 5);
    EXPECT_EQ(t.slots[1].conf.state, 1);
    EXPECT_EQ(t.slots[1].seq.frames, 1u);
    EXPECT_EQ(t.slots[1].start_time, kFirst);
}

TEST(Reload, EmptyListResetsEverything) {
    table t;
    t.load({rec(1, 1)}, kFirst);
    t.load({}, kSecond);
    EXPECT_EQ(t.err, "");
    for (const auto& f : t.slots) {
        EXPECT_EQ(f.conf.state, 0);
        EXPECT_EQ(f.start_time, 0u);
    }
}

TEST(Reload, ErrorsAndTrace) {
    table t;
    zel_rx_conf bad = rec(5, 5, 1, 0, 60, "east");
    bad.error = 3;
    zel_rx_conf bad_unnamed = rec(6, 6);
    bad_unnamed.error = 4;
    t.load({rec(1, 1, 1, 1, 10, "a"), bad, bad_unnamed, rec(12, kSlots, 1, 0, 60, "big"), rec(13, kSlots + 1),
            rec(2, 2, 0, 0, 5)},
           kFirst);
    EXPECT_EQ(t.err,
              "ID 1 T UDP P 10 S on NEW\n"
              "Error in 0005-east.conf: bad value\n"
              "Error in 0006.conf: other\n"
              "Error in 0012-big: Big flow id 8\n"
              "Error in 0013: Big flow id 9\n"
              "ID 2 T L2 P 5 S off NEW\n");
    EXPECT_EQ(t.slots[5].conf.state, 0);
    EXPECT_EQ(t.slots[1].conf.state, 1);
    // An off flow is reset at every reload, so it shows NEW each time.
    t.load({rec(1, 1, 1, 1, 10, "a"), rec(2, 2, 0, 0, 5)}, kSecond);
    EXPECT_EQ(t.err, "ID 1 T UDP P 10 S on\nID 2 T L2 P 5 S off NEW\n");
}

TEST(Reload, QuietWithoutVerboseButErrorsStay) {
    table t;
    zel_rx_conf bad = rec(5, 5);
    bad.error = 3;
    t.load({rec(1, 1), bad}, kFirst, 0, false);
    EXPECT_EQ(t.err, "Error in 0005.conf: bad value\n");
}

TEST(Reload, NewFlowMatchingAResetSlotGetsItsOwnStart) {
    table t;
    // Index 0, ID 0, L2, period 60 are exactly what an unused slot holds.
    t.load({rec(0, 0)}, kFirst);
    EXPECT_EQ(t.slots[0].start_time, kFirst);
    EXPECT_EQ(t.err, "ID 0 T L2 P 60 S on NEW\n");
    t.load({rec(0, 0, 0)}, kSecond);
    t.load({rec(0, 0)}, kSecond + 10);
    EXPECT_EQ(t.slots[0].start_time, kSecond + 10);
}

TEST(Reload, SameIdTwiceLaterWins) {
    table t;
    t.load({rec(3, 3, 1, 0, 60, "x"), rec(4, 3, 1, 0, 60, "y")}, kFirst);
    EXPECT_EQ(t.slots[3].conf.index, 4);
    EXPECT_STREQ(t.slots[3].conf.name, "y");
    EXPECT_EQ(t.err, "ID 3 T L2 P 60 S on NEW\nID 3 T L2 P 60 S on NEW\n");
}

}  // namespace
