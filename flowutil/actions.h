// The configuration actions of both utilities, written once over the flow family F (rx_family or
// tx_family): show the configuration, add, modify and delete flows. The changing actions work on the whole
// list in memory, validate the result, and only then touch the files; a write or erase that fails part way
// puts the directory back as it was. Each returns the run's exit status.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/dir_lock.h"
#include "extlib/getoptw/getoptw.h"
#include "flowutil/dir_snapshot.h"
#include "flowutil/edit_lock.h"
#include "flowutil/flow_label.h"
#include "flowutil/json_list.h"
#include "flowutil/paths.h"
#include "flowutil/settings.h"
#include "flowutil/shown_name.h"
#include "testframe/layer_state.h"

namespace zel::flowutil {

// A flow list from the library, freed on every path out.
template <class F>
struct flow_list {
    typename F::entry* items = nullptr;
    int count = 0;
    flow_list() = default;
    flow_list(const flow_list&) = delete;
    flow_list& operator=(const flow_list&) = delete;
    ~flow_list() {
        if (items) F::free_list(items);
    }
};

// perror() after the standard output is flushed, so that both streams keep their order on a terminal.
inline void report_errno(const char* what, int err) {
    std::fflush(stdout);
    errno = err;
    std::perror(what);
}

template <class F>
struct show_walk {
    const util_settings* s;
    const cli_program* prog;
    json_list* json;  // the JSON array, or null for the text form
    int counted = 0;
    bool entry_failed = false;
    int entry_errno = 0;  // the system error of the entry read that stopped the walk
};

template <class F>
int show_one_file(int index, const char* name, const char* file, void* user) {
    auto* w = static_cast<show_walk<F>*>(user);
    const flow_selection sel = selection_of(w->s);
    if (names_indexes(sel) && (index < sel.first || index > sel.last)) return 0;
    ++w->counted;
    typename F::entry e{};
    errno = 0;
    const int rc = F::read_entry(file, &e);
    if (rc != 0) {
        const int err = errno;
        std::fflush(stdout);
        if (err)
            std::fprintf(stderr, "Error: Unable to read / parse the entry #%i: %s\n", index,
                         std::strerror(err));
        else
            std::fprintf(stderr, "Error: Unable to read / parse the entry #%i\n", index);
        w->entry_failed = true;
        w->entry_errno = err;
        return rc;
    }
    if (w->json) {
        F::json_config(w->json, &e);
    } else if (w->prog->verbose == 0) {
        std::printf("%04i (", index);
        if (F::shows_flow_id(&e)) std::printf("F: %04i", static_cast<int>(e.flow_id));
        std::printf(" L: %s", tf::is_udp(e.layer) ? "UDP" : " L2");
        std::printf(")");
        std::printf(" %s", tf::is_on(e.state) ? "ON " : "OFF");
        if (name && name[0]) std::printf(" [%s]", shown_name(name).c_str());
        std::printf("\n");
    } else {
        std::printf("%04i:\n", index);
        const typename F::params view = F::view(&e);
        F::print(&view, nullptr, nullptr);
        if (e.error)
            std::printf("Error detected: %s (%i)\n", F::strerror(e.error), static_cast<int>(e.error));
        std::printf("\n");
    }
    return 0;
}

template <class F>
int show_config(util_settings* s, cli_program* prog) {
    json_list json;
    show_walk<F> w{s, prog, s->json ? &json : nullptr};
    errno = 0;
    const int rc = F::read_foreach(s->confdir, show_one_file<F>, &w, 0);
    if (rc != 0) {
        // An entry that could not be read stops the walk like any other failure: after the entry's own
        // line the listing says it could not be completed, with the error still pending from that read.
        const int err = w.entry_failed ? w.entry_errno : errno;
        if (err == ENOENT && s->confdir_substituted) {
            std::fflush(stdout);
            warn_inaccessible_path(s->confdir, s->ifaces);
        } else {
            report_errno("Error: Unable to list the configuration files", err);
        }
        return rc;
    }
    const flow_selection sel = selection_of(s);
    if (w.counted == 0 && sel.kind == selection_kind::index) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: Flow #%i not found!\n", sel.first);
        return 2;
    }
    if (w.json) json_list_close(w.json);
    return 0;
}

