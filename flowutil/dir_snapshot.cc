// Snapshot and restore of a flow configuration directory around a changing run.
#include "flowutil/dir_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/unique_fd.h"

namespace zel::flowutil {

namespace {

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

int read_all(int fd, std::string* out) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out->append(buf, static_cast<std::size_t>(n));
    }
}

int write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The regular files of dir, by name.
int list_files(const std::string& dir, std::vector<std::string>* names) {
    const std::unique_ptr<DIR, dir_closer> d(opendir(dir.c_str()));
    if (!d) return errno;
    while (struct dirent* de = readdir(d.get())) {
        struct stat st;
        const std::string path = dir + "/" + de->d_name;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names->push_back(de->d_name);
    }
    return 0;
}

int rewrite(const std::string& path, const dir_file_copy& f) {
    std::string now;
    {
        zel::unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd && read_all(fd.get(), &now) == 0 && now == f.data) return 0;
    }
    zel::unique_fd fd(
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, f.mode & 07777));
    if (!fd) return errno;
    return write_all(fd.get(), f.data);
}

}  // namespace

int dir_snapshot_take(dir_snapshot* snap, const char* dir) {
    snap->dir = dir;
    snap->files.clear();
    snap->taken = false;
    std::vector<std::string> names;
    const int rc = list_files(snap->dir, &names);
    if (rc == ENOENT) {
        snap->taken = true;
        return 0;
    }
    if (rc != 0) return rc;
    for (const std::string& name : names) {
        const std::string path = snap->dir + "/" + name;
        zel::unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) return errno;
        struct stat st;
        if (fstat(fd.get(), &st) != 0) return errno;
        dir_file_copy copy{name, {}, static_cast<unsigned>(st.st_mode)};
        const int r = read_all(fd.get(), &copy.data);
        if (r != 0) return r;
        snap->files.push_back(std::move(copy));
    }
    snap->taken = true;
    return 0;
}

int dir_snapshot_restore(const dir_snapshot* snap) {
    if (!snap->taken) return EINVAL;
    int first = 0;
    std::vector<std::string> names;
    const int rc = list_files(snap->dir, &names);
    if (rc != 0 && rc != ENOENT) first = rc;
    for (const std::string& name : names) {
        const bool known = std::any_of(snap->files.begin(), snap->files.end(),
                                       [&](const dir_file_copy& f) { return f.name == name; });
        if (!known && unlink((snap->dir + "/" + name).c_str()) != 0 && errno != ENOENT && first == 0)
            first = errno;
    }
    for (const dir_file_copy& f : snap->files) {
        const int r = rewrite(snap->dir + "/" + f.name, f);
        if (r != 0 && first == 0) first = r;
    }
    return first;
}

}  // namespace zel::flowutil
