// The two packets of a TWAMP Light exchange as the session-sender sees them, in the unauthenticated mode:
// the sender test packet it stamps and sends, and the reflector test packet it gets back. Plain functions
// over byte spans; no socket and no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "testframe/layout.h"
#include "testframe/ntp.h"

namespace zel::ping {

// Payload sizes of the sender test packet: Sequence Number, Timestamp and Error Estimate at least, and no
// more than one IPv4 UDP datagram carries.
constexpr std::size_t kMinProbeSize = zel::tf::kSndPaddingOff;
constexpr std::size_t kDefaultProbeSize = zel::tf::kRefFixedLen;
constexpr std::size_t kMaxProbeSize = 65507;
static_assert(kMinProbeSize == 14 && kDefaultProbeSize == 41);

// Writes the fixed part of a sender test packet: zero padding over the whole payload and the Error
// Estimate (by default the system's fixed 00 01). Done once; each send only stamps.
void probe_template(std::span<std::uint8_t> pkt, std::uint16_t error_estimate = 0x0001);

// Writes the Sequence Number and the Timestamp (the send time) into a packet made by probe_template.
void probe_stamp(std::span<std::uint8_t> pkt, std::uint32_t seq, zel::tf::ntp_ts sent);

// What a reflector test packet tells the sender.
struct reflected {
    std::uint32_t sender_seq = 0;  // the sequence number of the probe it answers
    zel::tf::ntp_ts sender_ts{};   // the probe's Timestamp, copied back
    zel::tf::ntp_ts receive_ts{};  // when the reflector received the probe (T2)
    zel::tf::ntp_ts send_ts{};     // when the reflector sent the reply (T3)
    std::uint8_t sender_ttl = 0;   // the TTL the probe arrived with, as the reflector gives it
};

// Results of parse_reply.
constexpr int kReplyOk = 0;
constexpr int kReplyTooShort = 1;  // shorter than a reflector test packet (41 bytes)

// Reads a reflector test packet (the UDP payload of a reply).
int parse_reply(std::span<const std::uint8_t> payload, reflected& out);

}  // namespace zel::ping
