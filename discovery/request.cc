// Request handling: which requests are dropped, what the control tool is asked, and what the reply holds.
#include "discovery/request.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "discovery/host_name.h"

namespace zel::ixu {
namespace {

std::array<char, INET_ADDRSTRLEN> addr_text(std::uint32_t addr) {
    std::array<char, INET_ADDRSTRLEN> text{};
    in_addr a{};
    a.s_addr = addr;
    inet_ntop(AF_INET, &a, text.data(), text.size());
    return text;
}

struct outcome {
    std::uint8_t result = 0;
    std::uint32_t kind = 0;
};

// The loopback part of a request: false when it gets no reply.
bool serve(const discovery_msg& req, const char* port, line_buffer info, const request_env& env, outcome& o) {
    FILE* v = env.log.verbose;
    switch (req.code) {
        case code_discovery: {
            if (v) std::fputs("Discovery", v);
            int state = query_loopback_layer(port, env.run, env.log);
            if (state < 0) return false;
            o.kind = kind_discovery;
            o.result = static_cast<std::uint8_t>(state);
            return true;
        }
        case code_command: {
            if (v) std::fputs("Command", v);
            int state = state_failed;
            if (set_loopback_layer(layer_word(req.type), port, info, env.run, env.log) == 0) {
                state = query_loopback_layer(port, env.run, env.log);
                if (state < 0) state = state_failed;
            }
            o.kind = kind_command;
            o.result = static_cast<std::uint8_t>(state);
            return true;
        }
        default:
            if (v) std::fprintf(v, "code: %u\n", static_cast<unsigned>(req.code));
            return false;
    }
}

}  // namespace

bool handle_request(std::span<const std::uint8_t> datagram, const receive_facts& facts,
                    const request_env& env, std::span<std::uint8_t, msg_size> out) {
    FILE* v = env.log.verbose;
    // Our own address as sender means this is one of our replies, or a spoofed request, coming back.
    if (facts.sender_addr == facts.local_addr) {
        if (v) std::fprintf(v, "Same IP address: %s\n", addr_text(facts.sender_addr).data());
        return false;
    }
    if (datagram.size() < min_request_len) {
        if (v) std::fprintf(v, "short datagram ignored\n");
        return false;
    }
    const discovery_msg req = msg_from_bytes(datagram);
    // The signature is not checked and need not end with a NUL.
    if (v) std::fprintf(v, "id: %.4s\n", req.signature);
    if (v) std::fprintf(v, "type: %u\n", static_cast<unsigned>(req.type));

    const char* port = port_letter(facts.if_name);
    if (!port) {
        std::fprintf(env.log.err, "error: can't interact with inteface %.*s",
                     static_cast<int>(facts.if_name.size()), facts.if_name.data());
        return false;
    }

    std::array<char, line_len> info{};
    outcome o;
    if (!serve(req, port, info, env, o)) return false;

    if (v) std::fprintf(v, "Responding...");
    discovery_msg reply{};
    std::memcpy(reply.signature, reply_signature, sizeof reply.signature);
    reply.code = code_reply;
    reply.type = o.result;
    read_host_name(env.host_name_path, reply.host_name);
    // The info buffer is shorter than the field, so the text always keeps a NUL inside the field.
    static_assert(line_len < info_field_len);
    std::copy_n(info.begin(), strnlen(info.data(), line_len - 1), reply.info);
    if (v) std::fprintf(v, "info  %s\n", reply.info);
    std::copy(facts.mac.begin(), facts.mac.end(), reply.mac);
    std::memcpy(reply.ipv4, &facts.local_addr, sizeof reply.ipv4);
    put_le32(reply.reply_kind, o.kind);
    msg_to_bytes(reply, out);
    return true;
}

}  // namespace zel::ixu
