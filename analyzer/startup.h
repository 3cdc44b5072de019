// zelrxd's start-up sequence after the settings: standard input, daemon mode, PID file, flow table, signals
// and the four threads; then the main thread only waits for them.
#pragma once

namespace zel::rx {

// Returns the process's exit status.
int run_daemon();

}  // namespace zel::rx
