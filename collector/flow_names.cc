// Flow names for the metrics' name label, from the flow configuration directory.
#include "collector/flow_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "common/unique_fd.h"
#include "extlib/zelcfg/zelcfg.h"

namespace zel::collect {
namespace {

// The library's list, freed by the library on every path out.
template <class Entry, void (*Free)(Entry*)>
struct conf_list_free {
    void operator()(Entry* list) const { Free(list); }
};
template <class Entry, void (*Free)(Entry*)>
using conf_list = std::unique_ptr<Entry, conf_list_free<Entry, Free>>;

// The names of the list the library reads from dir; none when it cannot be read.
template <class Entry, int (*Read)(const char*, Entry**, int*), void (*Free)(Entry*)>
void read_names(const char* dir, std::map<int32_t, std::string>& out) {
    Entry* raw = nullptr;
    int count = 0;
    const int rc = Read(dir, &raw, &count);
    const conf_list<Entry, Free> list(raw);
    if (rc != 0) return;
    for (int i = 0; i < count; ++i) out[list.get()[i].index] = list.get()[i].name;
}

}  // namespace

void flow_names_refresh(flow_names& n) {
    if (n.dir.empty()) return;
    struct stat st {};
    if (stat(n.dir.c_str(), &st) != 0) {
        n.names.clear();
        n.read_once = false;
        return;
    }
    if (n.read_once && st.st_mtim.tv_sec == n.mtime.tv_sec && st.st_mtim.tv_nsec == n.mtime.tv_nsec) return;
    // The library's read waits for a writer's exclusive lock on the directory, and a scrape runs inside the
    // collecting loop: while a writer holds it, the names stay as they are and are read at a later scrape.
    // Holding the shared lock here, the library's own shared lock is granted at once.
    const zel::unique_fd held(open(n.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (held && flock(held.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return;
    std::map<int32_t, std::string> names;
    if (n.kind == stream_kind::analyzer)
        read_names<zel_rx_conf, zel_rx_conf_read, zel_rx_conf_free>(n.dir.c_str(), names);
    else
        read_names<zel_tx_conf, zel_tx_conf_read, zel_tx_conf_free>(n.dir.c_str(), names);
    n.names = std::move(names);
    n.mtime = st.st_mtim;
    n.read_once = true;
}

std::string flow_names_lookup(int32_t idx, void* user) {
    const auto* n = static_cast<const flow_names*>(user);
    const auto it = n->names.find(idx);
    return it == n->names.end() ? std::string() : it->second;
}

}  // namespace zel::collect
