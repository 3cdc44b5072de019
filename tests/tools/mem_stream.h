// A memory stream for unit tests: what code under test writes on a FILE*, read back as a string.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testutil {

// An open memory stream, closed and freed with the object; text() is what was written so far.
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

}  // namespace testutil
