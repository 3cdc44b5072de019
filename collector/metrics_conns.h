// The metrics endpoint's rules for its connections, apart from any socket: when a connection's time is up
// and which connection gives way when all are taken. A connection is only its times and its stage, so that
// the rules are tested with tables; the endpoint applies them to its sockets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::collect {

// Connections served at once; a new one past this makes another give way.
constexpr size_t kConnectionLimit = 16;
// From a request's first byte to the end of its headers.
constexpr int64_t kHeaderDeadlineMs = 5000;
// A connection without a byte, or one being answered that has gone quiet, is closed after this.
constexpr int64_t kIdleTimeoutMs = 10000;

struct conn_times {
    int64_t accepted_ms = 0;
    int64_t first_byte_ms = -1;  // -1: nothing came yet
    bool headers_done = false;
    bool closing = false;  // already closed, waiting to be let go
};

// When the endpoint must close the connection if nothing changes (INT64_MAX: never; the HTTP server's own
// idle timeout looks after one whose headers are in).
int64_t conn_deadline(const conn_times& c);

// Whether it is to be closed at now.
bool conn_expired(const conn_times& c, int64_t now_ms);

// Of the connections in the order they came, [first, last) with times(*it) giving each one's conn_times, the
// one to close so that one more can come in: last while fewer than the limit are open, else the oldest
// whose headers are not complete, else (every one is being answered) the oldest of all.
template <class It, class Times>
It conn_make_room(It first, It last, Times times) {
    size_t open = 0;
    It oldest = last, oldest_unfinished = last;
    for (It it = first; it != last; ++it) {
        const conn_times& c = times(*it);
        if (c.closing) continue;
        ++open;
        if (oldest == last) oldest = it;
        if (oldest_unfinished == last && !c.headers_done) oldest_unfinished = it;
    }
    if (open < kConnectionLimit) return last;
    return oldest_unfinished != last ? oldest_unfinished : oldest;
}

}  // namespace zel::collect
