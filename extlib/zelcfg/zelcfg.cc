// The C interface of libzelcfg for both families. Everything is written once as templates over the entry
// type; the two families differ only in their field table, defaults and rules.
//
// Reading never drops a file: a file that cannot be read or parsed becomes an entry with its error code, with
// the index and name taken from the file name. Index and name stored in a file must agree with its file name
// (ZEL_CONF_E_INDEX / ZEL_CONF_E_NAME otherwise). Writing refuses a list that does not validate.
#include "extlib/zelcfg/zelcfg.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "common/daemon_chores.h"
#include "common/dir_lock.h"
#include "extlib/zelcfg/fields.h"
#include "extlib/zelcfg/flow_dir.h"
#include "extlib/zelcfg/flow_file.h"
#include "extlib/zelcfg/rate_text.h"
#include "extlib/zelcfg/rules.h"

extern "C" const uint8_t ZEL_DEFAULT_DMAC[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

namespace zel::cfg {

namespace {

int fail(int code) {
    errno = code;
    return code;
}

template <class E>
struct family;

template <>
struct family<zel_rx_conf> {
    static std::span<const field> fields() { return rx_fields(); }
    static constexpr const char* kTitle = "Receiver flow";
    static void defaults(zel_rx_conf& e) {
        std::memset(&e, 0, sizeof e);
        e.state = 1;
        e.layer = 0;
        e.period = 60;
    }
};

template <>
struct family<zel_tx_conf> {
    static std::span<const field> fields() { return tx_fields(); }
    static constexpr const char* kTitle = "Generator flow";
    static void defaults(zel_tx_conf& e) {
        std::memset(&e, 0, sizeof e);
        e.state = 1;
        e.layer = 0;
        e.frame_size = 64;
        e.period = 1000;
        std::memcpy(e.dmac, ZEL_DEFAULT_DMAC, 6);
        e.svlan_id = -1;
        e.cvlan_id = -1;
    }
};

template <>
struct family<zel_tx_flow> {
    static std::span<const field> fields() { return tx_flow_fields(); }
    static constexpr const char* kTitle = "Generator flow";
    static void defaults(zel_tx_flow& e) {
        family<zel_tx_conf>::defaults(e);
        std::memset(&e.ext, 0, sizeof e.ext);
    }
};

template <class E>
void set_label(E& e, int index, const std::string& name) {
    e.index = index;
    std::memset(e.name, 0, sizeof e.name);
    std::strncpy(e.name, name.c_str(), sizeof e.name - 1);
}

// Reads one file into e. 0 with e.error set for faults of the text; an errno when it cannot be read.
template <class E>
int read_one(const char* path, E& e) {
    family<E>::defaults(e);
    int error = 0;
    if (int rc = parse_flow_file(path, &e, family<E>::fields(), &error)) {
        family<E>::defaults(e);
        return rc;
    }
    const char* base = zel::base_name(path);
    int index = 0;
    std::string name;
    if (parse_file_name(base, index, name)) {
        if (!error && e.index != index) error = ZEL_CONF_E_INDEX;
        if (!error && name != e.name) error = ZEL_CONF_E_NAME;
        set_label(e, index, name);
    }
    e.error = error ? error : check_entry(e);
    return 0;
}

// Marks every entry that shares its index with another (when it has no other fault).
template <class E>
bool mark_duplicates(E* list, int count) {
    std::unordered_map<int, int> seen;
    for (int i = 0; i < count; ++i) ++seen[list[i].index];
    bool any = false;
    for (int i = 0; i < count; ++i)
        if (seen[list[i].index] > 1 && list[i].error == ZEL_CONF_OK) {
            list[i].error = ZEL_CONF_E_DUPLICATE;
            any = true;
        }
    return any;
}

template <class E>
int read_dir(const char* dir, E** list, int* count) {
    if (!dir || !list || !count) return fail(EINVAL);
    // Held until every file is read: the list is the directory as one write left it.
    zel::dir_lock lock(dir, LOCK_SH);
    std::vector<file_ref> files;
    if (int rc = scan_dir(dir, files)) return fail(rc);
    E* out = nullptr;
    if (!files.empty()) {
        out = static_cast<E*>(std::malloc(files.size() * sizeof(E)));
        if (!out) return fail(ENOMEM);
    }
    int n = 0;
    for (const file_ref& f : files) {
        E& e = out[n++];
        if (read_one(f.path.c_str(), e) != 0) {
            set_label(e, f.index, f.name);
            e.error = ZEL_CONF_E_READ;
        }
    }
    mark_duplicates(out, n);
    *list = out;
    *count = n;
    return 0;
}

int foreach_file(const char* dir, zel_conf_file_cb cb, void* user, int flags) {
    if (!dir || !cb || flags != 0) return fail(EINVAL);
    std::vector<file_ref> files;
    {
        // Only the listing: the callbacks run unlocked, and may read or even write.
        zel::dir_lock lock(dir, LOCK_SH);
        if (int rc = scan_dir(dir, files)) return fail(rc);
    }
    for (const file_ref& f : files)
        if (int rc = cb(f.index, f.name.c_str(), f.path.c_str(), user)) return rc;
    return 0;
}

template <class E>
int read_entry(const char* file, E* entry) {
    if (!file || !entry) return fail(EINVAL);
    if (int rc = read_one(file, *entry)) return fail(rc);
    return 0;
}

template <class E>
E* get_by_index(int index, E* list, int count) {
    if (!list) return nullptr;
    for (int i = 0; i < count; ++i)
        if (list[i].index == index) return &list[i];
    return nullptr;
}

template <class E>
int last_index(const E* list, int count) {
    if (count < 0 || (count > 0 && !list)) {
        errno = EINVAL;
        return -2;
    }
    int last = -1;
    for (int i = 0; i < count; ++i)
        if (list[i].index > last) last = list[i].index;
    return last;
}

template <class E>
int add(E** list, int* count, const E* entry) {
    if (!list || !count || !entry || *count < 0 || (*count > 0 && !*list)) return fail(EINVAL);
    E copy = *entry;  // entry may point into the block that realloc moves
    auto* grown = static_cast<E*>(std::realloc(*list, (static_cast<std::size_t>(*count) + 1) * sizeof(E)));
    if (!grown) return fail(ENOMEM);
    grown[*count] = copy;
    *list = grown;
    ++*count;
    return 0;
}

template <class E>
int del(E** list, int* count, E* entry) {
    if (!list || !count || !entry || !*list || *count <= 0) return fail(EINVAL);
    E* base = *list;
    E* hit = nullptr;
    if (entry >= base && entry < base + *count)
        hit = entry;
    else
        hit = get_by_index(entry->index, base, *count);
    if (!hit) return fail(ENOENT);
    std::size_t after = static_cast<std::size_t>(base + *count - hit - 1);
    std::memmove(hit, hit + 1, after * sizeof(E));
    --*count;
    return 0;
}

template <class E>
int validate(E* list, int count) {
    if (count < 0 || (count > 0 && !list)) return fail(EINVAL);
    bool bad = false;
    for (int i = 0; i < count; ++i) {
        E& e = list[i];
        if (!is_file_error(e.error)) e.error = check_entry(e);
    }
    mark_duplicates(list, count);
    for (int i = 0; i < count; ++i) bad = bad || list[i].error != ZEL_CONF_OK;
    return bad ? fail(EINVAL) : 0;
}

template <class E, class CB>
int for_each(E* list, int count, CB cb, void* user, bool only_bad) {
    if (!cb || count < 0 || (count > 0 && !list)) return fail(EINVAL);
    for (int i = 0; i < count; ++i) {
        if (only_bad) {
            if (list[i].error != ZEL_CONF_OK) cb(&list[i], user);
        } else if (int rc = cb(&list[i], user)) {
            return rc;
        }
    }
    return 0;
}

template <class E>
int write_dir(const char* dir, const E* list, int count) {
    if (!dir || count < 0 || (count > 0 && !list)) return fail(EINVAL);
    std::vector<E> copy(list, list + count);
    if (validate(copy.data(), count)) return fail(EINVAL);
    // Readers wait until every file is replaced and every renamed flow's old file is gone.
    zel::dir_lock lock(dir, LOCK_EX);
    std::vector<file_ref> existing;
    if (int rc = scan_dir(dir, existing)) return fail(rc);
    for (const E& e : copy) {
        std::string fname = file_name(e.index, e.name);
        std::string text = format_flow_file(&e, family<E>::fields(), family<E>::kTitle);
        if (text.empty()) return fail(EINVAL);
        if (int rc = replace_file(dir, fname, text)) return fail(rc);
        // Only once the new file is in place: a flow whose name changed keeps one file, never none.
        for (const file_ref& f : existing)
            if (f.index == e.index && f.name != e.name) unlink(f.path.c_str());
    }
    sync_dir(dir);
    return 0;
}

// A name that keeps the entry's file name one file of its directory. "." and "..", which no valid entry has,
// still make plain file names here ("0013-..conf"), and a flow read from such a file can be erased.
bool erasable_name(const char* name, std::size_t size) {
    return std::memchr(name, '\0', size) != nullptr && std::strchr(name, '/') == nullptr;
}

template <class E>
int erase(const char* dir, const E* entry) {
    if (!dir || !entry || entry->index < 0 || !erasable_name(entry->name, sizeof entry->name))
        return fail(EINVAL);
    std::string path = join_path(dir, file_name(entry->index, entry->name));
    zel::dir_lock lock(dir, LOCK_EX);
    if (unlink(path.c_str()) < 0) return fail(errno);
    sync_dir(dir);
    return 0;
}

constexpr const char* kTexts[ZEL_CONF_E_MAX] = {
    "No error",
    "The file is not readable as key = value lines",
    "Unknown or repeated key",
    "Invalid value",
    "A required field is missing",
    "Invalid flow index (negative, or not the one of the file name)",
    "Invalid flow name (contains '/', is \".\" or \"..\", or not the one of the file name)",
    "Duplicate flow index",
    "Invalid flow state",
    "Invalid flow layer",
    "Invalid period (must be at least 1)",
    "Invalid flow ID (must be 0 to 65535)",
    "Invalid frame size (64 to 9604 bytes, with room for the headers and trailer)",
    "Invalid VLAN tag (id 0 to 4095, priority 0 to 7)",
    "Missing or invalid destination host",
    "Invalid interface name",
    "The file could not be read",
    "A line of the file is too long",
    "Invalid rate, burst or frame-size mix (a burst needs a rate)",
};
static_assert(sizeof kTexts / sizeof kTexts[0] == ZEL_CONF_E_MAX);

const char* error_text(int code) {
    if (code < 0 || code >= ZEL_CONF_E_MAX) return "Unknown error code";
    return kTexts[code];
}

}  // namespace

}  // namespace zel::cfg

using namespace zel::cfg;

extern "C" {

int zel_rx_conf_read(const char* dir, zel_rx_conf** list, int* count) { return read_dir(dir, list, count); }
int zel_rx_conf_read_foreach(const char* dir, zel_conf_file_cb cb, void* user, int flags) {
    return foreach_file(dir, cb, user, flags);
}
int zel_rx_conf_read_entry(const char* file, zel_rx_conf* entry) { return read_entry(file, entry); }
zel_rx_conf* zel_rx_conf_getbyindex(int index, zel_rx_conf* list, int count) {
    return get_by_index(index, list, count);
}
int zel_rx_conf_lastindex(const zel_rx_conf* list, int count) { return last_index(list, count); }
int zel_rx_conf_default(zel_rx_conf* entry) {
    if (!entry) return fail(EINVAL);
    family<zel_rx_conf>::defaults(*entry);
    return 0;
}
int zel_rx_conf_add(zel_rx_conf** list, int* count, const zel_rx_conf* entry) {
    return add(list, count, entry);
}
int zel_rx_conf_del(zel_rx_conf** list, int* count, zel_rx_conf* entry) { return del(list, count, entry); }
int zel_rx_conf_validate(zel_rx_conf* list, int count) { return validate(list, count); }
int zel_rx_conf_foreach_bad(zel_rx_conf* list, int count, zel_rx_conf_cb cb, void* user) {
    return for_each(list, count, cb, user, true);
}
int zel_rx_conf_foreach(zel_rx_conf* list, int count, zel_rx_conf_cb cb, void* user) {
    return for_each(list, count, cb, user, false);
}
int zel_rx_conf_write(const char* dir, const zel_rx_conf* list, int count) {
    return write_dir(dir, list, count);
}
int zel_rx_conf_erase(const char* dir, const zel_rx_conf* entry) { return erase(dir, entry); }
void zel_rx_conf_free(zel_rx_conf* list) { std::free(list); }
const char* zel_rx_strerror(int code) { return error_text(code); }

int zel_tx_conf_read(const char* dir, zel_tx_conf** list, int* count) { return read_dir(dir, list, count); }
int zel_tx_conf_read_foreach(const char* dir, zel_conf_file_cb cb, void* user, int flags) {
    return foreach_file(dir, cb, user, flags);
}
int zel_tx_conf_read_entry(const char* file, zel_tx_conf* entry) { return read_entry(file, entry); }
zel_tx_conf* zel_tx_conf_getbyindex(int index, zel_tx_conf* list, int count) {
    return get_by_index(index, list, count);
}
int zel_tx_conf_lastindex(const zel_tx_conf* list, int count) { return last_index(list, count); }
int zel_tx_conf_default(zel_tx_conf* entry) {
    if (!entry) return fail(EINVAL);
    family<zel_tx_conf>::defaults(*entry);
    return 0;
}
int zel_tx_conf_add(zel_tx_conf** list, int* count, const zel_tx_conf* entry) {
    return add(list, count, entry);
}
int zel_tx_conf_del(zel_tx_conf** list, int* count, zel_tx_conf* entry) { return del(list, count, entry); }
int zel_tx_conf_validate(zel_tx_conf* list, int count) { return validate(list, count); }
int zel_tx_conf_foreach_bad(zel_tx_conf* list, int count, zel_tx_conf_cb cb, void* user) {
    return for_each(list, count, cb, user, true);
}
int zel_tx_conf_foreach(zel_tx_conf* list, int count, zel_tx_conf_cb cb, void* user) {
    return for_each(list, count, cb, user, false);
}
int zel_tx_conf_write(const char* dir, const zel_tx_conf* list, int count) {
    return write_dir(dir, list, count);
}
int zel_tx_conf_erase(const char* dir, const zel_tx_conf* entry) { return erase(dir, entry); }
void zel_tx_conf_free(zel_tx_conf* list) { std::free(list); }
const char* zel_tx_strerror(int code) { return error_text(code); }

}  // extern "C"

// The generator flows with their extension.
extern "C" {

int zel_tx_flow_read(const char* dir, zel_tx_flow** list, int* count) { return read_dir(dir, list, count); }
int zel_tx_flow_read_entry(const char* file, zel_tx_flow* entry) { return read_entry(file, entry); }
zel_tx_flow* zel_tx_flow_getbyindex(int index, zel_tx_flow* list, int count) {
    return get_by_index(index, list, count);
}
int zel_tx_flow_lastindex(const zel_tx_flow* list, int count) { return last_index(list, count); }
int zel_tx_flow_default(zel_tx_flow* entry) {
    if (!entry) return fail(EINVAL);
    family<zel_tx_flow>::defaults(*entry);
    return 0;
}
int zel_tx_flow_add(zel_tx_flow** list, int* count, const zel_tx_flow* entry) {
    return add(list, count, entry);
}
int zel_tx_flow_del(zel_tx_flow** list, int* count, zel_tx_flow* entry) { return del(list, count, entry); }
int zel_tx_flow_validate(zel_tx_flow* list, int count) { return validate(list, count); }
int zel_tx_flow_foreach_bad(zel_tx_flow* list, int count, zel_tx_flow_cb cb, void* user) {
    return for_each(list, count, cb, user, true);
}
int zel_tx_flow_foreach(zel_tx_flow* list, int count, zel_tx_flow_cb cb, void* user) {
    return for_each(list, count, cb, user, false);
}
int zel_tx_flow_write(const char* dir, const zel_tx_flow* list, int count) {
    return write_dir(dir, list, count);
}
int zel_tx_flow_erase(const char* dir, const zel_tx_flow* entry) { return erase(dir, entry); }
void zel_tx_flow_free(zel_tx_flow* list) { std::free(list); }

namespace {

int copy_out(const std::string& text, char* buf, unsigned size) {
    if (!buf || size == 0) return fail(EINVAL);
    std::snprintf(buf, size, "%s", text.c_str());
    return text.size() < size ? 0 : fail(ERANGE);
}

}  // namespace

int zel_tx_rate_parse(const char* text, int l1, zel_tx_ext* ext) {
    if (!ext || !parse_rate(text, l1 != 0, *ext)) return fail(EINVAL);
    return 0;
}
int zel_tx_rate_format(const zel_tx_ext* ext, char* buf, unsigned size) {
    if (!ext) return fail(EINVAL);
    return copy_out(format_rate(*ext), buf, size);
}
int zel_tx_sizes_parse(const char* text, zel_tx_ext* ext) {
    if (!ext || !parse_sizes(text, *ext)) return fail(EINVAL);
    return 0;
}
int zel_tx_sizes_format(const zel_tx_ext* ext, char* buf, unsigned size) {
    if (!ext) return fail(EINVAL);
    return copy_out(format_sizes(*ext), buf, size);
}
int zel_conf_file_name(int index, const char* name, char* buf, unsigned size) {
    return copy_out(file_name(index, name), buf, size);
}

}  // extern "C"
