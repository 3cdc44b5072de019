// zel-hup-counter: a stand-in daemon for the reload tests. It writes its PID file like the daemons do (the
// number without a line end, under the write lock it holds until it ends), prints "ready", then one line per
// signal in the order it takes them: "hup N" for the N-th SIGHUP and "mark N" for the N-th SIGUSR1. A test
// sends SIGUSR1 as a barrier: pending signals are taken lowest number first, so a SIGHUP sent before the
// barrier is always printed before it. SIGTERM and SIGINT end it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/pid_file.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "Usage: zel-hup-counter [--pid-file FILE]\n"
                 "Counts SIGHUP; SIGUSR1 prints a mark; SIGTERM or SIGINT ends it.\n");
    return 2;
}

int count_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGUSR1, SIGTERM, SIGINT}) sigaddset(&set, sig);
    std::printf("ready\n");
    std::fflush(stdout);
    int hups = 0;
    int marks = 0;
    for (;;) {
        const int sig = sigwaitinfo(&set, nullptr);
        if (sig == SIGHUP)
            std::printf("hup %d\n", ++hups);
        else if (sig == SIGUSR1)
            std::printf("mark %d\n", ++marks);
        else if (sig == SIGTERM || sig == SIGINT)
            return 0;
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* pid_file = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "--pid-file") == 0)
        pid_file = argv[2];
    else if (argc != 1)
        return usage();
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGUSR1, SIGTERM, SIGINT}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    zel::unique_fd lock;
    if (pid_file && !(lock = zel::take_pid_file(pid_file))) return 1;
    return count_signals();
}