// A changing run takes the editing lock before it reads the list and holds it until its files are written
// or erased.
template <class F>
int read_main_list(util_settings* s, flow_list<F>* list, edit_lock* lock) {
    if (const int err = edit_lock_take(lock, s->confdir)) {
        report_errno("Error: Unable to lock the configuration directory", err);
        return err;
    }
    errno = 0;
    const int rc = F::read(s->confdir, &list->items, &list->count);
    if (rc != 0) report_errno("Error: Unable to read the configs", errno);
    return rc;
}

// The flow-ID rule: with the base flag the IDs count up from the given one along the indexes.
template <class F>
typename F::params flow_copy(const util_settings* s, int index, int base) {
    typename F::params copy = F::of(*s);
    if (s->flow_id_base) copy.flow_id = copy.flow_id + index - base;
    return copy;
}

// touched collects the indexes a change adds or modifies, for the warnings after it is written.
template <class F>
int add_one(util_settings* s, cli_program* prog, flow_list<F>* list, int index, int base,
            std::vector<int>* touched) {
    if (F::getbyindex(index, list->items, list->count)) {
        if (s->ignore_exist_errors) return 0;
        std::fflush(stdout);
        std::fprintf(stderr, "Error: Flow with index %i already exists!\n", index);
        return 1;
    }
    std::printf("Adding flow #%i ...\n", index);
    typename F::params copy = flow_copy<F>(s, index, base);
    if (copy.flow_id < 0) copy.flow_id = index;
    if (prog->verbose != 0) F::print(&copy, nullptr, nullptr);
    typename F::entry e{};
    F::set_default(&e);
    e.index = index;
    F::apply(index, &copy, &e);
    const int bad = F::check(&copy, &e);
    if (bad != 0) return bad;
    touched->push_back(index);
    return F::add(&list->items, &list->count, &e);
}

// Wide bounds: the flows after a last index of INT_MAX would begin beyond an int.
inline void print_range_error(long long first, long long last, int maxflows) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "Error: flow index range %lld-%lld is out of allowed range. The maximum index is %lld.\n",
                 first, last, static_cast<long long>(maxflows) - 1);
}

template <class F>
int add_flows(util_settings* s, cli_program* prog, flow_list<F>* list, edit_lock* lock,
              std::vector<int>* touched) {
    const flow_selection sel = selection_of(s);
    if (sel.kind == selection_kind::none) {
        std::fprintf(stderr, "Error: Neither flow number range nor count is specified.\n");
        return 128;
    }
    int rc = read_main_list<F>(s, list, lock);
    if (rc != 0) return rc;
    int first = 0;
    int last = 0;
    if (sel.kind == selection_kind::count) {
        const int count = sel.count;
        errno = 0;
        const int top = F::lastindex(list->items, list->count);
        if (top < -1) {
            // Without the last index there is no safe first index: add nothing and say so.
            std::fflush(stdout);
            std::fprintf(stderr, "Error: Unable to get the last index\n");
            return errno ? errno : 1;
        }
        const long long next = static_cast<long long>(top) + 1;
        if (next >= s->maxflows || next + count > s->maxflows) {
            print_range_error(next, next + count - 1, s->maxflows);
            return 128;
        }
        first = static_cast<int>(next);
        last = first + count - 1;
    } else {
        if (sel.first >= s->maxflows || sel.last >= s->maxflows) {
            print_range_error(sel.first, sel.last, s->maxflows);
            return 128;
        }
        first = sel.first;
        last = sel.last;
    }
    // A wide counter: a range may end at INT_MAX.
    for (long long index = first; index <= last; ++index) {
        rc = add_one<F>(s, prog, list, static_cast<int>(index), first, touched);
        if (rc != 0) return rc;
    }
    return 0;
}

