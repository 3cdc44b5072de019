// The shell around the session: sends the probes on an absolute schedule, receives the replies with their
// kernel receive timestamps, prints a line per reply, and stops after the count and the wait for the last
// replies, or at SIGINT or SIGTERM.
#pragma once

#include <cstdio>
#include <string>

#include "ping/options.h"
#include "ping/session.h"

namespace zping {

// Runs one session on a connected socket. Reply lines go to out unless o.quiet or o.json; warnings and
// errors to standard error. Returns when the session is over; what was sent and received is in s.
void run_session(int fd, const ping_options& o, const std::string& peer, ping_session& s, std::FILE* out);

}  // namespace zping
