// Unit tests of the daemon chores: environment numbers, base names, signal handlers.
#include "common/daemon_chores.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char* fake_env(const char* name) {
    if (std::strcmp(name, "HEX") == 0) return "88fc";
    if (std::strcmp(name, "HEX0X") == 0) return "0x0800";
    if (std::strcmp(name, "DEC") == 0) return "20000 trailing";
    if (std::strcmp(name, "TEXT") == 0) return "abc";
    if (std::strcmp(name, "NEG") == 0) return "-5";
    return nullptr;
}

TEST(EnvLong, AsStrtolReadsItOrTheDefault) {
    const struct {
        const char* name;
        int base;
        long want;
    } cases[] = {{"HEX", 16, 0x88FC}, {"HEX0X", 16, 0x0800}, {"DEC", 10, 20000},
                 {"TEXT", 10, 0},     {"NEG", 10, -5},       {"UNSET", 10, 77}};
    for (const auto& c : cases) EXPECT_EQ(zel::env_long(fake_env, c.name, c.base, 77), c.want) << c.name;
}

TEST(EnvLong, OfTheProcessEnvironment) {
    ASSERT_EQ(setenv("ZEL_CHORES_TEST_NUMBER", "123", 1), 0);
    EXPECT_EQ(zel::env_long("ZEL_CHORES_TEST_NUMBER", 10, 5), 123);
    ASSERT_EQ(unsetenv("ZEL_CHORES_TEST_NUMBER"), 0);
    EXPECT_EQ(zel::env_long("ZEL_CHORES_TEST_NUMBER", 10, 5), 5);
}

TEST(BaseName, Table) {
    const struct {
        const char* path;
        const char* want;
    } cases[] = {{"/usr/sbin/zelrxd", "zelrxd"},   {"zelgend", "zelgend"}, {"./bin/zel-rx", "zel-rx"},
                 {"/run/sv/x/control", "control"}, {"dir/", ""},           {"", ""}};
    for (const auto& c : cases) EXPECT_STREQ(zel::base_name(c.path), c.want) << c.path;
}

volatile sig_atomic_t seen_signal = 0;
void note_signal(int sig, siginfo_t* info, void*) { seen_signal = info && info->si_signo == sig ? sig : -1; }

TEST(Signals, HandlerSetAndSignalIgnored) {
    ASSERT_EQ(zel::set_signal_handler(SIGUSR1, note_signal, "sigaction SIGUSR1"), 0);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &now), 0);
    EXPECT_TRUE(now.sa_flags & SA_SIGINFO);
    EXPECT_FALSE(now.sa_flags & SA_RESTART);
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_EQ(seen_signal, SIGUSR1);

    ASSERT_EQ(zel::ignore_signal(SIGUSR1, "sigaction SIGUSR1"), 0);
    seen_signal = 0;
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_EQ(seen_signal, 0);
    // A signal that cannot be caught is refused with the system error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(zel::set_signal_handler(SIGKILL, note_signal, "sigaction SIGKILL"), EINVAL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("sigaction SIGKILL"), std::string::npos);
}

}  // namespace
