// The two packets of a STAMP exchange as zel-ping's session-sender sees them, unauthenticated: the 44-byte
// sender packet with its SSID, followed by the TLVs it asks the reflector to fill (Timestamp Information,
// Class of Service, Direct Measurement, Follow-Up Telemetry) and an Extra Padding TLV for any size beyond
// them; and the reflector packet it gets back, with what those TLVs say. Plain functions over byte spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ping/probe.h"
#include "testframe/ntp.h"
#include "testframe/stamp_layout.h"

namespace zel::ping {

// The base packet and the four TLVs asked for; a larger probe needs room for an Extra Padding TLV's header.
constexpr std::size_t kStampTlvsLen = (zel::tf::stamp::kTlvHdrLen + zel::tf::stamp::kTimestampInfoLen) +
                                      (zel::tf::stamp::kTlvHdrLen + zel::tf::stamp::kClassOfServiceLen) +
                                      (zel::tf::stamp::kTlvHdrLen + zel::tf::stamp::kDirectMeasurementLen) +
                                      (zel::tf::stamp::kTlvHdrLen + zel::tf::stamp::kFollowUpLen);
constexpr std::size_t kStampProbeSize = zel::tf::stamp::kBaseLen + kStampTlvsLen;
constexpr std::size_t kStampMinPadded = kStampProbeSize + zel::tf::stamp::kTlvHdrLen;
static_assert(kStampProbeSize == 96 && kStampMinPadded == 100);

// Whether a probe of size bytes can be laid out: exactly the TLVs, or with an Extra Padding TLV.
constexpr bool stamp_size_ok(std::size_t size) {
    return size == kStampProbeSize || (size >= kStampMinPadded && size <= kMaxProbeSize);
}

struct stamp_request {
    std::uint16_t ssid = 1;
    int dscp = 0;                           // the class asked for the reply (Class of Service DSCP1)
    std::uint16_t error_estimate = 0x0001;  // of the sender's clock
};

// Writes the fixed part of a probe of a size stamp_size_ok allows.
void stamp_probe_template(std::span<std::uint8_t> pkt, const stamp_request& r);

// Writes the Sequence Number, the Timestamp and the Direct Measurement's sender count (seq + 1: this probe
// among them) into a probe made by stamp_probe_template.
void stamp_probe_stamp(std::span<std::uint8_t> pkt, std::uint32_t seq, zel::tf::ntp_ts sent);

// What a session-reflector packet tells, beyond what parse_reply reads. A TLV counts only when it came back
// neither unrecognised (U) nor malformed (M).
struct stamp_reflected {
    reflected base;
    std::uint32_t reflector_seq = 0;
    std::uint16_t error_estimate = 0;  // of the reflector's clock
    std::uint16_t ssid = 0;
    bool unrecognised = false;  // some TLV came back with the U flag
    bool has_ts_info = false;
    std::uint8_t sync_source = 0, method_in = 0, method_out = 0;
    bool has_cos = false;
    int dscp_at_reflector = 0, ecn_at_reflector = 0;
    bool has_counters = false;
    std::uint32_t sender_tx = 0, reflector_rx = 0, reflector_tx = 0;
    bool has_follow_up = false;  // with a time (a reply before this one went out and was stamped)
    std::uint32_t follow_up_seq = 0;
    zel::tf::ntp_ts follow_up_ts{};
};

// Reads a session-reflector packet (the UDP payload of a reply); kReplyTooShort below 44 bytes.
int parse_stamp_reply(std::span<const std::uint8_t> payload, stamp_reflected& out);

}  // namespace zel::ping
