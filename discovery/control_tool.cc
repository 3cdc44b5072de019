// Port and layer tables, the control tool's command lines, and the runs that read its first output line.
#include "discovery/control_tool.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zel::ixu {
namespace {

struct port_entry {
    std::string_view if_name;
    const char* letter;
};
constexpr std::array<port_entry, 2> port_table{{{"gbe0", "a"}, {"gbe1", "b"}}};

struct layer_entry {
    std::uint8_t type;
    const char* word;
};
// Odd types switch a layer off; every type not listed does too.
constexpr std::array<layer_entry, 7> layer_table{{
    {4, "1"},
    {5, "off"},
    {6, "2"},
    {7, "off"},
    {8, "3"},
    {9, "off"},
    {10, "4"},
}};
constexpr const char* layer_default = "off";

constexpr const char* cant_execute = "error: can't execute command";

struct pipe_closer {
    void operator()(FILE* f) const { pclose(f); }
};

// A command line too long for its buffer must never run cut short.
int checked_length(int n, std::size_t size) { return n < 0 || static_cast<std::size_t>(n) >= size ? -1 : n; }

}  // namespace

const char* port_letter(std::string_view if_name) {
    for (const auto& e : port_table)
        if (e.if_name == if_name) return e.letter;
    return nullptr;
}

const char* layer_word(std::uint8_t type) {
    for (const auto& e : layer_table)
        if (e.type == type) return e.word;
    return layer_default;
}

int format_query_command(std::span<char> out, const char* port) {
    if (!port || out.empty()) return -1;
    int n = std::snprintf(out.data(), out.size(), "%s show \"loopback %s layer\" 2>&1", tool_path, port);
    return checked_length(n, out.size());
}

int format_set_command(std::span<char> out, const char* port, const char* layer) {
    if (!port || !layer || out.empty()) return -1;
    int n = std::snprintf(out.data(), out.size(), "%s configure \"loopback %s layer %s\" 2>&1", tool_path,
                          port, layer);
    return checked_length(n, out.size());
}

int run_first_line(const char* command, line_buffer out) {
    std::unique_ptr<FILE, pipe_closer> pipe(popen(command, "r"));
    if (!pipe) {
        std::snprintf(out.data(), out.size(), "%s", cant_execute);
        return -1;
    }
    if (!std::fgets(out.data(), static_cast<int>(out.size()), pipe.get())) return -1;
    std::size_t n = std::strlen(out.data());
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = '\0';
    return 0;  // the stream closes here, which waits for the command to end
}

int run_control_tool(const char* command, line_buffer out) {
    if (access(tool_path, X_OK) != 0) {
        std::snprintf(out.data(), out.size(), "%s", cant_execute);
        return -1;
    }
    return run_first_line(command, out);
}

int parse_layer_answer(const char* line) {
    char word[32] = {};
    if (std::sscanf(line, "layer: %31s", word) != 1) return -1;
    if (std::strcmp(word, "off") == 0) return state_off;
    long v = std::strtol(word, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int query_loopback_layer(const char* port, const command_runner& run, const log_sinks& log) {
    std::array<char, 512> command{};
    if (format_query_command(command, port) < 0) return -1;
    if (log.verbose) std::fputs("get loopback status...", log.verbose);
    if (log.verbose) std::fprintf(log.verbose, "run: %s\n", command.data());
    std::array<char, line_len> answer{};
    int rc = run(command.data(), answer);
    answer.back() = '\0';
    if (rc != 0) {
        std::fprintf(log.err, "%s\n", answer.data());
        return -1;
    }
    return parse_layer_answer(answer.data());
}

int set_loopback_layer(const char* layer, const char* port, line_buffer info, const command_runner& run,
                       const log_sinks& log) {
    std::array<char, 512> command{};
    if (format_set_command(command, port, layer) < 0) return -1;
    if (log.verbose) std::fprintf(log.verbose, "run: %s\n", command.data());
    int rc = run(command.data(), info);
    info.back() = '\0';
    return rc;
}

}  // namespace zel::ixu
