// Unit tests of the walk over the packet socket's control messages for the removed VLAN tag and the kernel
// receive timestamp.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "common/packet_socket.h"

namespace zel::pkt {
namespace {

constexpr std::size_t kControlBufSize = CMSG_SPACE(sizeof(tpacket_auxdata));

// The TCI of a removed tag, 0 when none is reported.
std::uint16_t removed_vlan_tci(const msghdr& msg) {
    const removed_tag t = removed_tag_of(msg);
    return t.present ? t.tci : 0;
}

// A control buffer of up to three messages, laid out as the kernel writes them.
struct control {
    alignas(cmsghdr) std::array<unsigned char, 3 * kControlBufSize> bytes{};
    msghdr msg{};
    cmsghdr* last = nullptr;

    control() {
        msg.msg_control = bytes.data();
        msg.msg_controllen = 0;
    }
    cmsghdr* add(int level, int type, std::uint16_t tci, std::size_t data_len = sizeof(tpacket_auxdata)) {
        msg.msg_controllen = bytes.size();  // CMSG_NXTHDR needs room to move on
        cmsghdr* cm = last == nullptr ? CMSG_FIRSTHDR(&msg) : CMSG_NXTHDR(&msg, last);
        cm->cmsg_level = level;
        cm->cmsg_type = type;
        cm->cmsg_len = CMSG_LEN(data_len);
        tpacket_auxdata aux{};
        aux.tp_status = tci != 0 ? TP_STATUS_VLAN_VALID : 0;
        aux.tp_vlan_tci = tci;
        std::memcpy(CMSG_DATA(cm), &aux, std::min(data_len, sizeof aux));
        msg.msg_controllen = static_cast<std::size_t>(reinterpret_cast<unsigned char*>(cm) - bytes.data()) +
                             CMSG_SPACE(data_len);
        last = cm;
        return cm;
    }
};

TEST(AuxData, ReportsTheRemovedTag) {
    control c;
    c.add(SOL_PACKET, PACKET_AUXDATA, 0x6064);
    EXPECT_EQ(removed_vlan_tci(c.msg), 0x6064);
}

TEST(AuxData, NothingRemoved) {
    control none;
    EXPECT_EQ(removed_vlan_tci(none.msg), 0) << "no control messages";
    control zero;
    zero.add(SOL_PACKET, PACKET_AUXDATA, 0);
    EXPECT_EQ(removed_vlan_tci(zero.msg), 0) << "TCI 0";
    msghdr no_buffer{};
    EXPECT_EQ(removed_vlan_tci(no_buffer), 0);
}

TEST(AuxData, TakesTheFirstAuxDataWithATag) {
    control c;
    c.add(SOL_SOCKET, PACKET_AUXDATA, 0x0111);  // wrong level
    c.add(SOL_PACKET, PACKET_AUXDATA, 0);
    c.add(SOL_PACKET, PACKET_AUXDATA, 0x4014);
    EXPECT_EQ(removed_vlan_tci(c.msg), 0x4014);
    control d;
    d.add(SOL_PACKET, PACKET_AUXDATA + 1, 0x0222);  // another type
    d.add(SOL_PACKET, PACKET_AUXDATA, 0x0333);
    EXPECT_EQ(removed_vlan_tci(d.msg), 0x0333);
}

TEST(AuxData, DistrustsLengths) {
    control cut;  // too short to hold the TCI: skipped
    cut.add(SOL_PACKET, PACKET_AUXDATA, 0x6064, offsetof(tpacket_auxdata, tp_vlan_tci));
    EXPECT_EQ(removed_vlan_tci(cut.msg), 0);

    control tiny;  // shorter than its own header: the walk ends there
    tiny.add(SOL_PACKET, PACKET_AUXDATA, 0);
    tiny.add(SOL_PACKET, PACKET_AUXDATA, 0x6064);
    tiny.msg.msg_controllen = tiny.bytes.size();
    CMSG_FIRSTHDR(&tiny.msg)->cmsg_len = sizeof(cmsghdr) - 1;
    EXPECT_EQ(removed_vlan_tci(tiny.msg), 0);

    control beyond;  // claims more than the buffer holds
    beyond.add(SOL_PACKET, PACKET_AUXDATA, 0x6064);
    beyond.msg.msg_controllen = CMSG_LEN(sizeof(tpacket_auxdata)) - 1;
    EXPECT_EQ(removed_vlan_tci(beyond.msg), 0);
}

TEST(AuxData, PriorityTagIsATag) {
    control c;
    cmsghdr* cm = c.add(SOL_PACKET, PACKET_AUXDATA, 0);
    tpacket_auxdata aux{};
    aux.tp_status = TP_STATUS_VLAN_VALID;
    std::memcpy(CMSG_DATA(cm), &aux, sizeof aux);
    const removed_tag t = removed_tag_of(c.msg);
    EXPECT_TRUE(t.present);
    EXPECT_EQ(t.tci, 0);
}

TEST(KernelTime, FromTimestampMessage) {
    alignas(cmsghdr) std::array<unsigned char, kControlSize> bytes{};
    msghdr msg{};
    msg.msg_control = bytes.data();
    msg.msg_controllen = bytes.size();
    EXPECT_EQ(kernel_time_of(msg), 0) << "no message";
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SO_TIMESTAMPNS;
    cm->cmsg_len = CMSG_LEN(sizeof(timespec));
    const timespec ts{1700000000, 123456789};
    std::memcpy(CMSG_DATA(cm), &ts, sizeof ts);
    msg.msg_controllen = CMSG_SPACE(sizeof(timespec));
    EXPECT_EQ(kernel_time_of(msg), 1700000000123456789);
    cm->cmsg_len = CMSG_LEN(sizeof(timespec) - 1);
    EXPECT_EQ(kernel_time_of(msg), 0) << "cut short";
}

}  // namespace
}  // namespace zel::pkt
