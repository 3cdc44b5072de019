// The shell around the session: sends the probes on an absolute schedule, receives the replies with their
// kernel receive timestamps, prints a line per reply, and stops after the count and the wait for the last
// replies, or at SIGINT or SIGTERM.
#pragma once

#include <cstdio>
#include <string>

#include "ping/options.h"
#include "ping/session.h"
#include "ping/stamp_session.h"

namespace zel::ping {

// What the probes carry of the sender: its clock's Error Estimate and, in a STAMP session, the SSID.
struct probe_setup {
    std::uint16_t error_estimate = 0x0001;
    std::uint16_t ssid = 1;
};

// Runs one session on a connected socket. Reply lines go to out unless o.quiet or o.json; warnings and
// errors to standard error. Returns when the session is over; what was sent and received is in s, and with
// o.stamp what the reflector said in stamp.
void run_session(int fd, const ping_options& o, const probe_setup& setup, const std::string& peer,
                 ping_session& s, stamp_track& stamp, std::FILE* out);

}  // namespace zel::ping
