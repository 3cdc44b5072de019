/* The shell of zel-collect: opens the database, reads standard input line by line with the wall clock, feeds
 * the block assembly and ends at end of input (or SIGTERM, SIGINT, SIGHUP) after storing what it has. */
#ifndef ZEL_COLLECTOR_COLLECT_RUN_H
#define ZEL_COLLECTOR_COLLECT_RUN_H

#include <cstdio>

#include "collector/collect_cli.h"
#include "collector/collect_stream.h"

namespace zel::collect {

// Longest line read whole; the daemons' lines are far shorter.
constexpr size_t max_line = 4096;

// Reads the descriptor to its end (or until a stop signal) into c. Returns the number of lines read.
long read_stream(int fd, collector_state &c);

// The whole run; returns the exit status.
int collect_run(const collect_options &opts);

}  // namespace zel::collect

#endif
