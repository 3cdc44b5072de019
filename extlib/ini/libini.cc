// ini_parse over Debian's inih. Handlers here return 0 to accept a line (inih's own handlers return
// nonzero), and no handler ever sees a value that inih's fixed line buffer cut short: long "key = value"
// lines are read whole (values of any practical length, e.g. 1023-character paths), and any other line
// that does not fit is an error of that line.
// inih is reached only through ini_parse_stream; its own ini_parse has the same name as ours and is never
// called from here (the library is linked -Bsymbolic with a version script that exports ini_parse only).
#include "extlib/ini/libini.h"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "extlib/ini/line_reader.h"

namespace zel::ini {

namespace {

struct bridge {
    ::ini_handler handler;
    void* user;
    line_reader* reader;
};

int accept_line(void* user, const char* section, const char* key, const char* value) {
    auto* b = static_cast<bridge*>(user);
    const char* whole = take_value(*b->reader, value);
    return b->handler(b->user, section ? section : "", key, whole) == 0 ? 1 : 0;
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

int parse(const char* path, ::ini_handler handler, void* user) {
    if (!path || !handler) {
        errno = EINVAL;
        return -1;
    }
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path, "r"));
    if (!f) return -1;
    line_reader reader;
    reader.file = f.get();
    reader.whole_values = true;
    bridge b{handler, user, &reader};
    int rc = ini_parse_stream(read_line, &reader, accept_line, &b);
    if (reader.io_error) {
        errno = EIO;
        return -1;
    }
    if (rc < 0) {
        errno = ENOMEM;
        return -1;
    }
    return rc;
}

}  // namespace

}  // namespace zel::ini

extern "C" int ini_parse(const char* path, ::ini_handler handler, void* user) {
    return zel::ini::parse(path, handler, user);
}
