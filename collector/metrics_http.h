// The metrics endpoint of zel-collect: GET /metrics over HTTP/1.1 in Prometheus' text format, served by
// libmicrohttpd without a thread of its own. The collector's reading loop waits on the server's one
// descriptor beside the stream and lets the server do what is ready; the server never waits, so a slow or
// stalled client cannot hold up the collecting, and a request must complete its headers in time, so that
// slow clients cannot keep a scrape out either.
#pragma once

#include <memory>
#include <string>

#include "collector/collect_stream.h"
#include "collector/flow_names.h"
#include "collector/metrics.h"
#include "common/unique_fd.h"

namespace zel::collect {

// Opens a listening TCP socket on "ADDR:PORT" (an IPv4 address, or an IPv6 one in brackets, as numbers).
// Returns the descriptor, or none with err saying what was wrong.
zel::unique_fd metrics_listen(const char* addr_port, std::string& err);

// What a scrape shows: the state the collector keeps, its interface label and the flow names.
struct metrics_source {
    const collector_state* state = nullptr;
    const collect_metrics* metrics = nullptr;
    std::string iface;
    flow_names names;
};

struct metrics_server;
struct metrics_server_deleter {
    void operator()(metrics_server* s) const;
};
using metrics_server_handle = std::unique_ptr<metrics_server, metrics_server_deleter>;

// Serves on listen_fd, which the server then owns. Null with err on failure.
metrics_server_handle metrics_start(zel::unique_fd listen_fd, metrics_source* source, std::string& err);

// The descriptor to wait on for reading; the longest wait in ms before the server must run (-1: none).
int metrics_poll_fd(const metrics_server* s);
int metrics_timeout_ms(const metrics_server* s);

// Does what is ready, without waiting.
void metrics_run(metrics_server* s);

}  // namespace zel::collect
