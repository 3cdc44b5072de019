// Thin socket shell around request handling: receive a datagram with its interface and local address, look up
// the interface's hardware address, let the request handler decide, send what it built.
#include "discovery/server.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/receive_header.h"
#include "common/unique_fd.h"
#include "common/version_line.h"
#include "discovery/discovery_msg.h"
#include "discovery/host_name.h"
#include "discovery/request.h"

namespace zel::ixu {
namespace {

constexpr int long_help = 256;
constexpr int long_version = 257;

void print_help() {
    std::puts("ixu-discovery server\n");
    std::puts("Options:");
    std::puts("  -v --- enable verbose mode");
    std::puts("  -h --- show this help");
    std::puts("  -p <PORT> --- set port for listen");
}

// A port is a plain decimal number that a UDP socket can bind to.
int parse_port(const char* text, int& port) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 1 || v > 65535) return -1;
    port = static_cast<int>(v);
    return 0;
}

std::array<char, INET_ADDRSTRLEN> addr_text(in_addr a) {
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &a, text.data(), text.size());
    return text;
}

const in_pktinfo* find_pktinfo(msghdr& mh) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
            c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo)))
            return reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c));
    }
    return nullptr;
}

// Send failures that the sender's address and port cause: port 0 (EINVAL), a broadcast address (EACCES), an
// address without a route (ENETUNREACH, EHOSTUNREACH). One datagram with such a return address must not end
// the server: the request goes unanswered.
bool unreachable_return_address(int err) {
    return err == EINVAL || err == EACCES || err == ENETUNREACH || err == EHOSTUNREACH;
}

int open_socket(int port, zel::unique_fd& sock) {
    sock.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) {
        std::perror("socket");
        return 1;
    }
    int on = 1;
    if (setsockopt(sock.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) < 0) {
        std::perror("setsockopt IP_PKTINFO");
        return 1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        std::perror("bind");
        return 1;
    }
    return 0;
}

// One turn of the loop; 0 to go on, otherwise the exit status.
int serve_one(int fd, bool verbose) {
    FILE* v = verbose ? stdout : nullptr;
    if (v) {
        std::fputs("recvmsg...", v);
        std::fflush(v);
    }
    std::array<std::uint8_t, msg_size> buf{};
    sockaddr_in from{};
    // Room for the whole packet info record: a smaller buffer would cut off its destination address.
    alignas(cmsghdr) std::array<unsigned char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    iovec iov{buf.data(), buf.size()};
    msghdr mh = zel::receive_header(&from, sizeof from, &iov, control.data(), control.size());
    ssize_t n = recvmsg(fd, &mh, 0);
    if (n < 0) {
        if (errno == EINTR) return 0;
        std::perror("recvfrom");
        return 1;
    }
    if (v) {
        std::fprintf(v, "receive %d bytes ", static_cast<int>(n));
        std::fprintf(v, "from %s:%hu ", addr_text(from.sin_addr).data(), ntohs(from.sin_port));
    }
    const in_pktinfo* pi = find_pktinfo(mh);
    if (!pi) {
        if (v) std::fprintf(v, "no packet info, dropped\n");
        return 0;
    }
    char if_name[IF_NAMESIZE] = {};
    if (!if_indextoname(static_cast<unsigned>(pi->ipi_ifindex), if_name)) {
        std::perror("if_indextoname");
        return 1;
    }
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, if_name, sizeof if_name);
    if (ioctl(fd, SIOCGIFHWADDR, &ifr) < 0) {
        std::perror("ioctl(SIOCGIFHWADDR)");
        return 1;
    }
    if (v) {
        std::fprintf(v, "interface %s\n", if_name);
        std::fprintf(v, "local ip %s\n", addr_text(pi->ipi_spec_dst).data());
        std::fprintf(v, "dst ip %s\n", addr_text(pi->ipi_addr).data());
    }

    receive_facts facts;
    facts.if_name = if_name;
    std::memcpy(facts.mac.data(), ifr.ifr_hwaddr.sa_data, facts.mac.size());
    facts.local_addr = pi->ipi_spec_dst.s_addr;
    facts.sender_addr = from.sin_addr.s_addr;
    request_env env;
    env.host_name_path = host_name_path;
    env.log.verbose = v;

    std::array<std::uint8_t, msg_size> reply{};
    bool answer = handle_request(std::span(buf.data(), static_cast<std::size_t>(n)), facts, env, reply);
    if (answer) {
        if (sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from) < 0) {
            const int e = errno;
            std::perror("sendto()");
            // A return address no reply can reach is the request's fault; other failures end the server.
            if (!unreachable_return_address(e)) return 1;
        } else if (v) {
            std::fputs("OK", v);
        }
    }
    if (v) std::fflush(v);
    return 0;
}

}  // namespace

int parse_options(int argc, char** argv, server_settings& settings) {
    // The long forms behave as in every program of the package: on standard output, status 0. -h keeps its
    // status 1, and an unknown option is still named and otherwise ignored.
    static constexpr option long_options[] = {
        {"help", no_argument, nullptr, long_help},
        {"version", no_argument, nullptr, long_version},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "p:hv", long_options, nullptr)) != -1) {
        switch (c) {
            case 'p':
                if (parse_port(optarg, settings.port) != 0) {
                    std::fprintf(stderr, "invalid port: %s\n", optarg);
                    return 1;
                }
                break;
            case 'v':
                settings.verbose = true;
                break;
            case 'h':
                print_help();
                return 1;
            case long_help:
                print_help();
                return exit_now_ok;
            case long_version:
                zel::print_version_line(stdout, "ixu-discovery", "ZEL discovery and loopback command server",
                                        zel::kPackageVersion);
                return exit_now_ok;
            default:
                break;  // getopt has already named the letter
        }
    }
    return 0;
}

int run_server(const server_settings& settings) {
    // The trace goes out as it is written, so that in a log holding both streams every message on standard
    // error stands where it happened among the trace's lines.
    if (settings.verbose) std::setvbuf(stdout, nullptr, _IONBF, 0);
    zel::unique_fd sock;
    if (int rc = open_socket(settings.port, sock)) return rc;
    for (;;) {
        if (int rc = serve_one(sock.get(), settings.verbose)) return rc;
    }
}

}  // namespace zel::ixu
