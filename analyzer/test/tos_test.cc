// Type-of-service counts of a flow: the frames whose DSCP differs from the expected one, those marked ECN CE,
// the last DSCP, their reset with the interval and restart, and their items in the flow line.
#include "analyzer/tos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/flow_update.h"
#include "analyzer/report.h"
#include "analyzer/series.h"
#include "analyzer/tracker.h"
#include "testframe/traffic_class.h"
#include "tests/lib/test_kit.h"

namespace {

using zel::test::written_by;

zel::rx::rx_flow udp_flow(std::uint16_t dscp) {
    zel::rx::rx_flow f;
    zel::rx::flow_reset(f, 1700000000 - 60);
    f.conf.index = 2;
    f.conf.flow_id = 2;
    f.conf.layer = zel::tf::layer_code(zel::tf::layer::udp);
    f.conf.state = zel::tf::state_code(zel::tf::flow_state::on);
    f.conf.period = 60;
    f.conf.dscp = dscp;
    return f;
}

constexpr std::uint16_t expects(int dscp) { return static_cast<std::uint16_t>(ZEL_RX_DSCP_SET | dscp); }

struct tos_case {
    const char* what;
    std::uint16_t expect;
    std::vector<std::uint8_t> tos;  // one frame each
    std::uint32_t diff, ce;
    int last;  // -1: none
};

TEST(TypeOfService, CountsPerInterval) {
    const std::uint8_t ef = zel::tf::tos_byte(46, 0), ef_ce = zel::tf::tos_byte(46, 3),
                       be = zel::tf::tos_byte(0, 0), af41 = zel::tf::tos_byte(34, 2),
                       be_ce = zel::tf::tos_byte(0, 3), ef_ect1 = zel::tf::tos_byte(46, 1);
    const tos_case cases[] = {
        {"no frames", expects(46), {}, 0, 0, -1},
        {"all as expected", expects(46), {ef, ef, ef_ect1}, 0, 0, 46},
        {"re-marked to best effort on the way", expects(46), {ef, be, be, ef}, 2, 0, 46},
        {"the last frame re-marked", expects(46), {ef, af41}, 1, 0, 34},
        {"congestion marks are no re-marking", expects(46), {ef_ce, ef, ef_ce}, 0, 2, 46},
        {"no expected class: nothing differs", 0, {ef, be, af41, be_ce}, 0, 1, 0},
        {"DSCP 0 expected: any other differs", expects(0), {be, ef, be_ce}, 1, 1, 0},
    };
    for (const tos_case& c : cases) {
        zel::rx::rx_flow f = udp_flow(c.expect);
        std::uint32_t seq = 1;
        for (const std::uint8_t tos : c.tos) {
            zel::rx::delay_sample s{};
            s.seq = seq++;
            s.bytes = 100;
            zel::rx::apply_delay_sample(f, s);
            zel::rx::tos_update(f, tos);
        }
        EXPECT_EQ(f.tos_diff, c.diff) << c.what;
        EXPECT_EQ(f.tos_ce, c.ce) << c.what;
        EXPECT_EQ(f.tos_seen != 0 ? int{f.tos_last} : -1, c.last) << c.what;
        zel::rx::interval_reset(f);
        EXPECT_EQ(f.tos_diff + f.tos_ce + f.tos_seen, 0u) << c.what << ": a new interval counts afresh";
    }
}

TEST(TypeOfService, ARestartDiscardsTheCountsWithTheInterval) {
    zel::rx::rx_flow f = udp_flow(expects(46));
    zel::rx::delay_sample s{};
    s.bytes = 100;
    s.seq = 5000;
    zel::rx::apply_delay_sample(f, s);
    zel::rx::tos_update(f, zel::tf::tos_byte(0, 3));
    s.seq = 0;  // the sender started its numbering again
    zel::rx::apply_delay_sample(f, s);
    zel::rx::tos_update(f, zel::tf::tos_byte(46, 0));
    EXPECT_EQ(f.seq.frames, 1u);
    EXPECT_EQ(f.tos_diff, 0u);
    EXPECT_EQ(f.tos_ce, 0u);
    EXPECT_EQ(f.tos_last, 46);
}

TEST(TypeOfService, ItemsFollowThePercentilesAndOnlyWhenAsked) {
    zel::rx::rx_flow f = udp_flow(expects(46));
    for (std::uint32_t seq = 1; seq <= 3; ++seq) {
        zel::rx::delay_sample s{};
        s.seq = seq;
        s.bytes = 100;
        zel::rx::apply_delay_sample(f, s);
        zel::rx::tos_update(f, seq == 2 ? zel::tf::tos_byte(10, 3) : zel::tf::tos_byte(46, 0));
    }
    zel::rx::compute_lost(f.seq);
    zel::rx::compute_averages(f);
    const auto line = [&](bool pctl, bool tos) {
        return written_by([&](std::FILE* o) { zel::rx::write_flow_line(o, f, 1700000000, pctl, tos); });
    };
    const std::string plain = line(false, false), pctl = line(true, false), tos = line(false, true),
                      both = line(true, true);
    EXPECT_EQ(plain.find("TOS"), std::string::npos);
    EXPECT_EQ(tos, plain.substr(0, plain.size() - 1) + " TOSDIFF 1 TOSLAST 46 CE 1\n");
    EXPECT_EQ(both, pctl.substr(0, pctl.size() - 1) + " TOSDIFF 1 TOSLAST 46 CE 1\n");

    // An interval without frames, and an L2 flow (no IP header), have no last DSCP.
    zel::rx::interval_reset(f);
    EXPECT_NE(line(false, true).find(" REO 0 TOSDIFF 0 TOSLAST NULL CE 0\n"), std::string::npos);
    zel::rx::rx_flow l2 = udp_flow(0);
    l2.conf.layer = zel::tf::layer_code(zel::tf::layer::l2);
    zel::rx::apply_l2_sample(l2, {64, 1, 0, 10});
    EXPECT_NE(written_by([&](std::FILE* o) {
                  zel::rx::write_flow_line(o, l2, 1700000000, false, true);
              }).find(" REO 0 TOSDIFF 0 TOSLAST NULL CE 0\n"),
              std::string::npos);
}

}  // namespace
