// Packet sockets of the receivers (zelrxd, twamp-reflector and the test tools): opening and binding to one
// interface, a kernel filter, the removed VLAN tag of the auxiliary data and the kernel's receive timestamp.
//
// A removed tag is decided in one place, removed_tag_of, for every receiver: the kernel reports a tag it took
// out of the frame with TP_STATUS_VLAN_VALID, and that flag is what counts, so that a tag of TCI 0 (VLAN 0,
// priority 0) is a removed tag like any other; a nonzero TCI without the flag, as older kernels report it,
// counts too. What a receiver makes of a TCI-0 tag is its own rule: the analyzer counts its 4 bytes in the
// wire length, the reflector answers such a frame untagged, as the tag gives the reply nothing to carry.
#pragma once

#include <linux/filter.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/unique_fd.h"

namespace zel::pkt {

// The tag the kernel moved out of the frame.
struct removed_tag {
    bool present;
    std::uint16_t tci;
    std::uint16_t tpid = 0x8100;  // as the kernel reports it (0x8100 when it does not)
};

removed_tag removed_tag_of(std::uint32_t tp_status, std::uint16_t tci, std::uint16_t tpid = 0);

// Room for the auxiliary data record and a nanosecond timestamp, so that the kernel truncates neither.
constexpr std::size_t kControlSize = CMSG_SPACE(sizeof(tpacket_auxdata)) + CMSG_SPACE(sizeof(timespec));

// From recvmsg's control messages: the removed tag of the first complete PACKET_AUXDATA message that reports
// one. The walk stops at a message shorter than its header or reaching past the buffer.
removed_tag removed_tag_of(const msghdr& msg);
// The SO_TIMESTAMPNS receive time in ns since 1970, or 0 when the control messages carry none.
std::int64_t kernel_time_of(const msghdr& msg);

struct socket_setup {
    const char* iface = nullptr;
    bool bind_to_device = true;           // SO_BINDTODEVICE besides the bind
    int rcvbuf = 0;                       // SO_RCVBUF when not 0
    bool aux_data = true;                 // PACKET_AUXDATA
    bool timestamps = false;              // SO_TIMESTAMPNS
    std::span<const sock_filter> filter;  // attached before the bind, so that no unfiltered frame gets in
    bool ignore_outgoing = false;         // the host's own frames are not seen (where the kernel can)
    bool report = true;                   // perror of the failed step ("socket RAW", ..., "bind RAW")
};

// A raw packet socket with its options and filter, not yet bound, so that it takes no frame yet (a receive
// ring can still be set up); invalid on failure, with the failed call's error number in *err.
zel::unique_fd open_packet_socket(const socket_setup& s, int* err);

// Binds the socket to the interface for all protocols ("bind RAW"); 0, or -1 with *err set.
int bind_packet_socket(int fd, const socket_setup& s, int* err);

// Both steps: a bound socket that receives at once, as the test tools use it.
zel::unique_fd open_bound_socket(const socket_setup& s, int* err);

int attach_filter(int fd, std::span<const sock_filter> program);

}  // namespace zel::pkt
