// The datagram record: little-endian reply kind and byte copies in both directions.
#include "discovery/discovery_msg.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace zel::ixu {
namespace {

TEST(DiscoveryMsg, ReplyKindIsLittleEndian) {
    discovery_msg m{};
    put_le32(m.reply_kind, 0x01020304u);
    EXPECT_EQ(m.reply_kind[0], 0x04);
    EXPECT_EQ(m.reply_kind[3], 0x01);
    EXPECT_EQ(get_le32(m.reply_kind), 0x01020304u);
}

TEST(DiscoveryMsg, ShortInputReadsAsZeroAndLongInputIsCut) {
    std::vector<std::uint8_t> shortreq{'a', 'b'};
    discovery_msg m = msg_from_bytes(shortreq);
    EXPECT_EQ(m.signature[0], 'a');
    EXPECT_EQ(m.code, 0);
    std::vector<std::uint8_t> longreq(300, 9);
    m = msg_from_bytes(longreq);
    EXPECT_EQ(m.info[129], 9);
    EXPECT_EQ(msg_from_bytes({}).type, 0);
}

TEST(DiscoveryMsg, RoundTripKeepsEveryByte) {
    std::array<std::uint8_t, msg_size> in{};
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::array<std::uint8_t, msg_size> out{};
    msg_to_bytes(msg_from_bytes(in), out);
    EXPECT_EQ(in, out);
    EXPECT_EQ(msg_from_bytes(in).code, in[off_code]);
    EXPECT_EQ(msg_from_bytes(in).type, in[off_type]);
}

}  // namespace
}  // namespace zel::ixu
