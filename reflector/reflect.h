// The reflector's engine: turns a received UDP test frame into its reflected reply in place, in the frame
// buffer it arrived in. Three steps, because the wall clock is read only for frames that are answered, and
// as late as can be: reflect_accept restores a tag the interface removed, checks the frame (one reply per
// request and never to an address that is no single sender) and swaps the addresses; reflect_prepare writes
// the reflector packet but for its times, the reply length, the trailer and the headers' lengths and
// checksums; after the clock read, reflect_stamp writes the times and finishes the UDP checksum
// (reflect_rewrite does the last two in one). No step reads or writes outside the buffer, whatever the frame
// holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "reflector/addresses.h"
#include "testframe/frame.h"
#include "testframe/layout.h"
#include "testframe/ntp.h"

namespace zel::refl {

using frame_buf = std::span<std::uint8_t, zel::tf::kFrameBufSize>;

// Positions in an untagged frame without IPv4 options; every one moves by V = 4 x tag count, and the UDP
// header and the payload also by the length of the options.
constexpr std::size_t kIpOff = zel::tf::kEthHdrLen;                 // 14
constexpr std::size_t kUdpOff = kIpOff + zel::tf::kIpHdrLen;        // 34
constexpr std::size_t kPayloadOff = kUdpOff + zel::tf::kUdpHdrLen;  // 42
constexpr std::size_t kMinPayload = zel::tf::kSndPaddingOff;     // Sequence Number, Timestamp, Error Estimate
constexpr std::size_t kMinFrameLen = kPayloadOff + kMinPayload;  // 56
static_assert(kIpOff + zel::tf::kIpProtoOff == 23 && kIpOff + zel::tf::kIpSrcOff == 26 &&
              kIpOff + zel::tf::kIpDstOff == 30);
static_assert(kUdpOff + zel::tf::kUdpDstPortOff == 36 && kPayloadOff == 42 && kMinFrameLen == 56);

// Received payloads up to this length are answered with the shortest reflector packet.
constexpr std::size_t kShortPayloadMax = zel::tf::kRefMinPayload - 1;  // 48
static_assert(kPayloadOff + zel::tf::kRefMinPayload == 91);

// Results of reflect_accept.
constexpr int kReflect = 0;   // answer it
constexpr int kNotForUs = 1;  // fails the checks: ignored silently
constexpr int kNoRoom = 2;    // the removed tag would not fit back into the buffer: dropped

// IPv4 header lengths: 20 bytes without options, at most 60.
constexpr std::size_t kIpHdrMax = 60;

// IPv6: the fixed 40-byte header with UDP right behind it (a frame with extension headers is not answered).
constexpr std::size_t kMinFrameLen6 = kIpOff + zel::tf::kIp6UdpHdrLen + kMinPayload;  // 76
static_assert(kMinFrameLen6 == 76 && kIpOff + zel::tf::kIp6UdpHdrLen + zel::tf::kRefMinPayload == 111);

// A frame accepted for reflection: its length with any restored tag, the tags that count for the mark and
// the length of its IPv4 header with the options.
struct rx_frame {
    std::size_t len = 0;
    int tag_count = 0;
    std::size_t ip_hdr_len = zel::tf::kIpHdrLen;
    int family = 4;  // 6: an IPv6 frame, whose header is 40 bytes
};

// Restores the outer tag the interface removed (removed_tci 0: none was removed, or one that carried neither
// a VLAN nor a priority, which the reply leaves out), then accepts the frame only if it is a whole IPv4
// datagram (version 4, a header of at least 20 bytes, whose options are stepped over, not a fragment) long
// enough for a sender packet, carrying UDP to port from any other port (a reply of another reflector comes
// from that port: answering it would start an endless exchange), from a unicast source MAC, and with IPv4
// source and destination addresses that addresses_answerable allows for own. An accepted frame has its
// Ethernet addresses, IPv4 addresses and UDP ports swapped; a refused one is left as it came (but for a
// restored tag). len is the received length (at most the buffer's size).
// An IPv6 frame is accepted by the same rules: version 6 with UDP as the next header (an extension header in
// between, a fragment header among them, is not answered), to port from another port, from a unicast source
// MAC, with addresses that addresses_answerable6 allows; its addresses and ports are swapped.
int reflect_accept(frame_buf buf, std::size_t len, std::uint16_t removed_tci, std::uint16_t port,
                   const own_addrs& own, rx_frame& out);

// A reply written but for its two times, the receive time and the send time, which reflect_stamp writes once
// the clock is read right before the send; the UDP checksum is finished then from the sum of the rest.
struct pending_reply {
    std::size_t len = 0;      // the reply length; 0: no reply
    std::size_t payload = 0;  // position of the reflector packet
    std::size_t udp = 0;      // position of the UDP header
    bool checksum = false;    // the reply carries a UDP checksum
    std::uint32_t sum = 0;  // ones' complement sum over the pseudo header and the datagram without the times
    bool trailer_time = false;  // the frame carried a receive timestamp of the interface: trailer_rx
    zel::tf::ntp_ts trailer_rx{};
    zel::tf::ntp_ts received_at{};
};

// Writes everything of the reply to an accepted frame but its times. IPv4 options of the request stay in
// place in the reply; the reflector packet follows them, and the lengths and both checksums count them.
// An IPv6 reply gets hop limit 255, the payload and UDP lengths of the reply and always a UDP checksum,
// which IPv6 requires.
// Returns the reply length, or 0 for a record that reflect_accept did not produce.
std::size_t reflect_prepare(frame_buf buf, const rx_frame& f, zel::tf::ntp_ts received_at,
                            pending_reply& out);
// Writes the times into a prepared reply, with now as the send time: the receive time is the interface's
// timestamp when it is from the second of now or the one before, else received_at. The reply is then whole.
void reflect_stamp(frame_buf buf, const pending_reply& r, zel::tf::ntp_ts now);

// Rewrites an accepted frame into the reply, with now as the reflector's send time (and receive time unless
// the frame carries a usable receive timestamp). Returns the reply length, or 0 for a record that
// reflect_accept did not produce.
std::size_t reflect_rewrite(frame_buf buf, const rx_frame& f, zel::tf::ntp_ts now);
// The same with received_at, the kernel's receive time of the frame, as the receive time when the frame
// carries no usable receive timestamp; now is the send time, read right before the reply goes out.
std::size_t reflect_rewrite(frame_buf buf, const rx_frame& f, zel::tf::ntp_ts received_at,
                            zel::tf::ntp_ts now);

// Socket metadata mark of a reply: a reflected UDP test frame with the reply's tag count.
constexpr std::uint32_t reflect_mark(int tag_count) {
    return zel::tf::frame_mark(zel::tf::kMarkKindUdp, tag_count);
}
static_assert(reflect_mark(1) == 0x23AABBCC && reflect_mark(2) == 0x43AABBCC);

}  // namespace zel::refl
