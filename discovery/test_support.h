// Helpers of the discovery unit tests: a scripted stand-in for the control tool and the command lines it
// answers.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "discovery/control_tool.h"

namespace zel::ixu::testing {

// Answers each command line from a script (line and status); a command without an entry prints nothing.
struct fake_tool {
    struct answer {
        int rc;
        std::string line;
    };
    std::map<std::string, answer> script;
    std::vector<std::string> calls;

    command_runner runner() {
        return [this](const char* command, line_buffer out) {
            calls.emplace_back(command);
            auto it = script.find(command);
            if (it == script.end()) return -1;
            std::snprintf(out.data(), out.size(), "%s", it->second.line.c_str());
            return it->second.rc;
        };
    }
};

inline std::string query_cmd(const char* port) {
    return std::string("/usr/bin/ix-unix-send show \"loopback ") + port + " layer\" 2>&1";
}
inline std::string set_cmd(const char* port, const char* layer) {
    return std::string("/usr/bin/ix-unix-send configure \"loopback ") + port + " layer " + layer + "\" 2>&1";
}

}  // namespace zel::ixu::testing
