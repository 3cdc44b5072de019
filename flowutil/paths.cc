// Path helpers shared by both utilities: "%i" substitution, the inaccessible-path warning.
#include "flowutil/paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace zel::flowutil {

int subst_iface_path(const char* tmpl, const char* iface, char* buf, std::size_t size) {
    if (size == 0) return 12;
    std::size_t len = std::strlen(tmpl);
    const bool cut = len >= size;
    if (cut) len = size - 1;
    std::memcpy(buf, tmpl, len);
    buf[len] = '\0';
    // A cut path names another file: refuse it rather than work on the wrong one.
    if (cut) return 12;

    const std::size_t name_len = iface ? std::strlen(iface) : 0;
    std::size_t pos = 0;
    while (pos < len) {
        if (buf[pos] != '%') {
            ++pos;
            continue;
        }
        if (pos + 1 >= len)  // a "%" at the very end
            break;
        if (buf[pos + 1] != 'i') {
            pos += 2;  // any other sequence stays as it is
            continue;
        }
        if (name_len == 0) return 255;
        if (len + name_len - 2 >= size) return 12;
        std::memmove(buf + pos + name_len, buf + pos + 2, len - pos - 2 + 1);
        std::memcpy(buf + pos, iface, name_len);
        len = len + name_len - 2;
        pos += name_len;
    }
    return 0;
}

void warn_inaccessible_path(const char* path, const char* ifaces) {
    std::fprintf(stderr,
                 "Warning: Path %s is inaccessible. Check the interface name.\n"
                 "         The configured interface names are: %s.\n",
                 path, ifaces ? ifaces : "");
}

void warn_if_substituted_missing(const char* path, bool substituted, const char* ifaces) {
    struct stat st;
    if (substituted && path && stat(path, &st) != 0) warn_inaccessible_path(path, ifaces);
}

}  // namespace zel::flowutil
