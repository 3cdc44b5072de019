// Flow file text over inih. inih's line buffer is fixed (about 200 bytes), which every valid field fits;
// the shared line reader turns a longer line into an error of that line, so no value is ever cut. Each key
// may appear once; sections are not part of the format.
#include "extlib/zelcfg/flow_file.h"

#include <fcntl.h>
#include <ini.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/mac_addr.h"
#include "common/unique_fd.h"
#include "extlib/ini/line_reader.h"
#include "extlib/zelcfg/codec.h"
#include "extlib/zelcfg/rate_text.h"

namespace zel::cfg {

namespace {

// inih's line buffer holds 200 bytes: 199 characters and the NUL; the reader drops the newline.
constexpr std::size_t kMaxWrittenLine = 200;  // newline included

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct parse_ctx {
    void* entry;
    std::span<const field> fields;
    const ini::line_reader* reader;
    std::vector<bool> seen;
    int error = 0;
    int error_line = 0;
};

int set_value(const field& f, void* entry, const char* value) {
    auto* dst = static_cast<unsigned char*>(entry) + f.offset;
    switch (f.type) {
        case kind::integer: {
            std::int64_t v = 0;
            if (!parse_number(value, v)) return ZEL_CONF_E_VALUE;
            if (v < f.min || v > f.max) return f.range_error;
            set_int(entry, f, v);
            return 0;
        }
        case kind::text:
            return decode_text(value, reinterpret_cast<char*>(dst), f.size) ? 0 : ZEL_CONF_E_VALUE;
        case kind::state:
        case kind::layer: {
            const char* one = f.type == kind::state ? "on" : "udp";
            const char* zero = f.type == kind::state ? "off" : "l2";
            // An unknown word is stored as -1, which the state and layer rules refuse.
            std::int32_t v = !strcasecmp(value, one) ? 1 : !strcasecmp(value, zero) ? 0 : -1;
            std::memcpy(dst, &v, sizeof v);
            return 0;
        }
        case kind::mac: {
            std::uint8_t mac[6];
            if (!zel::parse_mac(value, mac)) return ZEL_CONF_E_VALUE;
            std::memcpy(dst, mac, 6);
            return 0;
        }
        case kind::dscp_opt: {
            std::int64_t v = 0;
            if (!parse_number(value, v)) return ZEL_CONF_E_VALUE;
            if (v < f.min || v > f.max) return f.range_error;
            set_int(entry, f, v | ZEL_RX_DSCP_SET);
            return 0;
        }
        case kind::rate: {
            zel_tx_ext& x = ext_of(entry);
            // rate and rate_l1 are one setting: a file may give only one of them.
            if (x.rate_unit != ZEL_RATE_NONE) return ZEL_CONF_E_KEY;
            return parse_rate(value, f.min == 1, x) ? 0 : ZEL_CONF_E_VALUE;
        }
        case kind::sizes:
            return parse_sizes(value, ext_of(entry)) ? 0 : ZEL_CONF_E_VALUE;
    }
    return ZEL_CONF_E_VALUE;
}

// inih handler: always "accepted", the fault is kept in the context so that the first one wins.
int on_key(void* user, const char* section, const char* key, const char* value) {
    auto* c = static_cast<parse_ctx*>(user);
    if (c->error) return 1;
    int code = ZEL_CONF_E_KEY;
    if (section && *section) {
        code = ZEL_CONF_E_PARSE;
    } else {
        for (std::size_t i = 0; i < c->fields.size(); ++i) {
            if (std::strcmp(c->fields[i].key, key) != 0) continue;
            if (!c->seen[i]) code = set_value(c->fields[i], c->entry, value);
            c->seen[i] = true;
            break;
        }
    }
    if (code) {
        c->error = code;
        c->error_line = c->reader->line;  // inih hands a line to the handler before it reads the next
    }
    return 1;
}

std::string format_value(const field& f, const void* entry) {
    const auto* src = static_cast<const unsigned char*>(entry) + f.offset;
    switch (f.type) {
        case kind::integer:
            return std::to_string(get_int(entry, f));
        case kind::text:
            return encode_text(reinterpret_cast<const char*>(src));
        case kind::state:
        case kind::layer: {
            std::int32_t v;
            std::memcpy(&v, src, sizeof v);
            if (f.type == kind::state) return v == 1 ? "on" : "off";
            return v == 1 ? "udp" : "l2";
        }
        case kind::mac:
            return zel::format_mac(std::span<const std::uint8_t, 6>(src, 6)).data();
        case kind::dscp_opt:
            return std::to_string(get_int(entry, f) & ZEL_RX_DSCP_MASK);
        case kind::rate:
            return format_rate(ext_of(entry));
        case kind::sizes:
            return format_sizes(ext_of(entry));
    }
    return "";
}

}  // namespace

std::string file_name(int index, const char* name) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04i", index);
    std::string s = buf;
    if (name && *name) {
        s += '-';
        s += name;
    }
    return s + ".conf";
}

