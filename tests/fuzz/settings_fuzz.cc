// Fuzz target of the utilities' settings file: any bytes as the file that libini's ini_parse reads and the
// utilities' key handler takes apart. Beyond surviving, every run checks that
//  - the handler sees terminated section, key and value texts, and every key and value is text of the file;
//  - the result is 0, or the number of a line the file has;
//  - the file counts as read (its path kept) exactly when ini_parse found no fault;
//  - every path setting is the default or a terminated text of the file that fits a path buffer, or, when
//    the file's value is too long for a path, one that path resolution refuses (never a path cut short);
//  - the flow limit changes only when the file names it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "extlib/ini/libini.h"
#include "flowutil/paths.h"
#include "flowutil/settings.h"
#include "flowutil/settings_file.h"

using namespace zel::flowutil;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "settings_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

const std::string& file_path() {
    static const std::string path = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string p = std::string(base) + "/zel-settings-fuzz.XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd < 0) fail("cannot make the settings file");
        close(fd);
        std::atexit([] { unlink(file_path().c_str()); });
        return p;
    }();
    return path;
}

std::string_view g_text;

bool in_file(const char* s) { return g_text.find(s) != std::string_view::npos; }

int checking_handler(void* user, const char* section, const char* key, const char* value) {
    check(section && key, "handler called without section or key");
    check(in_file(key), "a key that is not text of the file");
    if (value) check(in_file(value), "a value that is not text of the file");
    if (section[0]) check(in_file(section), "a section that is not text of the file");
    return settings_key_handler(user, section, key, value);
}

// A path setting is its default or a terminated text of the file, shorter than the utilities' buffers; a
// longer value stays longer, so that resolving it fails instead of using a cut path.
void check_text(const char* got, const char* dflt, const char* what) {
    if (got == dflt) return;
    check(got != nullptr, what);
    const std::size_t len = strnlen(got, kPathMax + 1);
    check(len <= kPathMax, what);
    if (*got) check(in_file(got), what);
    if (len == kPathMax) {
        char buf[kPathMax];
        check(subst_iface_path(got, "gbe0", buf, sizeof buf) == 12, what);
    }
}

// ifaces is only shown, cut to its buffer.
void check_shown_text(const char* got, const char* dflt, const char* what) {
    if (got == dflt) return;
    check(got != nullptr, what);
    check(strnlen(got, 128) < 128, what);
    if (*got) check(in_file(got), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = file_path();
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) fail("cannot write the settings file");
    close(fd);
    g_text = std::string_view(reinterpret_cast<const char*>(data), size);
    const long lines = std::count(g_text.begin(), g_text.end(), '\n') + 1;

    // Through a handler that checks what libini hands over, then as the utilities read it.
    util_settings probe;
    settings_defaults(&probe);
    const int rc1 = ini_parse(path.c_str(), checking_handler, &probe);
    check(rc1 >= 0 && rc1 <= lines, "ini_parse result is no line of the file");

    util_settings s;
    settings_defaults(&s);
    util_settings d;
    settings_defaults(&d);
    const int rc = read_settings_file(&s, path.c_str());
    check(rc == rc1, "the same file read twice gave two results");
    check((rc == 0) == (s.base_conf_path != nullptr), "the file's path kept against the result");
    if (rc == 0) check(std::strcmp(s.base_conf_path, path.c_str()) == 0, "a wrong base configuration path");
    check_text(s.confdir, d.confdir, "confdir");
    check_text(s.pid_file, d.pid_file, "pid-file");
    check_text(s.db, d.db, "db");
    check_shown_text(s.ifaces, d.ifaces, "ifaces");
    if (s.maxflows != d.maxflows)
        check(in_file("maxflows"), "the flow limit changed without a maxflows line");
    return 0;
}
