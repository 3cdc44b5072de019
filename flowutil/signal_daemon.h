// Asking the daemon to reread its flows: SIGHUP to the process named by its PID file, or "h" written into
// the control FIFO of the runsv supervisor that runs it.
#pragma once

#include "extlib/getoptw/getoptw.h"
#include "flowutil/settings.h"

namespace zel::flowutil {

// Highest process ID the kernel can hand out (PID_MAX_LIMIT); a PID file naming more is damaged.
inline constexpr long kPidMax = 4194304;

// Parses the first line of a PID file (without any line end removed). Only a line that is a decimal
// number of 1 to kPidMax and nothing else is a process ID: no sign, blank, line end or overflow.
// Returns the PID, or 0 when the line holds none.
long parse_pid_line(const char* line);

// Sends sig to the daemon through path (PID file or runsv "control" FIFO). 0 on success, else a nonzero
// code with errno describing it and, where errno alone would not tell, a reason line kept for
// signal_daemon_reason().
int signal_daemon(const char* path, int sig);

// The reason line of the last failed signal_daemon() (ends with a line end), or "" when there is none.
const char* signal_daemon_reason();

// Asks the daemon to reload after a successful change: the signal with its messages and warning; returns
// the run's exit status.
int request_reload(const util_settings* s, const cli_program* prog);

// Whether the finished action with this result should be followed by a reload.
bool reload_wanted(const util_settings* s, int result);

}  // namespace zel::flowutil
