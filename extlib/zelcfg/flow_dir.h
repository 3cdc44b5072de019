// The directory side of the flow files: listing the entry files in index order, replacing one file
// atomically, removing files.
#pragma once

#include <string>
#include <vector>

namespace zel::cfg {

struct file_ref {
    int index;
    std::string name;  // as in the file name
    std::string path;  // directory and file name
};

std::string join_path(const char* dir, const std::string& fname);
// Entry files of dir in ascending index order (then by name); other files are ignored. 0 or an errno.
int scan_dir(const char* dir, std::vector<file_ref>& out);
// Replaces dir/fname with text: a temporary file in dir, written, flushed to disk, renamed over the old
// one. The old file stays as it was when any step fails. 0 or an errno.
int replace_file(const char* dir, const std::string& fname, const std::string& text);
// Flushes the directory itself, so that renames and removals survive a crash.
void sync_dir(const char* dir);

}  // namespace zel::cfg
