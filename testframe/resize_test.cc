// A template resized in place equals the one built for the new size, for every layer and tag count, growing
// and shrinking, including the smallest frames whose marker covers the Error Estimate.
#include "testframe/resize.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "testframe/frame.h"

namespace {

using buffer = std::array<std::uint8_t, zel::tf::kFrameBufSize>;

zel::tf::frame_desc desc(int layer, int svlan, int cvlan, int size) {
    zel::tf::frame_desc d;
    d.size = size;
    d.layer = layer;
    d.flow_id = 0x1234;
    d.dst_mac[0] = 0x02;
    d.src_mac[5] = 0x07;
    d.svlan_id = svlan;
    d.svlan_prio = 3;
    d.cvlan_id = cvlan;
    d.cvlan_prio = 5;
    d.src_ip = 0xC6120001;
    d.dst_ip = 0xC6120002;
    d.tos = 0xB8;
    return d;
}

TEST(FrameResize, MatchesAFreshBuild) {
    const int sizes[] = {64, 594, 1518, 73, 9604, 64};
    for (int layer : {zel::tf::layer_code(zel::tf::layer::l2), zel::tf::layer_code(zel::tf::layer::udp)})
        for (int tags = 0; tags < 3; ++tags) {
            const int sv = tags >= 1 ? 100 : -1, cv = tags == 2 ? 200 : -1;
            buffer live{}, fresh{};
            std::size_t len = 0, hdr = 0;
            ASSERT_EQ(zel::tf::frame_build(desc(layer, sv, cv, sizes[0]), live, &len, &hdr), 0);
            for (int s : sizes) {
                const std::size_t l = static_cast<std::size_t>(s) - zel::tf::kFcsLen;
                ASSERT_EQ(zel::tf::frame_resize(live, layer, hdr, len, l), 0) << s;
                len = l;
                std::size_t fl = 0;
                ASSERT_EQ(zel::tf::frame_build(desc(layer, sv, cv, s), fresh, &fl, nullptr), 0);
                ASSERT_EQ(fl, l);
                EXPECT_EQ(live, fresh) << "layer " << layer << " tags " << tags << " size " << s;
            }
        }
}

// An IPv6 template too: its payload length, UDP length and UDP checksum (which covers the payload) follow.
TEST(FrameResize, Ipv6MatchesAFreshBuild) {
    const int sizes[] = {84, 594, 1518, 93, 9596, 88};
    const int udp = zel::tf::layer_code(zel::tf::layer::udp);
    for (int tags = 0; tags < 3; ++tags) {
        const int sv = tags >= 1 ? 100 : -1, cv = tags == 2 ? 200 : -1;
        auto d6 = [&](int size) {
            zel::tf::frame_desc d = desc(udp, sv, cv, size);
            d.family = 6;
            d.src_ip6[0] = 0x20;
            d.src_ip6[15] = 1;
            d.dst_ip6[0] = 0x20;
            d.dst_ip6[15] = 2;
            return d;
        };
        buffer live{}, fresh{};
        std::size_t len = 0, hdr = 0;
        ASSERT_EQ(zel::tf::frame_build(d6(sizes[0] + 4 * tags), live, &len, &hdr), 0);
        for (int s : sizes) {
            const int size = s + 4 * tags;
            const std::size_t l = static_cast<std::size_t>(size) - zel::tf::kFcsLen;
            ASSERT_EQ(zel::tf::frame_resize(live, udp, hdr, len, l), 0) << size;
            len = l;
            std::size_t fl = 0;
            ASSERT_EQ(zel::tf::frame_build(d6(size), fresh, &fl, nullptr), 0) << size;
            ASSERT_EQ(fl, l);
            EXPECT_EQ(live, fresh) << "IPv6 tags " << tags << " size " << size;
        }
    }
}

TEST(FrameResize, RefusesWhatCannotHoldTheFrame) {
    buffer b{};
    std::size_t len = 0, hdr = 0;
    const int udp = zel::tf::layer_code(zel::tf::layer::udp);
    ASSERT_EQ(zel::tf::frame_build(desc(udp, -1, -1, 64), b, &len, &hdr), 0);
    const buffer before = b;
    EXPECT_EQ(zel::tf::frame_resize(b, udp, hdr, len, hdr + 28 + 7), EINVAL);
    EXPECT_EQ(zel::tf::frame_resize(b, udp, hdr, len, zel::tf::kFrameBufSize + 1), EINVAL);
    EXPECT_EQ(zel::tf::frame_resize(b, 7, hdr, len, 100), EINVAL);
    EXPECT_EQ(b, before);
}

}  // namespace
