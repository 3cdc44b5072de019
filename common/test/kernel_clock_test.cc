// Unit tests of the kernel clock's state: adjtimex is handed in, so each state is a fake answer and the
// host's clock is never asked to change.
#include "common/kernel_clock.h"

#include <gtest/gtest.h>

namespace {

struct fake_answer {
    int result;
    int status;
    long esterror_us;
};
fake_answer g_answer;
int g_modes_seen = -1;

int fake_adjtimex(timex* tx) {
    g_modes_seen = static_cast<int>(tx->modes);
    tx->status = g_answer.status;
    tx->esterror = g_answer.esterror_us;
    return g_answer.result;
}

struct state_case {
    const char* name;
    fake_answer answer;
    bool synced;
    std::int64_t error_ns;
    std::uint16_t field;
};

TEST(KernelClock, StatesToErrorEstimates) {
    const state_case cases[] = {
        {"synchronised, 1 us", {TIME_OK, STA_PLL, 1}, true, 1000, 0x8587},
        {"synchronised, 500 us", {TIME_OK, 0, 500}, true, 500000, 0x8E84},
        {"free-running", {TIME_ERROR, STA_UNSYNC, 16000000}, false, 16000000000, 0x1D80},
        {"unsync bit alone", {TIME_OK, STA_UNSYNC, 1}, false, 1000, 0x0587},
        {"clock error", {TIME_ERROR, 0, 1}, false, 1000, 0x0587},
        {"call failed", {-1, 0, 0}, false, 16000000000, 0x1D80},
    };
    for (const state_case& c : cases) {
        g_answer = c.answer;
        g_modes_seen = -1;
        const zel::tf::clock_state s = zel::kernel_clock_state(fake_adjtimex);
        EXPECT_EQ(g_modes_seen, 0) << c.name << ": a query only, never a change";
        EXPECT_EQ(s.synced, c.synced) << c.name;
        EXPECT_EQ(s.est_error_ns, c.error_ns) << c.name;
        EXPECT_EQ(zel::tf::error_estimate_of(s), c.field) << c.name;
    }
}

}  // namespace
