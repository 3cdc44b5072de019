// The helpers every unit test shares: a memory stream to read back what code writes on a FILE*, a private
// temporary directory and a temporary file, each removed with its object.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zel::test {

// An open memory stream, closed and freed with the object; text() is all that was written so far, whatever
// its length.
class mem_stream {
  public:
    mem_stream() : f_(open_memstream(&buf_, &size_)) {}
    ~mem_stream() {
        if (f_) std::fclose(f_);
        std::free(buf_);
    }
    mem_stream(const mem_stream&) = delete;
    mem_stream& operator=(const mem_stream&) = delete;

    std::FILE* file() const { return f_; }
    std::string text() {
        if (!f_) return {};
        std::fflush(f_);
        return std::string(buf_, size_);
    }

  private:
    char* buf_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* f_;
};

// What fn(FILE*) writes.
template <typename Fn>
std::string written_by(Fn fn) {
    mem_stream m;
    fn(m.file());
    return m.text();
}

// A new directory under /tmp, removed with everything in it when the object goes; path is empty when the
// directory could not be made.
class temp_dir {
  public:
    explicit temp_dir(const char* prefix = "zeltest") {
        std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~temp_dir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    std::string path;
};

// A new file under /tmp holding content, removed when the object goes; path is empty when the file could not
// be made or written.
class temp_file {
  public:
    explicit temp_file(const std::string& content, const char* prefix = "zeltest") {
        std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
        const int fd = mkstemp(tmpl.data());
        if (fd < 0) return;
        std::FILE* f = fdopen(fd, "w");
        if (!f) close(fd);
        const bool written = f && std::fwrite(content.data(), 1, content.size(), f) == content.size();
        if (f && std::fclose(f) == 0 && written) {
            path = tmpl;
        } else {
            std::remove(tmpl.c_str());
        }
    }
    ~temp_file() {
        if (!path.empty()) std::remove(path.c_str());
    }
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;

    std::string path;
};

}  // namespace zel::test
