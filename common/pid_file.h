// A daemon's PID file: the process ID in decimal, without a line end, over whatever the file held, under a
// write lock (fcntl, whole file) that the daemon holds for its whole life. The file stays when the daemon
// ends, and the system may give its number to any other process: the lock, which ends with the process, is
// what tells that the number still names the daemon. Whoever signals through the file checks that the lock
// is held by the process the file names.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/unique_fd.h"

namespace zel {

enum class pid_lock { free, held, unknown };

// Whether a process holds a write lock on the file open at fd (any open mode will do), and which one:
// *holder is its process ID as this process's PID namespace sees it (0 when that namespace cannot see it).
inline pid_lock pid_file_lock(int fd, long* holder) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, however long
    *holder = 0;
    if (::fcntl(fd, F_GETLK, &l) != 0) return pid_lock::unknown;
    if (l.l_type == F_UNLCK) return pid_lock::free;
    *holder = l.l_pid;
    return pid_lock::held;
}

// The start-up failure of a PID file that another process holds.
inline void report_held_pid_file(const char* path, long holder) {
    if (holder > 0)
        std::fprintf(stderr, "fopen PID: %s is locked by process %ld: the daemon runs already\n", path,
                     holder);
    else
        std::fprintf(stderr, "fopen PID: %s is locked by another process: the daemon runs already\n", path);
}

// Creates the PID file at path (mode 0644) or opens the one there for writing, never through a symbolic link
// and never waiting on a FIFO. Invalid after "fopen PID" and the reason on standard error.
inline unique_fd open_pid_file(const char* path) {
    unique_fd fd(::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) {
        std::perror("fopen PID");
        return {};
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        std::perror("fopen PID");
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "fopen PID: %s is no regular file\n", path);
        return {};
    }
    return fd;
}

// For a daemon about to detach, which can take the lock only in the process that goes on: 0 when the PID
// file at path can be opened and no other process holds it, else 1 after the message take_pid_file would
// give, so that a second daemon of the same name (or a path that cannot be used) fails in the process that
// started it. Takes no lock.
inline int check_pid_file(const char* path) {
    unique_fd fd = open_pid_file(path);
    if (!fd) return 1;
    long holder = 0;
    if (pid_file_lock(fd.get(), &holder) != pid_lock::held) return 0;
    report_held_pid_file(path, holder);
    return 1;
}

// Opens the PID file as open_pid_file does, takes its write lock without waiting and only then writes the
// process ID over its contents, so that a second daemon leaves the running one's file as it is. Returns the
// descriptor that holds the lock: keep it open for the life of the process (closing any descriptor of the
// file ends the lock), and take it in the process that goes on running, since a child of fork() does not
// inherit it. Invalid after "fopen PID" and the reason on standard error.
inline unique_fd take_pid_file(const char* path) {
    unique_fd fd = open_pid_file(path);
    if (!fd) return {};
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_SETLK, &l) != 0) {
        if (errno != EACCES && errno != EAGAIN) {
            std::perror("fopen PID");
            return {};
        }
        long holder = 0;
        pid_file_lock(fd.get(), &holder);
        report_held_pid_file(path, holder);
        return {};
    }
    char text[24];
    const int len = std::snprintf(text, sizeof text, "%ld", static_cast<long>(::getpid()));
    if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), text, static_cast<std::size_t>(len), 0) != len) {
        std::perror("fopen PID");
        return {};
    }
    return fd;
}

}  // namespace zel