template <class F>
int modify_flows(util_settings* s, cli_program* prog, flow_list<F>* list, edit_lock* lock,
                 std::vector<int>* touched) {
    const flow_selection sel = selection_of(s);
    if (!names_indexes(sel)) {
        std::fprintf(stderr, "Error: Flow range is invalid or not specified.\n");
        return 128;
    }
    int rc = read_main_list<F>(s, list, lock);
    if (rc != 0) return rc;
    for (long long i = sel.first; i <= sel.last; ++i) {
        const int index = static_cast<int>(i);
        typename F::entry* e = F::getbyindex(index, list->items, list->count);
        if (!e) {
            std::fflush(stdout);
            std::fprintf(stderr, "Error: Flow with index %i not found!\n", index);
            return 1;
        }
        std::printf("Modifying flow #%i ...\n", index);
        const typename F::params copy = flow_copy<F>(s, index, sel.first);
        if (prog->verbose != 0) F::print(&copy, nullptr, nullptr);
        F::apply(index, &copy, e);
        rc = F::check(&copy, e);
        if (rc != 0) return rc;
        touched->push_back(index);
    }
    return 0;
}

// The lowest index of the list above index, or end + 1 when there is none up to end.
template <class F>
long long next_index_after(const flow_list<F>* list, int index, int end) {
    long long next = static_cast<long long>(end) + 1;
    for (int j = 0; j < list->count; ++j)
        if (list->items[j].index > index && list->items[j].index < next) next = list->items[j].index;
    return next;
}

template <class F>
int delete_flows(util_settings* s, flow_list<F>* list, flow_list<F>* erase, edit_lock* lock) {
    const flow_selection sel = selection_of(s);
    if (!names_indexes(sel)) {
        std::fprintf(stderr, "Error: Flow range is invalid or not specified.\n");
        return 128;
    }
    int rc = read_main_list<F>(s, list, lock);
    if (rc != 0) return rc;
    for (long long i = sel.first; i <= sel.last; ++i) {
        const int index = static_cast<int>(i);
        typename F::entry* e = F::getbyindex(index, list->items, list->count);
        if (!e) {
            // Straight on to the next flow there is: a range may reach INT_MAX.
            if (s->ignore_exist_errors) {
                i = next_index_after<F>(list, index, sel.last) - 1;
                continue;
            }
            std::fflush(stdout);
            std::fprintf(stderr, "Error: Flow with index %i not found!\n", index);
            return 1;
        }
        std::printf("Deleting flow #%i ...\n", index);
        const typename F::entry copy = *e;
        errno = 0;
        rc = F::add(&erase->items, &erase->count, &copy);
        if (rc != 0) {
            report_errno("Error: Unable to add the flow to the list", errno);
            return rc;
        }
        errno = 0;
        rc = F::del(&list->items, &list->count, e);
        if (rc != 0) {
            report_errno("Error: Unable to delete the flow from the list", errno);
            return rc;
        }
    }
    return 0;
}

template <class F>
int print_bad_entry(typename F::entry* e, void*) {
    char label[kPathMax];
    format_flow_label(label, sizeof(label), e->index, shown_name(e->name).c_str());
    std::printf("Error detected in %s: %s (%i)\n", label, F::strerror(e->error), static_cast<int>(e->error));
    return 0;
}

// Puts the directory back after a failed write or erase; says so when even that fails.
inline void restore_or_warn(const dir_snapshot* snap) {
    const int rc = dir_snapshot_restore(snap);
    if (rc != 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: Unable to restore the configuration directory %s: %s\n",
                     snap->dir.c_str(), std::strerror(rc));
    }
}

// The files of one index whose names begin with a given name and are longer.
struct cut_name_walk {
    int index;
    std::string prefix;
    std::string path;
    int found = 0;
};

inline int find_cut_name(int index, const char* name, const char* file, void* user) {
    auto* w = static_cast<cut_name_walk*>(user);
    const std::size_t n = w->prefix.size();
    if (index == w->index && std::strlen(name) > n && std::strncmp(name, w->prefix.c_str(), n) == 0) {
        w->path = file;
        ++w->found;
    }
    return 0;
}

