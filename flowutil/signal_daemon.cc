// Signalling the daemon through a PID file or a runsv control FIFO. A PID file is outside input: only a
// line that is exactly one positive process ID is signalled, so that a damaged or planted file ("0", "-1",
// ...) can never make kill() reach a process group or every process, and only while the process it names
// holds the file's lock, so that a file left behind by a daemon that ended never reaches whoever has its
// number now. The FIFO is opened without blocking, so a supervisor that is not running is an error instead
// of a hang.
#include "flowutil/signal_daemon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/daemon_chores.h"
#include "common/pid_file.h"
#include "common/unique_fd.h"
#include "flowutil/paths.h"

namespace zel::flowutil {

namespace {

// Why the last signal_daemon() failed, where errno alone would not tell; empty otherwise. The caller shows
// it after its own error line, so that the step line on standard output is never split by it.
char failure_reason[kPathMax + 160];

[[gnu::format(printf, 1, 2)]] void set_reason(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    std::vsnprintf(failure_reason, sizeof(failure_reason), fmt, args);
    va_end(args);
}

// Closes the stream on every path out.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool is_runsv_control(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISFIFO(st.st_mode)) return false;
    char buf[kPathMax];
    std::snprintf(buf, sizeof(buf), "%s", path);
    const char* last = zel::base_name(buf);
    return std::strcmp(last, "control") == 0;
}

int signal_runsv(const char* path, int sig) {
    if (sig != SIGHUP) {
        std::fprintf(stderr, "Error: Unsupported signal for runsv system.\n");
        return 1;
    }
    errno = 0;
    // With O_NONBLOCK a FIFO nobody reads fails at once with ENXIO. A missing path is never created: a plain
    // file named "control" would keep runsv from starting the service at all.
    zel::unique_fd fd(open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENXIO)
            set_reason("Error: No supervisor reads the control FIFO %s (is runsv running?)\n", path);
        else if (err == ENOENT)
            set_reason(
                "Error: The control FIFO %s does not exist (runsv makes it when it starts the service); "
                "nothing was created. Use -A to change the flows without a reload.\n",
                path);
        errno = err;
        return err;
    }
    const ssize_t n = write(fd.get(), "h", 1);
    const int err = errno;
    fd.reset();
    if (n != 1) {
        errno = n < 0 ? err : EIO;
        return 1;
    }
    return 0;
}

int not_running() {
    set_reason("The daemon is not running; the change was saved and takes effect when it starts.\n");
    errno = ESRCH;
    return -1;
}

// The daemon holds the write lock of its PID file for its whole life and the file outlives it, so the number
// in a file left behind may name any process by now. Only the process that holds the lock is signalled.
// The process is pinned by a pidfd before the lock is checked: should the daemon end in between and its
// number be given to another process, the signal goes to the ended process (and fails), never to the new
// one.
int signal_lock_holder(int fd, long pid, int sig) {
    zel::unique_fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!pidfd && errno == ESRCH) return not_running();
    long holder = 0;
    const zel::pid_lock lock = zel::pid_file_lock(fd, &holder);
    if (lock == zel::pid_lock::unknown) {
        const int err = errno;
        set_reason("Error: The lock of the PID file cannot be tested\n");
        errno = err;
        return -1;
    }
    if (lock == zel::pid_lock::free || holder != pid) return not_running();
    // Without a pidfd (a kernel without them, no descriptor left) the lock check alone has to do.
    const int rc = pidfd ? static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0))
                         : kill(static_cast<pid_t>(pid), sig);
    if (rc != 0 && errno == ESRCH) return not_running();
    return rc;
}

int signal_pid_file(const char* path, int sig) {
    errno = 0;
    // Opened without blocking, so that a FIFO (or a device) given as the PID file is refused instead of
    // waiting in the open for a writer that never comes.
    zel::unique_fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return errno;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        set_reason(
            "Error: The PID file %s is no regular file (a FIFO is taken only as runsv's \"control\")\n",
            path);
        errno = EINVAL;
        return EINVAL;
    }
    const std::unique_ptr<std::FILE, file_closer> f(fdopen(fd.get(), "r"));
    if (!f) return errno;
    fd.release();
    char line[64];
    if (!std::fgets(line, sizeof(line), f.get())) {
        // A failed read (a directory, an I/O error) keeps its own error; only end of file means empty.
        if (std::ferror(f.get())) {
            const int err = errno != 0 ? errno : EIO;
            set_reason("Error: The PID file %s cannot be read\n", path);
            errno = err;
            return 1;
        }
        set_reason("Error: The PID file %s is empty\n", path);
        errno = ENODATA;
        return 1;
    }
    if (line[0] == '\n') {
        set_reason("Error: The PID file %s begins with an empty line\n", path);
        errno = ENODATA;
        return 2;
    }
    // A first line longer than the buffer holds more than any process ID.
    const bool more = std::strchr(line, '\n') == nullptr && std::fgetc(f.get()) != EOF;
    const long pid = more ? 0 : parse_pid_line(line);
    if (pid <= 0) {
        set_reason(
            "Error: The PID file %s does not hold a process ID alone (a decimal number from 1 to %ld "
            "without sign, blank or line end)\n",
            path, kPidMax);
        errno = EINVAL;
        return EINVAL;
    }
    return signal_lock_holder(fileno(f.get()), pid, sig);
}

}  // namespace

long parse_pid_line(const char* line) {
    long v = 0;
    const char* p = line;
    if (*p < '0' || *p > '9') return 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > kPidMax) return 0;
    }
    if (*p != '\0') return 0;
    return v;
}

const char* signal_daemon_reason() { return failure_reason; }

int signal_daemon(const char* path, int sig) {
    failure_reason[0] = '\0';
    if (is_runsv_control(path)) return signal_runsv(path, sig);
    return signal_pid_file(path, sig);
}

bool reload_wanted(const util_settings* s, int result) {
    if (result != 0) return false;
    if (s->action != kActionAdd && s->action != kActionModify && s->action != kActionDelete) return false;
    return !s->no_reload || s->reload;
}

int request_reload(const util_settings* s, const cli_program* prog) {
    if (!s->pid_file || !s->pid_file[0]) {
        std::fprintf(stderr, "Error: Unable to restart the daemon --- no PID-file specified\n");
        return 1;
    }
    if (prog->verbose > 1) {
        std::printf("Sending SIGHUP to the daemon...");
        std::fflush(stdout);
    }
    const int rc = signal_daemon(s->pid_file, SIGHUP);
    const int err = errno;
    if (rc == 0) {
        if (prog->verbose > 1) std::printf(" OK\n");
        return 0;
    }
    if (prog->verbose > 1) std::printf(" FAILED\n");
    std::fflush(stdout);
    errno = err;
    std::perror("Error: Unable to restart the daemon");
    std::fputs(signal_daemon_reason(), stderr);
    warn_if_substituted_missing(s->pid_file, s->pid_file_substituted, s->ifaces);
    return rc;
}

}  // namespace zel::flowutil
