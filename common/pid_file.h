// Writes a daemon's PID file: the process ID in decimal, without a line end, over whatever the file held.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace zel {

// Returns 0, or 1 after "fopen PID" and the system error on standard error.
inline int write_pid(const char* path) {
    std::FILE* f = std::fopen(path, "w");
    if (!f) {
        std::perror("fopen PID");
        return 1;
    }
    std::fprintf(f, "%ld", static_cast<long>(getpid()));
    std::fclose(f);
    return 0;
}

}  // namespace zel
