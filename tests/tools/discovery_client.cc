// zel-discovery-client: sends one discovery server request and prints the fields of the reply, or "no reply"
// after a bounded wait. With --then-to it afterwards sends a plain discovery request from a second socket and
// waits for that reply first, so that a missing reply to the first request is known without guessing a delay.
#include <arpa/inet.h>
#include <getopt.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "common/mac_addr.h"
#include "common/unique_fd.h"

namespace {

constexpr std::size_t msg_size = 204;

const char* kUsage =
    "Usage: zel-discovery-client --to ADDR [options]\n"
    "Sends a 204-byte request and prints the reply fields (size, signature, code, result, kind, host, mac,\n"
    "addr, info, reserved, from), one per line, or \"no reply\".\n"
    "  --to ADDR        destination IPv4 address (may be a broadcast address)\n"
    "  --port N         destination UDP port (default 32792)\n"
    "  --code N         code byte 22 (default 2, discovery)\n"
    "  --type N         type byte 23 (default 0)\n"
    "  --sig TEXT       signature, up to 4 bytes (default ABCD)\n"
    "  --len N          datagram length, 0 to 204 (default 204)\n"
    "  --from ADDR      source address, also one this host does not own\n"
    "  --dev IFACE      send through this interface\n"
    "  --wait SECS      how long to wait for a reply (default 3)\n"
    "  --then-to ADDR   then send a discovery request from another socket to ADDR (same port) and wait for\n"
    "                   its reply; exits 2 when that one stays unanswered\n"
    "  --then-port N    destination port of that later request (default: --port)\n"
    "  --then-code N    its code byte (default 2)\n"
    "  --then-type N    its type byte (default 0)\n";

struct options {
    std::string to, from, dev, then_to;
    int port = 32792, code = 2, type = 0, len = static_cast<int>(msg_size), wait_s = 3;
    int then_port = 0, then_code = 2, then_type = 0;
    std::string sig = "ABCD";
};

int parse_int(const char* text, int lo, int hi, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < lo || v > hi) {
        std::fprintf(stderr, "bad number: %s\n", text);
        return -1;
    }
    out = static_cast<int>(v);
    return 0;
}

// The options that take a text as it is, and those that take a number in a range.
struct text_option {
    int opt;
    std::string options::*field;
};
constexpr text_option kTextOptions[] = {
    {'t', &options::to},  {'s', &options::sig},     {'f', &options::from},
    {'d', &options::dev}, {'T', &options::then_to},
};
struct int_option {
    int opt;
    int lo, hi;
    int options::*field;
};
constexpr int_option kIntOptions[] = {
    {'p', 1, 65535, &options::port},    {'c', 0, 255, &options::code},
    {'y', 0, 255, &options::type},      {'l', 0, static_cast<int>(msg_size), &options::len},
    {'w', 1, 30, &options::wait_s},     {'P', 1, 65535, &options::then_port},
    {'C', 0, 255, &options::then_code}, {'Y', 0, 255, &options::then_type},
};

int parse(int argc, char** argv, options& o) {
    static const option longopts[] = {{"to", required_argument, nullptr, 't'},
                                      {"port", required_argument, nullptr, 'p'},
                                      {"code", required_argument, nullptr, 'c'},
                                      {"type", required_argument, nullptr, 'y'},
                                      {"sig", required_argument, nullptr, 's'},
                                      {"len", required_argument, nullptr, 'l'},
                                      {"from", required_argument, nullptr, 'f'},
                                      {"dev", required_argument, nullptr, 'd'},
                                      {"wait", required_argument, nullptr, 'w'},
                                      {"then-to", required_argument, nullptr, 'T'},
                                      {"then-port", required_argument, nullptr, 'P'},
                                      {"then-code", required_argument, nullptr, 'C'},
                                      {"then-type", required_argument, nullptr, 'Y'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "h", longopts, nullptr)) != -1) {
        if (c == 'h') {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        const text_option* t = std::find_if(std::begin(kTextOptions), std::end(kTextOptions),
                                            [c](const text_option& r) { return r.opt == c; });
        if (t != std::end(kTextOptions)) {
            o.*(t->field) = optarg;
            continue;
        }
        const int_option* n = std::find_if(std::begin(kIntOptions), std::end(kIntOptions),
                                           [c](const int_option& r) { return r.opt == c; });
        if (n == std::end(kIntOptions) || parse_int(optarg, n->lo, n->hi, o.*(n->field)) != 0) return -1;
    }
    if (o.to.empty()) {
        std::fputs(kUsage, stderr);
        return -1;
    }
    return 0;
}

int address(const std::string& text, int port, sockaddr_in& sa) {
    sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, text.c_str(), &sa.sin_addr) != 1) {
        std::fprintf(stderr, "bad address: %s\n", text.c_str());
        return -1;
    }
    return 0;
}

