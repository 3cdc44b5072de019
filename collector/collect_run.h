// The shell of zel-collect: opens the database, reads standard input line by line with the wall clock, feeds
// the block assembly and ends at end of input (or SIGTERM, SIGINT, SIGHUP) after storing what it has; with
// --metrics it serves the metrics endpoint from the same loop.
#pragma once

#include <cstdio>

#include "collector/collect_cli.h"
#include "collector/collect_stream.h"

namespace zel::collect {

// Longest line read whole; the daemons' lines are far shorter.
constexpr size_t kMaxLine = 4096;

// Another descriptor that the reading loop serves while it waits for the stream (the metrics endpoint):
// run is called after every wake-up and must not wait; timeout_ms gives the longest wait before it must
// run again (-1: none).
struct stream_side {
    int fd;
    int (*timeout_ms)(void* user);
    void (*run)(void* user);
    void* user;
};

// Reads the descriptor to its end (or until a stop signal) into c, serving side (if any) meanwhile.
// Returns the number of lines read.
long read_stream(int fd, collector_state& c, const stream_side* side = nullptr);

// The whole run; returns the exit status.
int collect_run(const collect_options& opts);

}  // namespace zel::collect
