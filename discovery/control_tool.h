// The device control tool as this server uses it: the fixed tables that name test ports and loopback layers,
// the two command lines, running a command for its first output line, and reading the loopback state back.
// Only table entries ever reach the shell; nothing a client sends is copied into a command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string_view>

namespace zel::ixu {

inline constexpr const char* tool_path = "/usr/bin/ix-unix-send";
inline constexpr std::size_t line_len = 128;  // the first output line, at most 127 characters and a NUL
inline constexpr int state_off = 5;
inline constexpr int state_failed = 255;

using line_buffer = std::span<char, line_len>;
// Runs one command line and leaves its first output line in the buffer; 0 or -1 like run_first_line.
using command_runner = std::function<int(const char* command, line_buffer out)>;

// Where progress lines go (nullptr when not verbose) and where failures are reported.
struct log_sinks {
    FILE* verbose = nullptr;
    FILE* err = stderr;
};

// The control tool's port letter of a test interface, or nullptr for an interface that is not served.
const char* port_letter(std::string_view if_name);
// The layer word for a loopback type of a command request.
const char* layer_word(std::uint8_t type);

// Both return the length of the command line, or -1 when a table entry is missing.
int format_query_command(std::span<char> out, const char* port);
int format_set_command(std::span<char> out, const char* port, const char* layer);

// Starts the command through the shell, keeps its first line without trailing CR and LF, waits for it to end.
int run_first_line(const char* command, line_buffer out);
// run_first_line for the control tool's command lines, which first makes sure the tool can be started at all:
// otherwise the shell would start, fail to find the tool and hand back its own complaint as the first line.
int run_control_tool(const char* command, line_buffer out);

// The state in an answer line "layer: WORD": 5 for off, otherwise WORD as a decimal number; -1 without a
// word.
int parse_layer_answer(const char* line);
// Asks the tool for the port's loopback layer: the state code, or -1.
int query_loopback_layer(const char* port, const command_runner& run, const log_sinks& log);
// Sets the port's loopback to the layer word; the tool's first line lands in info. 0 or -1.
int set_loopback_layer(const char* layer, const char* port, line_buffer info, const command_runner& run,
                       const log_sinks& log);

}  // namespace zel::ixu
