/* The metrics endpoint of zel-collect over libmicrohttpd, in its external event loop mode with epoll. */
#include "collector/metrics_http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

namespace zel::collect {

struct metrics_server {
    MHD_Daemon *daemon = nullptr;
    metrics_source *source = nullptr;
};

namespace {

constexpr const char *content_type = "text/plain; version=0.0.4; charset=utf-8";
// Bytes of the exposition written per turn of the loop.
constexpr size_t scrape_piece = 32768;

struct scrape {
    metrics_snapshot snapshot;
    metrics_cursor cursor{};
    std::string pending;
    size_t at = 0;
    bool more = true;
};

ssize_t read_piece(void *cls, uint64_t, char *buf, size_t max) {
    auto *job = static_cast<scrape *>(cls);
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

void end_scrape(void *cls) { delete static_cast<scrape *>(cls); }

MHD_Result queue_text(MHD_Connection *conn, unsigned status, const std::string &body, const char *type) {
    MHD_Response *r =
        MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result rc = MHD_queue_response(conn, status, r);
    MHD_destroy_response(r);
    return rc;
}

MHD_Result answer(void *cls, MHD_Connection *conn, const char *url, const char *method, const char *,
                  const char *, size_t *upload_size, void **) {
    auto *server = static_cast<metrics_server *>(cls);
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        *upload_size = 0;
        return queue_text(conn, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n", "text/plain");
    }
    if (std::strcmp(url, "/metrics") != 0)
        return queue_text(conn, MHD_HTTP_NOT_FOUND, "see /metrics\n", "text/plain");
    metrics_source *src = server->source;
    flow_names_refresh(src->names);
    const collector_state &c = *src->state;
    const collect_counts counts{static_cast<uint64_t>(c.lines), static_cast<uint64_t>(c.skipped),
                                static_cast<uint64_t>(c.queue.size())};
    // The figures are taken now; the text is written as the client takes it, a piece per turn of the loop.
    auto *job = new scrape;
    job->snapshot = metrics_snapshot_of(*src->metrics, counts, src->iface, flow_names_lookup, &src->names);
    MHD_Response *r =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, scrape_piece, read_piece, job, end_scrape);
    if (!r) {
        delete job;
        return MHD_NO;
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, content_type);
    const MHD_Result rc = MHD_queue_response(conn, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return rc;
}

}  // namespace

void metrics_server_deleter::operator()(metrics_server *s) const {
    if (s->daemon) MHD_stop_daemon(s->daemon);
    delete s;
}

int metrics_listen(const char *addr_port, std::string *err) {
    std::string text = addr_port ? addr_port : "";
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        *err = "give the address as ADDR:PORT or :PORT, for example 127.0.0.1:9108";
        return -1;
    }
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // The resolver takes any number and keeps its low 16 bits, so 99999 would serve on port 34463.
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number > 65535) {
        *err = "the port must be a number up to 65535";
        return -1;
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // No address (":9108"), as other exporters take it: every address of the host. An IPv6 socket open to
    // IPv4 as well serves both; a host without IPv6 gets the IPv4 wildcard.
    if (host.empty()) {
        sockaddr_in6 any6{};
        any6.sin6_family = AF_INET6;
        any6.sin6_addr = in6addr_any;
        any6.sin6_port = htons(static_cast<uint16_t>(number));
        const int fd6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd6 >= 0) {
            const int one = 1, zero = 0;
            setsockopt(fd6, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) == 0 &&
                bind(fd6, reinterpret_cast<const sockaddr *>(&any6), sizeof any6) == 0 &&
                listen(fd6, 16) == 0)
                return fd6;
            const int e = errno;
            close(fd6);
            // In use is in use for IPv4 too; only a host without IPv6 is tried again.
            if (e != EAFNOSUPPORT && e != EADDRNOTAVAIL) {
                *err = std::strerror(e);
                return -1;
            }
        }
        host = "0.0.0.0";
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *res = nullptr;
    const int g = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (g != 0) {
        *err = std::string("not a numeric address and port: ") + gai_strerror(g);
        return -1;
    }
    const int fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int rc = fd < 0 ? -1 : 0;
    if (rc == 0) {
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        rc = bind(fd, res->ai_addr, res->ai_addrlen);
    }
    if (rc == 0) rc = listen(fd, 16);
    if (rc != 0) {
        *err = std::strerror(errno);
        if (fd >= 0) close(fd);
        freeaddrinfo(res);
        return -1;
    }
    freeaddrinfo(res);
    return fd;
}

metrics_server_handle metrics_start(int listen_fd, metrics_source *source, std::string *err) {
    metrics_server_handle s(new metrics_server);
    s->source = source;
    // No thread of its own and no locking: the collector's loop runs it between lines.
    s->daemon = MHD_start_daemon(MHD_USE_EPOLL | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, answer, s.get(),
                                 MHD_OPTION_LISTEN_SOCKET, listen_fd, MHD_OPTION_CONNECTION_LIMIT, 16u,
                                 MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
    if (!s->daemon) {
        close(listen_fd);
        *err = "the HTTP server could not start";
        return nullptr;
    }
    return s;
}

int metrics_poll_fd(const metrics_server *s) {
    const MHD_DaemonInfo *info = MHD_get_daemon_info(s->daemon, MHD_DAEMON_INFO_EPOLL_FD);
    return info ? info->epoll_fd : -1;
}

int metrics_timeout_ms(const metrics_server *s) {
    MHD_UNSIGNED_LONG_LONG ms = 0;
    if (MHD_get_timeout(s->daemon, &ms) != MHD_YES) return -1;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void metrics_run(metrics_server *s) { MHD_run(s->daemon); }

}  // namespace zel::collect
