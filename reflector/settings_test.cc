// Unit tests of the reflector's settings from TWAMP_UDPPORT and TWAMP_RXIFACE.
#include "reflector/settings.h"

#include <gtest/gtest.h>

namespace zel::refl {
namespace {

TEST(Settings, Defaults) {
    const reflector_settings s = settings_from(nullptr, nullptr);
    EXPECT_EQ(s.port, 20000);
    EXPECT_EQ(s.iface, "eth0");
}

TEST(Settings, PortAsStrtolReadsItKeptTo16Bits) {
    struct row {
        const char* text;
        std::uint16_t port;
    };
    constexpr row rows[] = {{"20001", 20001}, {"862", 862},  {"65535", 65535}, {"65536", 0},
                            {"70000", 4464},  {"-1", 65535}, {"12x", 12},      {"abc", 0}};
    for (const row& r : rows) EXPECT_EQ(settings_from(r.text, nullptr).port, r.port) << r.text;
}

TEST(Settings, Interface) { EXPECT_EQ(settings_from(nullptr, "gbe1").iface, "gbe1"); }

}  // namespace
}  // namespace zel::refl