zel::unique_fd open_client(const options& o, bool use_from) {
    zel::unique_fd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) {
        std::perror("socket");
        return s;
    }
    int on = 1;
    setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (!o.dev.empty() && setsockopt(s.get(), SOL_SOCKET, SO_BINDTODEVICE, o.dev.c_str(),
                                     static_cast<socklen_t>(o.dev.size())) < 0) {
        std::perror("SO_BINDTODEVICE");
        return zel::unique_fd();
    }
    if (use_from && !o.from.empty()) {
        // A source address that belongs to someone else needs a transparent socket.
        if (setsockopt(s.get(), IPPROTO_IP, IP_TRANSPARENT, &on, sizeof on) < 0) {
            std::perror("IP_TRANSPARENT");
            return zel::unique_fd();
        }
        sockaddr_in src{};
        if (address(o.from, 0, src) < 0) return zel::unique_fd();
        if (bind(s.get(), reinterpret_cast<sockaddr*>(&src), sizeof src) < 0) {
            std::perror("bind");
            return zel::unique_fd();
        }
    }
    return s;
}

int send_request(int fd, const sockaddr_in& to, int code, int type, const std::string& sig, int len) {
    std::array<std::uint8_t, msg_size> m{};
    std::memcpy(m.data(), sig.data(), sig.size() < 4 ? sig.size() : 4);
    m[22] = static_cast<std::uint8_t>(code);
    m[23] = static_cast<std::uint8_t>(type);
    if (sendto(fd, m.data(), static_cast<std::size_t>(len), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) < 0) {
        std::perror("sendto");
        return -1;
    }
    return 0;
}

// Waits up to ms for one datagram; its length, or -1 when none came.
ssize_t receive(int fd, int ms, std::array<std::uint8_t, 512>& buf, sockaddr_in& from) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    socklen_t fl = sizeof from;
    return recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

void print_text_field(const char* label, const std::uint8_t* p, std::size_t n) {
    std::size_t len = strnlen(reinterpret_cast<const char*>(p), n);
    std::printf("%s %.*s\n", label, static_cast<int>(len), reinterpret_cast<const char*>(p));
    if (len == n) std::printf("%s-unterminated\n", label);
}

void print_reply(const std::array<std::uint8_t, 512>& b, ssize_t n, const sockaddr_in& from) {
    std::printf("size %zd\n", n);
    if (n < static_cast<ssize_t>(msg_size)) return;
    const std::uint8_t* p = b.data();
    print_text_field("signature", p, 4);
    std::printf("code %u\nresult %u\n", p[22], p[23]);
    std::printf("kind %u\n",
                static_cast<unsigned>(p[70] | p[71] << 8 | p[72] << 16 | static_cast<unsigned>(p[73]) << 24));
    print_text_field("host", p + 24, 32);
    std::printf("mac %s\n", zel::format_mac(std::span<const std::uint8_t, 6>(p + 56, 6)).data());
    std::printf("addr %u.%u.%u.%u\n", p[62], p[63], p[64], p[65]);
    print_text_field("info", p + 74, 130);
    // Reserved bytes and the padding behind both texts.
    std::size_t host_len = strnlen(reinterpret_cast<const char*>(p + 24), 32);
    std::size_t info_len = strnlen(reinterpret_cast<const char*>(p + 74), 130);
    bool zero = all_zero(p + 4, 18) && all_zero(p + 66, 4) && all_zero(p + 24 + host_len, 32 - host_len) &&
                all_zero(p + 74 + info_len, 130 - info_len);
    std::printf("reserved %s\n", zero ? "zero" : "nonzero");
    char addr[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
    std::printf("from %s:%u\n", addr, ntohs(from.sin_port));
}

int run(const options& o) {
    sockaddr_in to{};
    if (address(o.to, o.port, to) < 0) return 1;
    zel::unique_fd first = open_client(o, true);
    if (!first) return 1;
    if (send_request(first.get(), to, o.code, o.type, o.sig, o.len) < 0) return 1;
    std::array<std::uint8_t, 512> buf{};
    sockaddr_in from{};
    if (o.then_to.empty()) {
        ssize_t n = receive(first.get(), o.wait_s * 1000, buf, from);
        if (n < 0)
            std::puts("no reply");
        else
            print_reply(buf, n, from);
        return 0;
    }
    // The server serves one request after the other, so once the later request is answered, any reply to
    // the first one has already arrived.
    sockaddr_in then{};
    if (address(o.then_to, o.then_port ? o.then_port : o.port, then) < 0) return 1;
    options plain = o;
    plain.dev.clear();
    zel::unique_fd second = open_client(plain, false);
    if (!second) return 1;
    if (send_request(second.get(), then, o.then_code, o.then_type, "ABCD", static_cast<int>(msg_size)) < 0)
        return 1;
    std::array<std::uint8_t, 512> sbuf{};
    sockaddr_in sfrom{};
    if (receive(second.get(), o.wait_s * 1000, sbuf, sfrom) < 0) {
        std::puts("later request: no reply");
        return 2;
    }
    ssize_t n = receive(first.get(), 0, buf, from);
    if (n < 0)
        std::puts("no reply");
    else
        print_reply(buf, n, from);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (parse(argc, argv, o) < 0) return 1;
    return run(o);
}
