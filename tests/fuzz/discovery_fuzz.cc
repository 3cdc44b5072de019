// Fuzz target of the discovery server's request handling: any datagram, on any receiving interface, with any
// answer of the control tool. Beyond surviving, every run checks that only the fixed command lines reach the
// shell, that exactly the requests the server serves get a reply, and that the reply's fixed fields, lengths
// and NUL terminations hold whatever the request and the tool said.
//
// Input: one flag byte (interface, sender address, tool results), the state query's answer line and the set
// command's first line (each a length byte and its text), then the datagram itself.
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/discovery_msg.h"
#include "discovery/request.h"

namespace {

constexpr const char* kHostName = "fuzzhost";

struct byte_reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // A control tool line as run_first_line leaves it: at most 127 characters, no line end, no NUL inside.
    std::string line() {
        std::size_t len = byte();
        if (len > n) len = n;
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        s = s.substr(0, s.find_first_of(std::string_view("\r\n\0", 3)));
        return s.substr(0, zel::ixu::line_len - 1);
    }
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "discovery_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

const char* host_file() {
    static std::string path = [] {
        char name[] = "/tmp/zel-fuzz-host.XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) fail("cannot make the host name file");
        std::string text = std::string(kHostName) + "\n";
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("host name file");
        close(fd);
        std::atexit([] { unlink(host_file()); });
        return std::string(name);
    }();
    return path.c_str();
}

FILE* null_sink() {
    static FILE* f = std::fopen("/dev/null", "w");
    return f;
}

bool is_known_command(const std::string& cmd) {
    static const std::vector<std::string> known = [] {
        std::vector<std::string> v;
        for (const char* port : {"a", "b"}) {
            v.push_back(std::string(zel::ixu::tool_path) + " show \"loopback " + port + " layer\" 2>&1");
            for (const char* layer : {"1", "2", "3", "4", "off"})
                v.push_back(std::string(zel::ixu::tool_path) + " configure \"loopback " + port + " layer " +
                            layer + "\" 2>&1");
        }
        return v;
    }();
    for (const auto& k : known)
        if (k == cmd) return true;
    return false;
}

// The state the query answer stands for, by the answer form "layer: WORD"; -1 without a word.
int expected_state(const std::string& line) {
    char word[32] = {};
    if (std::sscanf(line.c_str(), "layer: %31s", word) != 1) return -1;
    if (std::strcmp(word, "off") == 0) return 5;
    // A number beyond int stands for the nearest int, not for whatever atoi's overflow makes of it.
    const long v = std::strtol(word, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in{data, size};
    const std::uint8_t flags = in.byte();
    const std::string query_line = in.line();
    const std::string set_line = in.line();
    const int query_rc = (flags & 0x08) ? -1 : 0;
    const int set_rc = (flags & 0x10) ? -1 : 0;

    static constexpr std::array<std::string_view, 4> ifaces = {"gbe0", "gbe1", "eth0", "gbe00"};
    zel::ixu::receive_facts facts;
    facts.if_name = ifaces[flags & 3];
    facts.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    facts.local_addr = 0x010012c6;  // 198.18.0.1
    facts.sender_addr = (flags & 0x04) ? facts.local_addr : 0x020012c6;

    // The datagram in a heap block of exactly its size, so that any read beyond it is caught.
    const std::size_t dlen = in.n;
    std::unique_ptr<std::uint8_t[]> dgram(new std::uint8_t[dlen ? dlen : 1]);
    if (dlen) std::memcpy(dgram.get(), in.p, dlen);
    const std::span<const std::uint8_t> datagram(dgram.get(), dlen);

    std::vector<std::string> calls;
    zel::ixu::request_env env;
    env.host_name_path = host_file();
    env.log.verbose = (flags & 0x20) ? null_sink() : nullptr;
    env.log.err = null_sink();
    env.run = [&](const char* command, zel::ixu::line_buffer out) {
        calls.emplace_back(command);
        const bool query = std::strstr(command, " show ") != nullptr;
        const std::string& line = query ? query_line : set_line;
        std::snprintf(out.data(), out.size(), "%s", line.c_str());
        return query ? query_rc : set_rc;
    };

    std::array<std::uint8_t, zel::ixu::msg_size> reply;
    reply.fill(0xA5);
    const bool answered = zel::ixu::handle_request(datagram, facts, env, reply);

    for (const auto& c : calls) check(is_known_command(c), "a command line outside the fixed forms was run");
    check(calls.size() <= 3, "more control tool runs than one request needs");

    const bool served_iface = (flags & 3) < 2;
    const bool eligible = !(flags & 0x04) && dlen >= zel::ixu::min_request_len && served_iface;
    const std::uint8_t code = dlen > zel::ixu::off_code ? dgram[zel::ixu::off_code] : 0;
    const std::uint8_t type = dlen > zel::ixu::off_type ? dgram[zel::ixu::off_type] : 0;
    (void)type;
    const int state = query_rc == 0 ? expected_state(query_line) : -1;
    bool want = false;
    if (eligible && code == zel::ixu::code_discovery) want = state >= 0;
    if (eligible && code == zel::ixu::code_command) want = true;
    check(answered == want, "reply given or withheld against the request rules");
    if (!eligible) check(calls.empty(), "the control tool ran for a dropped request");

    if (!answered) {
        for (std::uint8_t b : reply) check(b == 0xA5, "reply buffer written for an unanswered request");
        return 0;
    }
    const std::uint8_t* r = reply.data();
    check(std::memcmp(r, "RVX\0", 4) == 0, "reply signature");
    check(all_zero(r + 4, 18), "first reserved field not zero");
    check(r[zel::ixu::off_code] == zel::ixu::code_reply, "reply code");
    check(std::memcmp(r + zel::ixu::off_mac, facts.mac.data(), 6) == 0, "reply MAC");
    check(std::memcmp(r + zel::ixu::off_ipv4, &facts.local_addr, 4) == 0, "reply address");
    check(all_zero(r + 66, 4), "second reserved field not zero");
    const char* host = reinterpret_cast<const char*>(r + zel::ixu::off_host_name);
    check(strnlen(host, zel::ixu::host_name_len) < zel::ixu::host_name_len,
          "host name without NUL in its field");
    check(std::strcmp(host, kHostName) == 0, "host name");
    check(all_zero(r + zel::ixu::off_host_name + std::strlen(host),
                   zel::ixu::host_name_len - std::strlen(host)),
          "host name field not zero-padded");
    const char* info = reinterpret_cast<const char*>(r + zel::ixu::off_info);
    const std::size_t ilen = strnlen(info, zel::ixu::info_field_len);
    check(ilen < zel::ixu::info_field_len, "info without NUL in its field");
    check(all_zero(r + zel::ixu::off_info + ilen, zel::ixu::info_field_len - ilen),
          "info field not zero-padded");
    std::uint8_t kind_bytes[4];
    std::memcpy(kind_bytes, r + zel::ixu::off_reply_kind, 4);
    const std::uint32_t kind = zel::ixu::get_le32(kind_bytes);
    if (code == zel::ixu::code_discovery) {
        check(kind == zel::ixu::kind_discovery, "discovery reply kind");
        check(ilen == 0, "discovery reply with info text");
        check(r[zel::ixu::off_type] == static_cast<std::uint8_t>(state), "discovery state code");
    } else {
        check(kind == zel::ixu::kind_command, "command reply kind");
        check(std::string(info) == set_line, "command reply info is not the tool's first line");
        const int want_state = set_rc != 0 || state < 0 ? 255 : state;
        check(r[zel::ixu::off_type] == static_cast<std::uint8_t>(want_state), "command state code");
    }
    return 0;
}
