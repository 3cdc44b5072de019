// Fuzz target of the flow configuration file reader (both families): any bytes as the text of one flow file.
// Beyond surviving, every run checks that the entry's texts stay terminated inside their fields, that its
// error code is one of the library's, that an entry read as sound keeps what the daemons rely on (a period of
// at least 1, state and layer 0 or 1, a non-negative index) and that a sound entry, written back through the
// library and read again, comes back unchanged.
//
// Input: one selector byte (family and file name), then the file's text.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extlib/zelcfg/zelcfg.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "flowconf_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Temp directories on a memory file system when there is one: thousands of small files a second.
struct work_dirs {
    std::string top, in, out;
    work_dirs() {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/zel-flowconf-fuzz.XXXXXX";
        if (!mkdtemp(pattern.data())) fail("cannot make a temp dir");
        top = pattern;
        in = top + "/in";
        out = top + "/out";
        if (mkdir(in.c_str(), 0700) != 0 || mkdir(out.c_str(), 0700) != 0) fail("cannot make the work dirs");
    }
    ~work_dirs() {
        empty(in);
        empty(out);
        rmdir(in.c_str());
        rmdir(out.c_str());
        rmdir(top.c_str());
    }
    static void empty(const std::string& dir) {
        DIR* d = opendir(dir.c_str());
        if (!d) return;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
};

work_dirs& dirs() {
    static work_dirs w;
    return w;
}

bool terminated(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Bytes behind a text's NUL and padding carry nothing; clear them so that entries compare by content.
void clear_tail(char* text, std::size_t size) {
    const std::size_t n = strnlen(text, size);
    if (n < size) std::memset(text + n, 0, size - n);
}

zel_rx_conf normalized(zel_rx_conf e) {
    clear_tail(e.name, sizeof e.name);
    clear_tail(e.iface, sizeof e.iface);
    e.error = 0;
    return e;
}

zel_tx_conf normalized(zel_tx_conf e) {
    clear_tail(e.name, sizeof e.name);
    clear_tail(e.iface, sizeof e.iface);
    clear_tail(e.host, sizeof e.host);
    std::memset(e.pad0, 0, sizeof e.pad0);
    e.pad1 = 0;
    std::memset(e.pad2, 0, sizeof e.pad2);
    std::memset(e.pad3, 0, sizeof e.pad3);
    e.error = 0;
    return e;
}

void check_texts(const zel_rx_conf& e) {
    check(terminated(e.name, sizeof e.name) && terminated(e.iface, sizeof e.iface), "unterminated text");
}

void check_texts(const zel_tx_conf& e) {
    check(terminated(e.name, sizeof e.name) && terminated(e.iface, sizeof e.iface) &&
              terminated(e.host, sizeof e.host),
          "unterminated text");
}

struct rx_family {
    using entry = zel_rx_conf;
    static int read_entry(const char* f, entry* e) { return zel_rx_conf_read_entry(f, e); }
    static int validate(entry* l, int n) { return zel_rx_conf_validate(l, n); }
    static int write(const char* d, const entry* l, int n) { return zel_rx_conf_write(d, l, n); }
    static int read(const char* d, entry** l, int* n) { return zel_rx_conf_read(d, l, n); }
    static void release(entry* l) { zel_rx_conf_free(l); }
    static const char* strerror(int c) { return zel_rx_strerror(c); }
    static bool period_ok(const entry& e) { return e.period >= 1; }
};

struct tx_family {
    using entry = zel_tx_conf;
    static int read_entry(const char* f, entry* e) { return zel_tx_conf_read_entry(f, e); }
    static int validate(entry* l, int n) { return zel_tx_conf_validate(l, n); }
    static int write(const char* d, const entry* l, int n) { return zel_tx_conf_write(d, l, n); }
    static int read(const char* d, entry** l, int* n) { return zel_tx_conf_read(d, l, n); }
    static void release(entry* l) { zel_tx_conf_free(l); }
    static const char* strerror(int c) { return zel_tx_strerror(c); }
    static bool period_ok(const entry& e) { return e.period >= 1; }
};

template <class F>
void run(const std::string& file) {
    using E = typename F::entry;
    E e;
    std::memset(&e, 0x5A, sizeof e);
    check(F::read_entry(file.c_str(), &e) == 0, "a readable file was refused as unreadable");
    check_texts(e);
    check(e.error >= 0 && e.error < ZEL_CONF_E_MAX, "error code outside the library's codes");
    check(F::strerror(e.error) != nullptr, "no text for an error code");
    if (e.error != ZEL_CONF_OK) return;

    check(F::period_ok(e) && (e.state == 0 || e.state == 1) && (e.layer == 0 || e.layer == 1) && e.index >= 0,
          "an entry read as sound breaks a rule the daemons rely on");
    E copy = e;
    check(F::validate(&copy, 1) == 0, "an entry read as sound does not validate");

    // Written back and read again, a sound entry must come back as it was.
    const std::string& out = dirs().out;
    check(F::write(out.c_str(), &e, 1) == 0, "a sound entry could not be written");
    E* list = nullptr;
    int count = 0;
    check(F::read(out.c_str(), &list, &count) == 0 && count == 1, "the written entry was not read back");
    check(list[0].error == ZEL_CONF_OK, "the written entry reads back with an error");
    const E a = normalized(e), b = normalized(list[0]);
    check(std::memcmp(&a, &b, sizeof a) == 0, "the entry changed on its way through its file");
    F::release(list);
    work_dirs::empty(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::array<const char*, 4> names = {"0000.conf", "0001.conf", "0001-a.conf",
                                                         "0042-flow.conf"};
    const std::uint8_t sel = data[0];
    const std::string file = dirs().in + "/" + names[(sel >> 1) & 3];
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) fail("cannot write the flow file");
    if (write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) fail("short write of the flow file");
    close(fd);
    if (sel & 1)
        run<tx_family>(file);
    else
        run<rx_family>(file);
    unlink(file.c_str());
    return 0;
}
