// The reflector's STAMP mode engine: turns a request that reflect_accept took (tag restored, checked,
// addresses swapped) into an unauthenticated session-reflector packet in place, with the TLVs the request
// carries answered: Extra Padding returned as it came, Timestamp Information, Class of Service, Direct
// Measurement and Follow-Up Telemetry filled in, any other type returned with the U flag, a TLV that runs
// past the packet's end flagged M. A session is the sender's address and port, the reflector's port and the
// SSID; the session table keeps per session the reflector's own sequence number (stateful mode; stateless
// mode returns the sender's), its receive and send counters and the previous reply's kernel transmit time.
// The reply is as long as the request (the base packets of both are 44 bytes), a shorter request is answered
// with the 44-byte base packet. No clock is read here: the times come in as arguments, and the send time is
// written by reflect_stamp right before the send.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "reflector/reflect.h"
#include "testframe/ntp.h"
#include "testframe/stamp_layout.h"

namespace zel::refl {

struct stamp_key {
    std::uint32_t addr = 0;   // the sender's IPv4 address
    std::uint16_t sport = 0;  // the sender's port
    std::uint16_t dport = 0;  // the reflector's port
    std::uint16_t ssid = 0;
    bool operator==(const stamp_key&) const = default;
};

struct stamp_session {
    stamp_key key;
    bool used = false;
    std::uint64_t last_use = 0;  // the table's count of requests when the session was last seen
    std::uint32_t next_seq = 0;  // the reflector's own sequence number of the next reply
    std::uint32_t rx_count = 0;  // requests received
    std::uint32_t tx_count = 0;  // replies sent
    bool have_last = false;      // a reply was sent: last_seq is its sequence number
    std::uint32_t last_seq = 0;
    std::int64_t last_tx_ns = 0;  // the kernel's transmit time of that reply, ns since 1970; 0: not known
};

// Sessions by hash, each looked for among a few neighbouring slots; when all of them are taken the one
// unused longest gives way (its counters start again), so that no sender can grow the table.
struct stamp_table {
    static constexpr std::size_t kSlots = 4096;
    static constexpr std::size_t kProbe = 8;
    std::array<stamp_session, kSlots> slots{};
    std::uint64_t requests = 0;
};

// What the shell knows when it answers: the mode, the Error Estimate of its clock and the clock's
// synchronisation source.
struct stamp_params {
    bool stateful = true;
    std::uint16_t error_estimate = 0x0001;
    std::uint8_t sync_source = zel::tf::stamp::kSyncFreeRunning;
};

// A prepared reply's session, for stamp_sent once the reply went out.
struct stamp_pending {
    std::size_t slot = 0;
    std::uint32_t seq = 0;  // the reply's sequence number
};

// Writes everything of the STAMP reply to an accepted frame but its send time (and the UDP checksum, which
// reflect_stamp finishes), with received_ns, the kernel's receive time, as the Receive Timestamp at full
// resolution. Returns the reply length, or 0 for a record that reflect_accept did not produce or for an IPv6
// request (STAMP mode answers IPv4 only), leaving the buffer as it is.
std::size_t stamp_prepare(frame_buf buf, const rx_frame& f, std::int64_t received_ns, const stamp_params& p,
                          stamp_table& t, pending_reply& out, stamp_pending& session);

// The reply prepared as session went out: the session counts it and remembers it for the follow-up.
void stamp_sent(stamp_table& t, const stamp_pending& session);

// The kernel's transmit time of a frame the reflector sent (as the error queue returns it, from its Ethernet
// header): when it is the last reply of its session, the session's next reply carries it. False when the
// frame is no reply of a known session or not its last one.
bool stamp_tx_time(stamp_table& t, std::span<const std::uint8_t> frame, std::int64_t tx_ns);

}  // namespace zel::refl
