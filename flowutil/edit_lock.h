// The editing lock of a flow configuration directory: a changing run (add, modify, delete) holds it from
// before it reads the flow list until its files are written or erased, so that runs on one directory take
// turns and none writes back a list that another has changed meanwhile. It is an exclusive flock on the
// hidden file ".lock" in the directory, which the holder removes as it lets go; listings never take it.
#pragma once

#include <string>

#include "common/unique_fd.h"

namespace zel::flowutil {

inline constexpr const char* kEditLockName = ".lock";

// Said once on standard error when another run holds the lock and this one waits for it.
inline constexpr const char* kEditLockWaitMessage = "Lock --- configuration directory is busy. Waiting...\n";

struct edit_lock {
    zel::unique_fd fd;
    std::string path;
    edit_lock() = default;
    edit_lock(const edit_lock&) = delete;
    edit_lock& operator=(const edit_lock&) = delete;
    ~edit_lock();
};

// Takes the lock of dir, waiting as long as another run holds it. 0, also without the lock when dir cannot
// take the lock file (missing, no directory, not writable, read-only, full: the run's read or write then
// fails on its own); else the errno of the step that failed.
int edit_lock_take(edit_lock* lock, const char* dir);

// Removes the lock file and lets go; nothing when the lock is not held.
void edit_lock_release(edit_lock* lock);

}  // namespace zel::flowutil