// Removes the file a flow was read from. The list keeps a name cut to the entry's field, so when the name
// fills the field and no file of that name is there, the file was one with a longer name: that one goes
// (one such file only; more of them and the erase fails rather than guess). Else the library's erase.
template <class F>
int erase_entry(const char* dir, const typename F::entry* e) {
    const std::size_t len = strnlen(e->name, sizeof e->name);
    if (len == sizeof e->name - 1) {
        char label[kPathMax];
        format_flow_label(label, sizeof label, e->index, e->name);
        struct stat st;
        const std::string named = std::string(dir) + "/" + flow_file_name(e->index, e->name);
        if (lstat(named.c_str(), &st) != 0 && errno == ENOENT) {
            cut_name_walk w{e->index, std::string(e->name, len), {}};
            errno = 0;
            if (const int rc = F::read_foreach(dir, find_cut_name, &w, 0)) return rc;
            if (w.found > 1) {
                std::fflush(stdout);
                std::fprintf(stderr, "Error: Flow #%i is one of %i files whose names begin with \"%s\"\n",
                             e->index, w.found, shown_name(label).c_str());
                errno = EEXIST;
                return EEXIST;
            }
            if (w.found == 1) {
                errno = 0;
                if (unlink(w.path.c_str()) != 0) return errno;
                zel::unique_fd d(open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (d) fsync(d.get());
                return 0;
            }
        }
    }
    errno = 0;
    return F::erase(dir, e);
}

template <class F>
int erase_files(util_settings* s, cli_program* prog, flow_list<F>* erase) {
    if (prog->verbose > 1) std::printf("Erasing the configuration files...\n");
    for (int i = 0; i < erase->count; ++i) {
        errno = 0;
        const int rc = erase_entry<F>(s->confdir, &erase->items[i]);
        const int err = errno;
        if (rc != 0 && err == ENOENT) continue;
        // zel-tx names the flow it tried ("Erasing ..."), so its line stands for a failed call too; zel-rx
        // says "Erased", which only a call that succeeded may claim.
        if (prog->verbose != 0 && (rc == 0 || F::kErasedLineOnFailure))
            std::printf(F::kErasedLine, static_cast<int>(erase->items[i].index));
        if (rc != 0) {
            report_errno("Error: Unable to erase the files", err);
            return rc;
        }
    }
    return 0;
}

template <class F>
int write_files(util_settings* s, cli_program* prog, flow_list<F>* list) {
    if (prog->verbose > 1) {
        std::printf("Writing down the configuration files...");
        std::fflush(stdout);
    }
    errno = 0;
    const int rc = F::write(s->confdir, list->items, list->count);
    const int err = errno;
    if (rc != 0) {
        if (prog->verbose > 1) std::printf(" FAILED\n");
        report_errno("Error: Unable to write the files", err);
        return rc;
    }
    if (prog->verbose > 1) std::printf(" OK\n");
    return 0;
}

// After the loop of a changing action: validate the whole list, then write or erase.
template <class F>
int finish_change(util_settings* s, cli_program* prog, flow_list<F>* list, flow_list<F>* erase) {
    if (prog->verbose > 1) std::printf("Validating the resulting configuration...\n");
    if (F::validate(list->items, list->count) != 0) {
        F::foreach_bad(list->items, list->count, print_bad_entry<F>, nullptr);
        std::fflush(stdout);
        std::fprintf(stderr, "Error: The configuration is not valid!\n");
        return 2;
    }
    dir_snapshot snap;
    const int snap_rc = dir_snapshot_take(&snap, s->confdir);
    if (snap_rc != 0) {
        // Without a copy a failure part way could not be undone: touch nothing.
        report_errno("Error: Unable to read the configuration directory", snap_rc);
        return snap_rc;
    }
    const int rc =
        s->action == kActionDelete ? erase_files<F>(s, prog, erase) : write_files<F>(s, prog, list);
    if (rc != 0) {
        // A daemon's read waits until the directory is whole again.
        zel::dir_lock readers_wait(s->confdir, LOCK_EX);
        restore_or_warn(&snap);
    }
    return rc;
}

}  // namespace zel::flowutil
