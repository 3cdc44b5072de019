// Small chores the daemons share: numbers from the environment, the program's name from argv[0], signal
// handlers, and the standard descriptors kept open.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel {

// Looks up one environment variable; null when unset. Tests hand in a lookup of their own.
using env_lookup = const char* (*)(const char* name);

inline const char* process_env(const char* name) { return std::getenv(name); }

// The variable as strtol reads it in base (no number gives 0, trailing text is ignored), or def when unset.
// The callers' bounds catch the values that matter.
inline long env_long(env_lookup env, const char* name, int base, long def) {
    const char* v = env(name);
    return v ? std::strtol(v, nullptr, base) : def;
}

inline long env_long(const char* name, int base, long def) { return env_long(process_env, name, base, def); }

// What follows the last '/' of a path, or the whole path: the program's name of argv[0], a file's name.
inline const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

using signal_handler = void (*)(int sig, siginfo_t* info, void* ctx);

// Sets the action of sig with an empty mask. Returns 0, or the system error after perror(what).
inline int set_signal_action(int sig, struct sigaction& sa, const char* what) {
    sigemptyset(&sa.sa_mask);
    if (sigaction(sig, &sa, nullptr) != 0) {
        const int e = errno;
        std::perror(what);
        return e;
    }
    return 0;
}

// Sets handler for sig, with the signal's information and without SA_RESTART: a call waiting when the
// signal comes returns with EINTR. Returns 0, or the system error after perror(what).
inline int set_signal_handler(int sig, signal_handler handler, const char* what) {
    struct sigaction sa {};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO;
    return set_signal_action(sig, sa, what);
}

// Ignores sig. Returns 0, or the system error after perror(what).
inline int ignore_signal(int sig, const char* what) {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    return set_signal_action(sig, sa, what);
}

// Starts body(arg) in a thread of its own with sig blocked in it (the caller's mask is left as it was), so
// that a wait in that thread is never cut short by the signal. 0, or the error of pthread_create.
inline int start_thread_without(int sig, pthread_t* thread, void* (*body)(void*), void* arg) {
    sigset_t one, old;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_BLOCK, &one, &old);
    const int rc = pthread_create(thread, nullptr, body, arg);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return rc;
}

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no socket or file opened
// later takes its number: a program started with standard output closed would otherwise write its reports
// into whatever got descriptor 1 (into a packet socket, which sends them as frames). Call it first. Returns
// 0, or the system error after perror("/dev/null").
inline int keep_standard_fds_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open, so this one is the lowest free number.
        const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got < 0) {
            const int e = errno;
            std::perror("/dev/null");
            return e;
        }
    }
    return 0;
}

}  // namespace zel
