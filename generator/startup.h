// Start-up of the generator, from the command line to the entry into the send loop. The order of the steps
// decides which failures leave a PID file behind.
#pragma once

#include "common/unique_fd.h"
#include "generator/daemon.h"

namespace zel::gen {

constexpr int kContinue = -1;

// Runs every start-up step; returns kContinue when the daemon is ready for its send loop, else the exit
// status.
int start(int argc, char** argv, gen_daemon& d);

// Writes the PID file "%s/%s-%s.pid" (PID directory, base name of argv0, interface), creating the directory
// first when it is missing, and takes its lock into lock, to be held for the daemon's life. 0, or 1 after
// reporting "fopen PID" (also when another process holds the file: the daemon runs already).
int write_pid_file(const char* piddir, const char* argv0, const char* iface, zel::unique_fd& lock);

}  // namespace zel::gen
