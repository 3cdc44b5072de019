// Unit tests of the environment settings: defaults, parsing as strtol does, widths, and refused values.
#include "generator/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/lib/test_kit.h"

namespace zel::gen {
namespace {

std::map<std::string, std::string> g_env;
const char* lookup(const char* name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(Settings, Defaults) {
    g_env.clear();
    gen_settings s;
    zel::test::mem_stream err;
    ASSERT_EQ(settings_read("gbe0", lookup, s, err.file()), 0);
    EXPECT_EQ(s.ethertype, 0x88FC);
    EXPECT_EQ(s.udp_port, 20000);
    EXPECT_EQ(s.status_ticks, 30000u);
    EXPECT_EQ(s.confdir, "/etc/zel/tx/gbe0");
    EXPECT_EQ(s.flows, 300u);
    EXPECT_EQ(s.piddir, "/run/zel");
}

TEST(Settings, ParsedAsStrtolTakesThem) {
    struct {
        const char* var;
        const char* value;
        std::uint64_t want;
    } cases[] = {
        {"ZEL_ETHERTYPE", "0x9000", 0x9000}, {"ZEL_ETHERTYPE", "9000", 0x9000},
        {"ZEL_ETHERTYPE", "zz", 0},          {"ZEL_UDPPORT", "70000", 4464},
        {"ZEL_UDPPORT", "20001abc", 20001},  {"ZEL_TXSTPER", "1", 1000},
        {"ZEL_TXSTPER", "7s", 7000},         {"ZEL_TXFLOWS", "0", 0},
        {"ZEL_TXFLOWS", "65535", 65535},
    };
    for (const auto& c : cases) {
        g_env = {{c.var, c.value}};
        gen_settings s;
        zel::test::mem_stream err;
        ASSERT_EQ(settings_read("gbe1", lookup, s, err.file()), 0) << c.var << "=" << c.value;
        std::uint64_t got = std::string(c.var) == "ZEL_ETHERTYPE" ? s.ethertype
                            : std::string(c.var) == "ZEL_UDPPORT" ? s.udp_port
                            : std::string(c.var) == "ZEL_TXSTPER" ? s.status_ticks
                                                                  : s.flows;
        EXPECT_EQ(got, c.want) << c.var << "=" << c.value;
    }
}

TEST(Settings, TextSettings) {
    g_env = {{"ZEL_TXCONFDIR", "/tmp/tx"}, {"ZEL_PIDDIR", "/tmp/pid"}};
    gen_settings s;
    zel::test::mem_stream err;
    ASSERT_EQ(settings_read("gbe0", lookup, s, err.file()), 0);
    EXPECT_EQ(s.confdir, "/tmp/tx");
    EXPECT_EQ(s.piddir, "/tmp/pid");
}

TEST(Settings, OutOfRangeRefusedWithAMessage) {
    struct {
        const char* var;
        const char* value;
        const char* message;
    } cases[] = {
        {"ZEL_TXSTPER", "0", "ERROR: ZEL_TXSTPER must be a number of seconds from 1 to"},
        {"ZEL_TXSTPER", "-5", "ERROR: ZEL_TXSTPER must be"},
        {"ZEL_TXSTPER", "abc", "(got \"abc\")"},
        {"ZEL_TXSTPER", "99999999999999999999", "ERROR: ZEL_TXSTPER must be"},
        {"ZEL_TXFLOWS", "65536",
         "ERROR: ZEL_TXFLOWS must be a number of flows from 0 to 65535 (got \"65536\")\n"},
        {"ZEL_TXFLOWS", "-1", "ERROR: ZEL_TXFLOWS must be"},
    };
    for (const auto& c : cases) {
        g_env = {{c.var, c.value}};
        gen_settings s;
        zel::test::mem_stream err;
        EXPECT_EQ(settings_read("gbe0", lookup, s, err.file()), 1) << c.var << "=" << c.value;
        EXPECT_NE(err.text().find(c.message), std::string::npos) << err.text();
    }
}

}  // namespace
}  // namespace zel::gen
