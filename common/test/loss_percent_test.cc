// Unit tests of the loss percentage text: a loss of a few frames never reads as none, a loss short of all
// frames never as all of them, and ordinary losses keep their three decimals.
#include "common/loss_percent.h"

#include <gtest/gtest.h>

namespace {

TEST(LossPercent, EnoughDigitsForWhatWasLost) {
    const struct {
        int64_t lost;
        int64_t expected;
        const char* want;
    } cases[] = {
        {0, 720000, "0.000"},
        {3, 720000, "0.0004"},
        {1, 100000000, "0.000001"},
        {4, 100000, "0.004"},
        {1, 3, "33.333"},
        {719999, 720000, "99.9999"},
        {720000, 720000, "100.000"},
        {1, 100000000000000000, "0.000000000000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zel::loss_percent_text(c.lost, c.expected), c.want) << c.lost << " of " << c.expected;
}

TEST(LossPercent, NothingExpectedHasNoPercentage) {
    EXPECT_EQ(zel::loss_percent_text(0, 0), "");
    EXPECT_EQ(zel::loss_percent_text(5, 4), "");
    EXPECT_EQ(zel::loss_percent_text(-1, 4), "");
    EXPECT_EQ(zel::expected_frames(10, 2, 3), 11);
}

}  // namespace
