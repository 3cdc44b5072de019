// Helpers of the discovery unit tests: a scripted stand-in for the control tool, captured log streams and a
// temporary host name file.
#pragma once

#include <cstdio>
#include <cstdlib>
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

// A FILE* whose text can be read back.
struct captured {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    captured() = default;
    captured(const captured&) = delete;
    captured& operator=(const captured&) = delete;
    ~captured() {
        if (f) std::fclose(f);
        std::free(buf);
    }
    std::string text() {
        std::fflush(f);
        return std::string(buf, len);
    }
};

// A file with the given content, removed at the end of the test.
struct temp_file {
    std::string path;
    explicit temp_file(const std::string& content) {
        char name[] = "/tmp/ixu-test.XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            FILE* f = fdopen(fd, "w");
            std::fputs(content.c_str(), f);
            std::fclose(f);
        }
    }
    ~temp_file() { std::remove(path.c_str()); }
};

}  // namespace zel::ixu::testing
