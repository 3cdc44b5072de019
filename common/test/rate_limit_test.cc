// Unit tests of the message rate limit: tables of occurrences and checks over time, and a long flood whose
// lines are counted.
#include "common/rate_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t ms = 1'000'000;

enum class op { note, due };

struct step {
    std::int64_t at_ms;
    op what;
    bool write;            // note: the message is written
    std::uint64_t report;  // the suppression count that is due (0: no line)
};

struct scenario {
    const char* name;
    std::vector<step> steps;
};

TEST(RateLimit, Table) {
    const scenario cases[] = {
        {"the first occurrence is written", {{0, op::note, true, 0}}},
        {"nothing is due before anything happened", {{5000, op::due, false, 0}}},
        {"a lone occurrence leaves nothing to report", {{0, op::note, true, 0}, {1000, op::due, false, 0}}},
        {"occurrences a period apart are all written",
         {{0, op::note, true, 0}, {1000, op::note, true, 0}, {2500, op::note, true, 0}}},
        {"within the period they are counted and reported when it ends",
         {{0, op::note, true, 0},
          {1, op::note, false, 0},
          {500, op::note, false, 0},
          {999, op::note, false, 0},
          {999, op::due, false, 0},
          {1000, op::due, false, 3},
          {1001, op::due, false, 0}}},
        {"a report opens a period: the next occurrence right after is counted",
         {{0, op::note, true, 0},
          {10, op::note, false, 0},
          {1000, op::due, false, 1},
          {1200, op::note, false, 0},
          {1999, op::due, false, 0},
          {2000, op::due, false, 1},
          {3000, op::due, false, 0},
          {3000, op::note, true, 0}}},
        {"an occurrence after the period reports the count instead of being written",
         {{0, op::note, true, 0},
          {10, op::note, false, 0},
          {20, op::note, false, 0},
          {1500, op::note, false, 2},
          {2500, op::due, false, 1}}},
        {"after a quiet period the message is written again as it is",
         {{0, op::note, true, 0},
          {10, op::note, false, 0},
          {1000, op::due, false, 1},
          {2000, op::due, false, 0},
          {2001, op::note, true, 0}}},
        {"a late check reports everything at once",
         {{0, op::note, true, 0},
          {100, op::note, false, 0},
          {200, op::note, false, 0},
          {9000, op::due, false, 2}}},
    };
    for (const auto& c : cases) {
        zel::rate_limit r;
        for (const auto& s : c.steps) {
            const std::int64_t now = s.at_ms * ms;
            if (s.what == op::note) {
                const zel::rate_verdict v = zel::rate_limit_note(r, now);
                EXPECT_EQ(v.write, s.write) << c.name << " at " << s.at_ms;
                EXPECT_EQ(v.summary, s.report) << c.name << " at " << s.at_ms;
            } else {
                EXPECT_EQ(zel::rate_limit_due(r, now), s.report) << c.name << " at " << s.at_ms;
            }
        }
    }
}

TEST(RateLimit, NextWakeOnlyWhileSomethingIsCounted) {
    zel::rate_limit r;
    constexpr std::int64_t none = INT64_MAX;
    EXPECT_EQ(zel::rate_limit_next(r), none);
    zel::rate_limit_note(r, 0);
    EXPECT_EQ(zel::rate_limit_next(r), none);
    zel::rate_limit_note(r, 300 * ms);
    EXPECT_EQ(zel::rate_limit_next(r), 1000 * ms);
    EXPECT_EQ(zel::rate_limit_due(r, 1000 * ms), 1u);
    EXPECT_EQ(zel::rate_limit_next(r), none);
}

TEST(RateLimit, RestAtTheEnd) {
    zel::rate_limit r;
    EXPECT_EQ(zel::rate_limit_rest(r), 0u);
    zel::rate_limit_note(r, 0);
    EXPECT_EQ(zel::rate_limit_rest(r), 0u);
    zel::rate_limit_note(r, 0);
    zel::rate_limit_note(r, 10 * ms);
    zel::rate_limit_note(r, 20 * ms);
    EXPECT_EQ(zel::rate_limit_rest(r), 2u);
    EXPECT_EQ(zel::rate_limit_due(r, 5000 * ms), 0u);
    EXPECT_TRUE(zel::rate_limit_note(r, 30 * ms).write);
}

TEST(RateLimit, PeriodOfItsOwn) {
    zel::rate_limit r;
    r.period_ns = 100 * ms;
    EXPECT_TRUE(zel::rate_limit_note(r, 0).write);
    EXPECT_FALSE(zel::rate_limit_note(r, 50 * ms).write);
    EXPECT_EQ(zel::rate_limit_due(r, 100 * ms), 1u);
}

// A flood of 1000 occurrences a second for 10 s, checked every 2 ms as a receive loop does: one line a
// second at most, the first one the message itself, and every occurrence accounted for.
TEST(RateLimit, FloodIsBoundedAndCounted) {
    zel::rate_limit r;
    std::vector<std::int64_t> lines;
    std::uint64_t written = 0, reported = 0;
    const std::int64_t end = 10'000 * ms;
    for (std::int64_t t = 0; t <= end + 3000 * ms; t += 1 * ms) {
        if (t < end) {
            const zel::rate_verdict v = zel::rate_limit_note(r, t);
            if (v.summary != 0) {
                reported += v.summary;
                lines.push_back(t);
            }
            if (v.write) {
                ++written;
                lines.push_back(t);
            }
        }
        if (t % (2 * ms) == 0) {
            const std::uint64_t n = zel::rate_limit_due(r, t);
            if (n != 0) {
                reported += n;
                lines.push_back(t);
            }
        }
    }
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(written + reported, 10'000u);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_LE(lines.size(), 11u);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i] - lines[i - 1], 1000 * ms) << i;
    EXPECT_EQ(zel::rate_limit_next(r), INT64_MAX);
}

}  // namespace
