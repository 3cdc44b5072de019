// The metrics endpoint of zel-collect over libmicrohttpd, in its external event loop mode with epoll. The
// endpoint accepts the connections itself and hands each to the server at its first byte, so that it knows
// when every request began: a request whose headers are not complete a fixed time after that is closed, and
// at the connection limit the oldest connection still sending its headers makes room for a new one. Slow
// clients, however many and from wherever, thus never keep a scrape out. The server's messages, which any
// client can cause, are rate-limited.
#include "collector/metrics_http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <utility>

#include "collector/metrics_conns.h"
#include "common/clock_ns.h"
#include "common/rate_limit.h"
#include "common/unique_fd.h"

namespace zel::collect {

namespace {

// Connections taken from the listening socket per turn of the loop, so that the server runs in between.
constexpr int kAcceptsPerTurn = 16;
// Distinct server messages limited each on its own; any others share the last slot.
constexpr size_t kLogSlots = 8;
// How long the listening socket is left alone after accepting failed for want of resources.
constexpr int64_t kAcceptPauseMs = 100;

int64_t monotonic_ms() { return monotonic_ns() / 1000000; }

}  // namespace

// One accepted connection, from its accepting to the server's closing of it.
struct metrics_client {
    int fd = -1;
    sockaddr_storage addr{};
    socklen_t addr_len = 0;
    // Until its first byte the endpoint holds the connection; once closing, it is shut down and the server
    // lets it go on its next turn.
    conn_times t;
};

// One message of the server, by its format, with its limit.
struct server_message {
    const char* format = nullptr;
    std::string what;
    zel::rate_limit limit;
};

struct metrics_server {
    MHD_Daemon* daemon = nullptr;
    metrics_source* source = nullptr;
    zel::unique_fd listen_fd;
    zel::unique_fd epoll_fd;  // the listening socket, the connections not yet handed over and the server
    std::list<metrics_client> clients;  // in the order they came
    std::array<server_message, kLogSlots> messages{};
    size_t message_count = 0;
    int64_t accept_paused_until_ms = -1;
};

namespace {

// Tags of the endpoint's own descriptors in its epoll set; connections carry their record.
char listen_tag;
char server_tag;

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";
// Bytes of the exposition written per turn of the loop.
constexpr size_t kScrapePiece = 32768;

struct scrape {
    metrics_snapshot snapshot;
    metrics_cursor cursor{};
    std::string pending;
    size_t at = 0;
    bool more = true;
};

ssize_t read_piece(void* cls, uint64_t, char* buf, size_t max) {
    auto* job = static_cast<scrape*>(cls);
    if (job->at == job->pending.size()) {
        job->pending.clear();
        job->at = 0;
        if (job->more) job->more = metrics_text_more(job->snapshot, job->cursor, job->pending, max);
        if (job->pending.empty()) return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const size_t n = std::min(max, job->pending.size() - job->at);
    std::memcpy(buf, job->pending.data() + job->at, n);
    job->at += n;
    return static_cast<ssize_t>(n);
}

void end_scrape(void* cls) { delete static_cast<scrape*>(cls); }

// Every connection carries one request, so that each request's first byte is the one the endpoint saw.
void close_after(MHD_Response* r) { MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close"); }

MHD_Result queue_text(MHD_Connection* conn, unsigned status, const std::string& body, const char* type) {
    MHD_Response* r =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    close_after(r);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result rc = MHD_queue_response(conn, status, r);
    MHD_destroy_response(r);
    return rc;
}

MHD_Result answer(void* cls, MHD_Connection* conn, const char* url, const char* method, const char*,
                  const char*, size_t* upload_size, void**) {
    auto* server = static_cast<metrics_server*>(cls);
    // Called first when the headers are all in: from now on the deadline of the headers is met.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info && info->socket_context)
        static_cast<metrics_client*>(info->socket_context)->t.headers_done = true;
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        *upload_size = 0;
        return queue_text(conn, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n", "text/plain");
    }
    if (std::strcmp(url, "/metrics") != 0)
        return queue_text(conn, MHD_HTTP_NOT_FOUND, "see /metrics\n", "text/plain");
    metrics_source* src = server->source;
    flow_names_refresh(src->names);
    const collector_state& c = *src->state;
    const collect_counts counts{static_cast<uint64_t>(c.lines), static_cast<uint64_t>(c.skipped),
                                static_cast<uint64_t>(c.queue.size())};
    // The figures are taken now; the text is written as the client takes it, a piece per turn of the loop.
    auto* job = new scrape;
    job->snapshot = metrics_snapshot_of(*src->metrics, counts, src->iface, flow_names_lookup, &src->names);
    MHD_Response* r =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kScrapePiece, read_piece, job, end_scrape);
    if (!r) {
        delete job;
        return MHD_NO;
    }
    close_after(r);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, kContentType);
    const MHD_Result rc = MHD_queue_response(conn, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return rc;
}

}  // namespace

void metrics_server_deleter::operator()(metrics_server* s) const {
    if (s->daemon) MHD_stop_daemon(s->daemon);
    for (const metrics_client& c : s->clients)
        if (c.t.first_byte_ms < 0) close(c.fd);
    // What was counted and not yet said is said at the end.
    for (size_t i = 0; i < s->message_count; ++i)
        if (const uint64_t n = zel::rate_limit_rest(s->messages[i].limit))
            zel::write_suppressed(stderr, s->messages[i].what.c_str(), n);
    delete s;
}

namespace {

// The resolver's answer, given back on every path out.
struct addrinfo_free {
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using addrinfo_list = std::unique_ptr<addrinfo, addrinfo_free>;

}  // namespace

zel::unique_fd metrics_listen(const char* addr_port, std::string& err) {
    std::string text = addr_port ? addr_port : "";
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        err = "give the address as ADDR:PORT or :PORT, for example 127.0.0.1:9108";
        return zel::unique_fd();
    }
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // The resolver takes any number and keeps its low 16 bits, so 99999 would serve on port 34463.
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number > 65535) {
        err = "the port must be a number up to 65535";
        return zel::unique_fd();
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // No address (":9108"), as other exporters take it: every address of the host. An IPv6 socket open to
    // IPv4 as well serves both; a host without IPv6 gets the IPv4 wildcard.
    if (host.empty()) {
        sockaddr_in6 any6{};
        any6.sin6_family = AF_INET6;
        any6.sin6_addr = in6addr_any;
        any6.sin6_port = htons(static_cast<uint16_t>(number));
        zel::unique_fd fd6(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd6) {
            const int one = 1, zero = 0;
            setsockopt(fd6.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (setsockopt(fd6.get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) == 0 &&
                bind(fd6.get(), reinterpret_cast<const sockaddr*>(&any6), sizeof any6) == 0 &&
                listen(fd6.get(), 16) == 0)
                return fd6;
            const int e = errno;
            fd6.reset();
            // In use is in use for IPv4 too; only a host without IPv6 is tried again.
            if (e != EAFNOSUPPORT && e != EADDRNOTAVAIL) {
                err = std::strerror(e);
                return zel::unique_fd();
            }
        }
        host = "0.0.0.0";
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int g = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (g != 0) {
        err = std::string("not a numeric address and port: ") + gai_strerror(g);
        return zel::unique_fd();
    }
    const addrinfo_list res(found);
    zel::unique_fd fd(socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int rc = fd ? 0 : -1;
    if (rc == 0) {
        const int one = 1;
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        rc = bind(fd.get(), res->ai_addr, res->ai_addrlen);
    }
    if (rc == 0) rc = listen(fd.get(), 16);
    if (rc != 0) {
        err = std::strerror(errno);
        return zel::unique_fd();
    }
    return fd;
}

namespace {

// The leading words of a message's format, which name it in its suppression line.
std::string message_name(const char* format) {
    const char* end = format + std::strcspn(format, "%(:.\n");
    while (end > format && end[-1] == ' ') --end;
    return end > format ? std::string(format, end) : std::string("HTTP server message");
}

// what: the message's name, when its leading words are not.
server_message& message_slot(metrics_server& s, const char* format, const char* what) {
    for (size_t i = 0; i < s.message_count; ++i)
        if (s.messages[i].format == format) return s.messages[i];
    if (s.message_count == kLogSlots) return s.messages[kLogSlots - 1];
    server_message& m = s.messages[s.message_count++];
    m.format = format;
    m.what = what ? what : message_name(format);
    return m;
}

void write_limited(metrics_server& s, const char* what, const char* format, va_list ap) {
    server_message& m = message_slot(s, format, what);
    const zel::rate_verdict v = zel::rate_limit_note(m.limit, monotonic_ns());
    if (v.summary != 0) zel::write_suppressed(stderr, m.what.c_str(), v.summary);
    if (v.write) std::vfprintf(stderr, format, ap);
}

void log_message(void* cls, const char* format, va_list ap) {
    write_limited(*static_cast<metrics_server*>(cls), nullptr, format, ap);
}

void messages_due(metrics_server& s, int64_t now_ns) {
    for (size_t i = 0; i < s.message_count; ++i)
        if (const uint64_t n = zel::rate_limit_due(s.messages[i].limit, now_ns))
            zel::write_suppressed(stderr, s.messages[i].what.c_str(), n);
}

metrics_client* client_of_fd(metrics_server& s, int fd) {
    for (metrics_client& c : s.clients)
        if (c.fd == fd && !c.t.closing) return &c;
    return nullptr;
}

// The server takes a connection over (when it was handed over) or lets it go.
void notify_connection(void* cls, MHD_Connection* conn, void** socket_context,
                       MHD_ConnectionNotificationCode code) {
    auto& s = *static_cast<metrics_server*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD);
        *socket_context = info ? client_of_fd(s, info->connect_fd) : nullptr;
        return;
    }
    auto* gone = static_cast<metrics_client*>(*socket_context);
    if (gone) s.clients.remove_if([gone](const metrics_client& c) { return &c == gone; });
}

void drop_waiting(metrics_server& s, std::list<metrics_client>::iterator it) {
    close(it->fd);
    s.clients.erase(it);
}

// Closes a connection that the server holds: its next turn sees the end and lets it go.
void shut(metrics_client& c) {
    shutdown(c.fd, SHUT_RDWR);
    c.t.closing = true;
}

void close_client(metrics_server& s, std::list<metrics_client>::iterator it) {
    if (it->t.first_byte_ms < 0)
        drop_waiting(s, it);
    else
        shut(*it);
}

// Makes room for one more connection.
void make_room(metrics_server& s) {
    const auto victim = conn_make_room(s.clients.begin(), s.clients.end(),
                                       [](const metrics_client& c) -> const conn_times& { return c.t; });
    if (victim != s.clients.end()) close_client(s, victim);
}

void watch_listen(metrics_server& s, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &listen_tag;
    epoll_ctl(s.epoll_fd.get(), EPOLL_CTL_MOD, s.listen_fd.get(), &ev);
}

void say(metrics_server& s, const char* what, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    write_limited(s, what, format, ap);
    va_end(ap);
}

// Out of descriptors, or the like: the waiting connection stays ready, so the listening socket is left alone
// for a while rather than tried on every turn.
void pause_accepting(metrics_server& s, int64_t now, int err) {
    say(s, "zel-collect: metrics: accept", "zel-collect: metrics: accept: %s\n", std::strerror(err));
    s.accept_paused_until_ms = now + kAcceptPauseMs;
    watch_listen(s, 0);
}

void resume_accepting(metrics_server& s, int64_t now) {
    if (s.accept_paused_until_ms < 0 || now < s.accept_paused_until_ms) return;
    s.accept_paused_until_ms = -1;
    watch_listen(s, EPOLLIN);
}

void accept_clients(metrics_server& s, int64_t now) {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        metrics_client c;
        c.addr_len = sizeof c.addr;
        c.fd = accept4(s.listen_fd.get(), reinterpret_cast<sockaddr*>(&c.addr), &c.addr_len,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c.fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                pause_accepting(s, now, errno);
            return;
        }
        make_room(s);
        c.t.accepted_ms = now;
        s.clients.push_back(c);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &s.clients.back();
        if (epoll_ctl(s.epoll_fd.get(), EPOLL_CTL_ADD, c.fd, &ev) != 0)
            drop_waiting(s, std::prev(s.clients.end()));
    }
}

// The first byte (or the end) came: from here the server reads the request.
void hand_over(metrics_server& s, metrics_client& c, int64_t now) {
    epoll_ctl(s.epoll_fd.get(), EPOLL_CTL_DEL, c.fd, nullptr);
    c.t.first_byte_ms = now;
    // The server closes the socket when it refuses it, and then has never told of it.
    if (MHD_add_connection(s.daemon, c.fd, reinterpret_cast<const sockaddr*>(&c.addr), c.addr_len) != MHD_YES)
        s.clients.remove_if([&c](const metrics_client& x) { return &x == &c; });
}

// Closes the connections whose time is up.
void expire(metrics_server& s, int64_t now) {
    for (auto it = s.clients.begin(); it != s.clients.end();) {
        const auto at = it++;
        if (conn_expired(at->t, now)) close_client(s, at);
    }
}

// Milliseconds until the endpoint's own next deadline (INT_MAX: none).
int own_timeout_ms(const metrics_server& s, int64_t now) {
    int64_t next = s.accept_paused_until_ms < 0 ? INT64_MAX : s.accept_paused_until_ms;
    for (const metrics_client& c : s.clients) next = std::min(next, conn_deadline(c.t));
    const int64_t now_ns = monotonic_ns();
    for (size_t i = 0; i < s.message_count; ++i) {
        const int64_t due = zel::rate_limit_next(s.messages[i].limit);
        if (due != INT64_MAX) next = std::min(next, (due - now_ns + 999999) / 1000000 + now);
    }
    if (next == INT64_MAX) return INT_MAX;
    return next <= now ? 0 : static_cast<int>(std::min<int64_t>(next - now, INT_MAX));
}

}  // namespace

metrics_server_handle metrics_start(zel::unique_fd listen_fd, metrics_source* source, std::string& err) {
    metrics_server_handle s(new metrics_server);
    s->source = source;
    s->listen_fd = std::move(listen_fd);
    s->epoll_fd.reset(epoll_create1(EPOLL_CLOEXEC));
    // No thread of its own and no locking: the collector's loop runs it between lines. Its limit leaves room
    // for the connections that were closed to make room and that it has not yet let go.
    s->daemon = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_USE_ERROR_LOG | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, answer, s.get(),
        MHD_OPTION_EXTERNAL_LOGGER, log_message, s.get(), MHD_OPTION_NOTIFY_CONNECTION, notify_connection,
        s.get(), MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(2 * kConnectionLimit + kAcceptsPerTurn),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kIdleTimeoutMs / 1000), MHD_OPTION_END);
    const MHD_DaemonInfo* info =
        s->daemon ? MHD_get_daemon_info(s->daemon, MHD_DAEMON_INFO_EPOLL_FD) : nullptr;
    epoll_event on_listen{}, on_server{};
    on_listen.events = on_server.events = EPOLLIN;
    on_listen.data.ptr = &listen_tag;
    on_server.data.ptr = &server_tag;
    if (!s->epoll_fd || !info ||
        epoll_ctl(s->epoll_fd.get(), EPOLL_CTL_ADD, s->listen_fd.get(), &on_listen) != 0 ||
        epoll_ctl(s->epoll_fd.get(), EPOLL_CTL_ADD, info->epoll_fd, &on_server) != 0) {
        err = "the HTTP server could not start";
        return nullptr;
    }
    return s;
}

