// An advisory lock (flock) on a flow configuration directory itself: shared while a reader lists and reads
// the flow files, exclusive while a writer replaces or removes them. A daemon's reload that reads under the
// shared lock sees the files as they were before or after a write, never half of it (a renamed flow's new
// file beside its old one). The lock needs no file of its own and only read access to the directory.
#pragma once

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "common/unique_fd.h"

namespace zel {

class dir_lock {
  public:
    // Waits for the lock: op is LOCK_SH or LOCK_EX. A directory that cannot be opened or locked is left
    // unlocked; the caller's own calls on it then report what is wrong with it.
    dir_lock(const char* dir, int op) : fd_(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!fd_) return;
        while (::flock(fd_.get(), op) != 0) {
            if (errno != EINTR) {
                fd_.reset();
                return;
            }
        }
    }
    dir_lock(const dir_lock&) = delete;
    dir_lock& operator=(const dir_lock&) = delete;

    bool held() const { return fd_.valid(); }

  private:
    unique_fd fd_;  // closing it releases the lock
};

}  // namespace zel