bool parse_file_name(const char* fname, int& index, std::string& name) {
    const char* p = fname;
    long long v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 10) return false;
        v = v * 10 + (*p - '0');
    }
    if (digits == 0 || v > INT32_MAX) return false;
    std::size_t rest = std::strlen(p);
    constexpr std::size_t kSuffix = 5;  // ".conf"
    if (rest < kSuffix || std::strcmp(p + rest - kSuffix, ".conf") != 0) return false;
    std::string n;
    if (rest > kSuffix) {
        if (*p != '-' || rest == kSuffix + 1) return false;
        n.assign(p + 1, rest - kSuffix - 1);
    }
    if (file_name(static_cast<int>(v), n.c_str()) != fname) return false;  // "03.conf", "0003-.conf"
    index = static_cast<int>(v);
    name = n;
    return true;
}

namespace {

// Opens a flow file for reading without waiting: a named pipe, socket or device that bears a flow file's name
// would hold the reader (a daemon's reload, a listing) until something wrote to it, so it is refused as
// unreadable (EINVAL). A directory opens and fails at its first read, as before.
std::FILE* open_flow_file(const char* path) {
    zel::unique_fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return nullptr;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* f = fdopen(fd.get(), "r");
    if (f) fd.release();
    return f;
}

}  // namespace

int parse_flow_file(const char* path, void* entry, std::span<const field> fields, int* error) {
    *error = 0;
    std::unique_ptr<std::FILE, file_closer> f(open_flow_file(path));
    if (!f) return errno;
    ini::line_reader reader;
    reader.file = f.get();
    parse_ctx ctx{entry, fields, &reader, std::vector<bool>(fields.size(), false)};
    int rc = ini_parse_stream(ini::read_line, &reader, on_key, &ctx);
    if (reader.io_error) return EIO;
    if (rc < 0) return ENOMEM;
    // The fault on the earliest line wins. inih reports the reader's marker lines as malformed, so a
    // malformed line of its own is one before the first over-long line.
    struct fault {
        int line, code;
    };
    fault faults[] = {{reader.first_bad, ZEL_CONF_E_LONG},
                      {ctx.error_line, ctx.error},
                      {rc != reader.first_bad ? rc : 0, ZEL_CONF_E_PARSE}};
    int best = 0;
    for (const fault& x : faults)
        if (x.line > 0 && (best == 0 || x.line < best)) {
            best = x.line;
            *error = x.code;
        }
    if (*error) return 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !ctx.seen[i]) {
            *error = ZEL_CONF_E_MISSING;
            break;
        }
    return 0;
}

std::string format_flow_file(const void* entry, std::span<const field> fields, const char* title) {
    std::string text = std::string("# ") + title + ": one \"key = value\" per line; '#' starts a comment.\n";
    for (const field& f : fields) {
        if (f.type == kind::dscp_opt && get_int(entry, f) == 0) continue;
        if (f.omit_zero && f.type == kind::integer && get_int(entry, f) == 0) continue;
        if (f.omit_unset && field_unset(entry, f)) continue;
        std::string line = std::string(f.key) + " = " + format_value(f, entry) + "\n";
        if (line.size() > kMaxWrittenLine) return "";
        text += line;
    }
    return text;
}

}  // namespace zel::cfg
