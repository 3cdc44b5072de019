// The verdict rules per kind of step, the steps of a service, and availability in one-second windows.
#include "sat/verdict.h"

#include <gtest/gtest.h>

#include "sat/y1564_plan.h"

namespace zel::sat {
namespace {

service_config voice() {
    service_config s;
    s.name = "voice";
    s.cir_bps = 40'000'000;
    s.eir_bps = 10'000'000;
    s.frames = {{512}, {}};
    s.flr = 0.001;
    s.ftd_ns = 10'000'000;
    s.fdv_ns = 2'000'000;
    s.avail = 0.999;
    return s;
}

// A step of one second that sent at offered_bps and got received_bps back, with these delays.
stream_measure measured(double offered_bps, double received_bps, double avg_ms, double fdv_ms) {
    stream_measure m;
    m.seconds = 1;
    m.sent = static_cast<std::uint64_t>(offered_bps / (8 * 512));
    m.received = static_cast<std::uint64_t>(received_bps / (8 * 512));
    m.sent_bytes = m.sent * 512;
    m.received_bytes = m.received * 512;
    m.offered_bps = static_cast<double>(m.sent_bytes) * 8;
    m.received_bps = static_cast<double>(m.received_bytes) * 8;
    m.delay.count = m.received;
    m.delay.avg_ns = avg_ms * 1e6;
    m.delay.min_ns = 100'000;
    m.delay.fdv_ns = static_cast<std::int64_t>(fdv_ms * 1e6);
    return m;
}

TEST(SatVerdict, RulesPerStepKind) {
    struct row {
        step_kind kind;
        double offered_mbps, received_mbps, avg_ms, fdv_ms, avail;
        bool pass;
        const char* why;
    };
    const row rows[] = {
        {step_kind::cir, 40, 40, 1, 1, -1, true, "CIR step within every criterion"},
        {step_kind::cir, 40, 39.98, 1, 1, -1, true, "loss of 0.05 % within 0.1 %"},
        {step_kind::cir, 40, 39.8, 1, 1, -1, false, "loss of 0.5 % above 0.1 %"},
        {step_kind::cir, 40, 40, 11, 1, -1, false, "average delay above the FTD"},
        {step_kind::cir, 40, 40, 1, 2.5, -1, false, "delay variation above the FDV"},
        {step_kind::cir, 0, 0, 0, 0, -1, false, "nothing sent"},
        {step_kind::eir, 50, 50, 30, 9, -1, true, "EIR step: delays are not judged"},
        {step_kind::eir, 50, 41, 1, 1, -1, true, "EIR step: loss above CIR allowed"},
        {step_kind::eir, 50, 38, 1, 1, -1, false, "EIR step: less than CIR received"},
        {step_kind::policing, 60, 50.5, 30, 9, -1, true, "policing: the excess dropped"},
        {step_kind::policing, 60, 51.2, 1, 1, -1, false, "policing: above CIR+EIR by more than 2 %"},
        {step_kind::policing, 60, 60, 1, 1, -1, false, "policing: nothing dropped"},
        {step_kind::policing, 60, 39, 1, 1, -1, false, "policing: below CIR"},
        {step_kind::performance, 40, 40, 1, 1, 1.0, true, "performance within every criterion"},
        {step_kind::performance, 40, 40, 1, 1, 0.99, false, "performance: availability below 99.9 %"},
        {step_kind::performance, 40, 39, 1, 1, 1.0, false, "performance: loss above FLR"},
    };
    const service_config s = voice();
    for (const row& r : rows) {
        const step_plan p{r.kind, "x", r.offered_mbps * 1e6};
        EXPECT_EQ(step_pass(p, s, measured(r.offered_mbps * 1e6, r.received_mbps * 1e6, r.avg_ms, r.fdv_ms),
                            0.02, r.avail),
                  r.pass)
            << r.why;
    }
}

TEST(SatVerdict, CriteriaNotSetAreNotJudged) {
    service_config s = voice();
    s.flr = s.avail = -1;
    s.ftd_ns = s.fdv_ns = -1;
    EXPECT_TRUE(step_pass({step_kind::cir, "x", 40e6}, s, measured(40e6, 20e6, 50, 50), 0.02, -1));
}

TEST(SatVerdict, Layer1RatesCountTheGapAndPreamble) {
    service_config s = voice();
    s.layer1 = true;
    const stream_measure m = measured(40e6, 40e6, 1, 1);
    EXPECT_NEAR(received_rate(s, m), m.received_bps * (512 + 20) / 512.0, 1);
}

TEST(SatVerdict, StepsOfAService) {
    y1564_config t;
    service_config s = voice();
    std::vector<std::string> names;
    std::vector<double> rates;
    for (const step_plan& p : config_steps(s, t)) {
        names.push_back(p.name);
        rates.push_back(p.rate_bps / 1e6);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"CIR 25%", "CIR 50%", "CIR 75%", "CIR 100%", "CIR+EIR", "policing"}));
    EXPECT_EQ(rates, (std::vector<double>{10, 20, 30, 40, 50, 60}));
    s.eir_bps = 0;
    t.steps = {50, 100};
    names.clear();
    for (const step_plan& p : config_steps(s, t)) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CIR 50%", "CIR 100%", "policing"}));
    EXPECT_EQ(performance_step(s).rate_bps, 40e6);
    EXPECT_EQ(performance_step(s).name, "performance");
}

TEST(SatVerdict, AvailabilityInOneSecondWindows) {
    // 'x' a severely errored second (more than half lost), '.' a good one.
    struct row {
        const char* seconds;
        double avail;
    };
    const row rows[] = {
        {"..........", 1.0},
        {"xxxxxxxxx.", 1.0},  // nine in a row do not begin unavailability
        {"xxxxxxxxxx", 0.0},  // ten do, the ten included
        {"..........xxxxxxxxxx..........", 20.0 / 30},
        {"xxxxxxxxxx.x........", 0.0},  // a good second, a bad one, then eight good: still down
        {"xxxxxxxxxx..........", 0.5},  // ten good seconds end it, the ten available again
        {"", 1.0},
    };
    for (const row& r : rows) {
        std::vector<second_window> w;
        for (const char* c = r.seconds; *c; ++c)
            w.push_back(*c == 'x' ? second_window{100, 40} : second_window{100, 100});
        EXPECT_DOUBLE_EQ(availability(w), r.avail) << r.seconds;
    }
}

}  // namespace
}  // namespace zel::sat
