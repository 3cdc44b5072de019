// soak-pipe: copies a daemon's standard output from a pipe into a file, and stops reading while a flag file
// exists. A daemon's write into the full pipe then blocks inside a report until reading goes on (in the
// generator only its report writer waits; sending goes on). While paused it writes into the acknowledgement
// file the bytes copied so far and the bytes waiting in the pipe: their sum is the offset in the copy at
// which the daemon's blocked write begins. Usage: soak-pipe OUTPUT FLAG ACK < pipe
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>

namespace {

bool exists(const char* path) { return access(path, F_OK) == 0; }

void acknowledge(const char* ack, unsigned long long copied) {
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0) waiting = -1;
    char tmp[4096];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", ack);
    if (FILE* f = std::fopen(tmp, "w")) {
        std::fprintf(f, "%llu %d\n", copied, waiting);
        std::fclose(f);
        std::rename(tmp, ack);
    }
}

int copy_pausing(const char* out_path, const char* flag, const char* ack) {
    FILE* out = std::fopen(out_path, "a");
    if (!out) {
        std::perror(out_path);
        return 1;
    }
    std::array<char, 65536> buf;
    unsigned long long copied = 0;
    for (;;) {
        if (exists(flag)) {
            acknowledge(ack, copied);
            const timespec pause{0, 20000000};
            nanosleep(&pause, nullptr);
            continue;
        }
        const ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
        if (n <= 0) break;
        std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), out);
        std::fflush(out);
        copied += static_cast<unsigned long long>(n);
    }
    std::fclose(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("Usage: soak-pipe OUTPUT FLAG ACK < pipe\n", stderr);
        return 2;
    }
    return copy_pausing(argv[1], argv[2], argv[3]);
}
