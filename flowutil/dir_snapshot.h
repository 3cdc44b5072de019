// A copy in memory of the regular files of one directory, taken before a changing run touches it, so that
// a write or erase that fails part way can put the directory back as it was.
#pragma once

#include <string>
#include <vector>

namespace zel::flowutil {

struct dir_file_copy {
    std::string name;
    std::string data;
    unsigned mode;
};

struct dir_snapshot {
    std::string dir;
    std::vector<dir_file_copy> files;
    bool taken = false;
};

// Reads every regular file of dir. 0 on success (a missing dir is an empty snapshot), else errno.
int dir_snapshot_take(dir_snapshot* snap, const char* dir);

// Removes the regular files that are not in the snapshot and rewrites the ones that differ. 0 when the
// directory is as it was, else the errno of the first step that failed (the others are still tried).
int dir_snapshot_restore(const dir_snapshot* snap);

}  // namespace zel::flowutil
