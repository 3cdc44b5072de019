// Defaults of the run settings and the settings file read through libini.
#include "flowutil/settings_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extlib/ini/libini.h"
#include "flowutil/paths.h"

namespace zel::flowutil {

namespace {

// One byte more than a path may have: a value too long for a path stays too long here instead of being cut
// to another, valid-looking path, and is refused where the path is resolved, as the same path from the
// command line is.
char confdir_buf[kPathMax + 1];
char pid_file_buf[kPathMax + 1];
char db_buf[kPathMax + 1];
char ifaces_buf[128];

const char* copy_value(char* buf, std::size_t size, const char* value) {
    std::snprintf(buf, size, "%s", value ? value : "");
    return buf;
}

// The number up to the first other character is kept (0 when the value begins with another character);
// anything after it rejects the line. A number too large for an int is refused and keeps the old limit.
int set_maxflows(util_settings* s, const char* value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(value, &end, 10);
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN) {
        std::fprintf(stderr, "Incorrect maxflows value: %s\n", value);
        return 1;
    }
    s->maxflows = static_cast<int>(v);
    if (end == value || *end != '\0') {
        std::fprintf(stderr, "Incorrect maxflows value: %s\n", value);
        return 1;
    }
    return 0;
}

}  // namespace

void settings_defaults(util_settings* s) {
    *s = util_settings{};
    s->action = kActionShowConfig;
    s->range_start = -1;
    s->range_end = -1;
    s->ifaces = "gbe0 gbe1";
    s->maxflows = 1000;
}

int settings_key_handler(void* user, [[maybe_unused]] const char* section, const char* key,
                         const char* value) {
    auto* s = static_cast<util_settings*>(user);
    if (!key) return 0;
    if (!value) value = "";
    if (std::strcmp(key, "confdir") == 0)
        s->confdir = copy_value(confdir_buf, sizeof(confdir_buf), value);
    else if (std::strcmp(key, "pid-file") == 0)
        s->pid_file = copy_value(pid_file_buf, sizeof(pid_file_buf), value);
    else if (std::strcmp(key, "db") == 0)
        s->db = copy_value(db_buf, sizeof(db_buf), value);
    else if (std::strcmp(key, "ifaces") == 0)
        s->ifaces = copy_value(ifaces_buf, sizeof(ifaces_buf), value);
    else if (std::strcmp(key, "maxflows") == 0)
        return set_maxflows(s, value);
    return 0;
}

int read_settings_file(util_settings* s, const char* path) {
    const int rc = ini_parse(path, settings_key_handler, s);
    if (rc == 0) s->base_conf_path = path;
    return rc;
}

}  // namespace zel::flowutil
