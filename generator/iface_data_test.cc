// Unit tests of the interface change decision: which differences restart every flow.
#include "generator/iface_data.h"

#include <gtest/gtest.h>

namespace zel::gen {
namespace {

iface_data make(std::uint8_t last_mac, std::uint32_t ip) { return {{0x02, 0, 0, 0, 0, last_mac}, ip}; }

TEST(IfaceData, Changes) {
    struct {
        const char* what;
        iface_data stored, fresh;
        bool mac_ok, changed;
        iface_data after;
    } cases[] = {
        {"same", make(1, 10), make(1, 10), true, false, make(1, 10)},
        {"new IPv4", make(1, 10), make(1, 11), true, true, make(1, 11)},
        {"IPv4 lost", make(1, 10), make(1, 0), true, true, make(1, 0)},
        {"IPv4 back", make(1, 0), make(1, 10), true, true, make(1, 10)},
        {"new MAC", make(1, 10), make(2, 10), true, true, make(2, 10)},
        {"MAC unreadable", make(1, 10), make(0, 10), false, false, make(1, 10)},
        {"MAC unreadable, IPv4 lost", make(1, 10), make(0, 0), false, true, make(1, 0)},
    };
    for (auto& c : cases) {
        EXPECT_EQ(iface_data_update(c.stored, c.fresh, c.mac_ok), c.changed) << c.what;
        EXPECT_EQ(c.stored.ip, c.after.ip) << c.what;
        EXPECT_EQ(c.stored.mac[5], c.after.mac[5]) << c.what;
    }
}

TEST(IfaceData, UnknownInterfaceReadsAsNoAddresses) {
    iface_data d = make(9, 9);
    EXPECT_FALSE(iface_data_read(-1, "zelnosuch9", d));
    EXPECT_EQ(d.ip, 0u);
}

}  // namespace
}  // namespace zel::gen