int metrics_poll_fd(const metrics_server* s) { return s->epoll_fd.get(); }

int metrics_timeout_ms(const metrics_server* s) {
    int ms = own_timeout_ms(*s, monotonic_ms());
    MHD_UNSIGNED_LONG_LONG server_ms = 0;
    if (MHD_get_timeout(s->daemon, &server_ms) == MHD_YES)
        ms = static_cast<int>(
            std::min<MHD_UNSIGNED_LONG_LONG>(server_ms, static_cast<MHD_UNSIGNED_LONG_LONG>(ms)));
    return ms == INT_MAX ? -1 : ms;
}

void metrics_run(metrics_server* s) {
    const int64_t now = monotonic_ms();
    std::array<epoll_event, 32> ready{};
    const int n = epoll_wait(s->epoll_fd.get(), ready.data(), static_cast<int>(ready.size()), 0);
    // Connections that sent their first byte go over before new ones come in: making room for those may
    // close one of them.
    bool incoming = false;
    for (int i = 0; i < n; ++i) {
        void* what = ready[static_cast<size_t>(i)].data.ptr;
        if (what == &listen_tag)
            incoming = true;
        else if (what != &server_tag)
            hand_over(*s, *static_cast<metrics_client*>(what), now);
    }
    if (incoming) accept_clients(*s, now);
    resume_accepting(*s, now);
    expire(*s, now);
    MHD_run(s->daemon);
    messages_due(*s, monotonic_ns());
}

}  // namespace zel::collect
