// The editing lock of a flow configuration directory. The lock file exists only while a run holds it: the
// holder removes it before it lets go, so a run that was waiting on the removed file finds, once it has the
// lock, that the path names another file (or none) and starts again on the file that is there now.
#include "flowutil/edit_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zel::flowutil {

namespace {

// The lock file, created if missing. One left by a run of another user may be read-only for this one, or
// lie on a file system mounted read-only since: a lock on a descriptor opened for reading is as good. Never
// through a symbolic link.
zel::unique_fd open_lock_file(const std::string& path) {
    zel::unique_fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd && (errno == EACCES || errno == EROFS)) {
        const int err = errno;
        fd.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) errno = err;
    }
    return fd;
}

// A lock file that could not be made because of the directory itself: missing, no directory, not writable
// for this run, read-only or full. No change can be written there (each needs a new file), and a delete only
// removes files, so the run goes on without the lock and its own read or write reports the fault.
bool directory_fault(const std::string& path, int err) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return false;  // the file is there and this run cannot use it
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
        case EROFS:
        case ENOSPC:
        case EDQUOT:
            return true;
        default:
            return false;
    }
}

int lock_waiting(int fd, bool* told) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK) return errno;
    if (!*told) {
        std::fflush(stdout);
        std::fputs(kEditLockWaitMessage, stderr);
        *told = true;
    }
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

bool same_file(int fd, const std::string& path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

edit_lock::~edit_lock() { edit_lock_release(this); }

int edit_lock_take(edit_lock* lock, const char* dir) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kEditLockName;
    bool told = false;
    for (;;) {
        zel::unique_fd fd = open_lock_file(path);
        if (!fd) {
            const int err = errno;
            return directory_fault(path, err) ? 0 : err;
        }
        if (const int rc = lock_waiting(fd.get(), &told)) return rc;
        if (same_file(fd.get(), path)) {
            lock->fd = std::move(fd);
            lock->path = path;
            return 0;
        }
    }
}

void edit_lock_release(edit_lock* lock) {
    if (!lock->fd) return;
    unlink(lock->path.c_str());
    lock->fd.reset();
}

}  // namespace zel::flowutil
