// Reads the host name word; a longer name is cut so that its NUL still fits and the next field stays
// untouched.
#include "discovery/host_name.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace zel::ixu {
namespace {
struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

int read_host_name(const char* path, std::span<char, host_name_len> out) {
    std::fill(out.begin(), out.end(), '\0');
    std::unique_ptr<FILE, file_closer> f(std::fopen(path, "r"));
    if (!f) return -1;
    static_assert(host_name_len == 32, "the scan width below is the field size less its NUL");
    char word[host_name_len] = {};
    if (std::fscanf(f.get(), "%31s", word) != 1) return -1;
    std::copy(std::begin(word), std::end(word), out.begin());
    out.back() = '\0';
    return 0;
}

}  // namespace zel::ixu
