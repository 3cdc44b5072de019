// Directory listing and atomic replacement of flow files. The temporary file is ".<final name>.<pid>.tmp":
// hidden, so that it never matches the entry pattern, and per process, so that two writers do not share one.
#include "extlib/zelcfg/flow_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/unique_fd.h"
#include "extlib/zelcfg/flow_file.h"

namespace zel::cfg {

namespace {
struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

// True when path already holds exactly text (then nothing needs writing).
bool same_content(const std::string& path, const std::string& text) {
    zel::unique_fd fd(
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));  // a pipe there never holds it
    if (!fd) return false;
    std::string old;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) break;
        old.append(buf, static_cast<std::size_t>(n));
        if (old.size() > text.size()) return false;
    }
    return old == text;
}

int write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}
}  // namespace

std::string join_path(const char* dir, const std::string& fname) {
    std::string p = dir;
    if (!p.empty() && p.back() != '/') p += '/';
    return p + fname;
}

int scan_dir(const char* dir, std::vector<file_ref>& out) {
    out.clear();
    std::unique_ptr<DIR, dir_closer> d(opendir(dir));
    if (!d) return errno;
    errno = 0;
    while (dirent* de = readdir(d.get())) {
        int index = 0;
        std::string name;
        if (!parse_file_name(de->d_name, index, name)) continue;
        out.push_back(file_ref{index, name, join_path(dir, de->d_name)});
    }
    if (errno) return errno;
    std::sort(out.begin(), out.end(), [](const file_ref& a, const file_ref& b) {
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });
    return 0;
}

int replace_file(const char* dir, const std::string& fname, const std::string& text) {
    std::string final_path = join_path(dir, fname);
    if (same_content(final_path, text)) return 0;
    std::string tmp = join_path(dir, "." + fname + "." + std::to_string(getpid()) + ".tmp");
    zel::unique_fd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return errno;
    int rc = write_all(fd.get(), text);
    if (!rc && fsync(fd.get()) < 0) rc = errno;
    if (!rc && close(fd.release()) < 0) rc = errno;
    if (!rc && rename(tmp.c_str(), final_path.c_str()) < 0) rc = errno;
    if (rc) {
        unlink(tmp.c_str());
        return rc;
    }
    return 0;
}

void sync_dir(const char* dir) {
    zel::unique_fd fd(open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) fsync(fd.get());
}

}  // namespace zel::cfg
