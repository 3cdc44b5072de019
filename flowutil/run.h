// One run of a flow configuration utility, written once over the flow family F: settings (defaults, the
// settings file, the command line), the action summary, path resolution with interface substitution, the
// dispatch to exactly one action, and the daemon reload after a successful change.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extlib/getoptw/getoptw.h"
#include "flowutil/actions.h"
#include "flowutil/flow_warnings.h"
#include "flowutil/paths.h"
#include "flowutil/settings.h"
#include "flowutil/settings_file.h"
#include "flowutil/signal_daemon.h"

namespace zel::flowutil {

inline constexpr const char* kVersion = "0.1.6";

const char* action_text(int action, bool has_show_stats);

// Prints the selection lines of the action summary.
void print_selection_summary(const util_settings* s);

// Resolves confdir, pid-file and db (in that order) into their buffers. 0, or the failed substitution's
// result after its message when the action uses that path (a showing run never opens the PID file, for
// instance, so a PID-file template it cannot fill is no reason to refuse it).
int resolve_paths(util_settings* s, const char* iface);

// Prints the path lines shown above verbosity 1.
void print_paths(const util_settings* s);

// The flow-ID marker of the action summary.
template <class F>
void flow_id_base_marker(const typename F::params*, int field, void* user) {
    const auto* s = static_cast<const util_settings*>(user);
    if (field == F::kFlowIdMarkerField && s->flow_id_base) std::printf("+");
}

template <class F>
void print_action_summary(util_settings* s) {
    std::printf("Action:  %s\n", action_text(s->action, F::kHasShowStats));
    print_selection_summary(s);
    if (s->action == kActionAdd || s->action == kActionModify)
        F::print(&F::of(*s), flow_id_base_marker<F>, s);
}

// The statistics and status listings read the flow list first; a failed read ends the run here.
template <class F>
int run_listing(util_settings* s, cli_program* prog,
                int (*display)(util_settings*, cli_program*, typename F::entry*, int)) {
    flow_list<F> list;
    errno = 0;
    const int rc = F::read(s->confdir, &list.items, &list.count);
    if (rc != 0) {
        // No query ran yet, so the last database error is still the empty one.
        std::fprintf(stderr, "Database error: %s (%i)\n", "", 0);
        warn_if_substituted_missing(s->db, s->db_substituted, s->ifaces);
        return rc;
    }
    return display(s, prog, list.items, list.count);
}

template <class F>
int dispatch(util_settings* s, cli_program* prog) {
    flow_list<F> list;
    flow_list<F> erase;
    edit_lock lock;  // let go when the change is done, before the daemon is told
    std::vector<int> touched;
    int rc = 0;
    if (s->json && s->action >= kActionAdd && s->action <= kActionDelete) {
        std::fprintf(stderr, "Error: --json is for the listings only (show, --show-stats, --show-status).\n");
        return 128;
    }
    switch (s->action) {
        case kActionShowConfig:
            return show_config<F>(s, prog);
        case kActionAdd:
            rc = add_flows<F>(s, prog, &list, &lock, &touched);
            break;
        case kActionModify:
            rc = modify_flows<F>(s, prog, &list, &lock, &touched);
            break;
        case kActionDelete:
            rc = delete_flows<F>(s, &list, &erase, &lock);
            break;
        case kActionShowStats:
            if (!F::kHasShowStats) break;
            return run_listing<F>(s, prog, F::show_stats);
        case kActionShowStatus:
            return run_listing<F>(s, prog, F::show_status);
        default:
            break;
    }
    if (s->action < kActionAdd || s->action > kActionDelete) {
        std::fprintf(stderr, "BUG: Unexpected action!\n");
        return 255;
    }
    if (rc != 0) return rc;
    rc = finish_change<F>(s, prog, &list, &erase);
    // The lock goes first: the warnings may wait on a name server.
    edit_lock_release(&lock);
    if (rc == 0) warn_changed_flows<F>(s, list.items, list.count, std::move(touched));
    return rc;
}

// 0 when everything written to standard output so far went out, else the error (EIO when none is known).
inline int stdout_error() {
    errno = 0;
    if (std::fflush(stdout) != 0) return errno != 0 ? errno : EIO;
    return std::ferror(stdout) ? EIO : 0;
}

template <class F>
int run_utility(int argc, char** argv) {
    static util_settings settings;
    static cli_program prog{0, 0, 0, kVersion, F::kName, F::kDescription, 0, &settings};
    util_settings* s = &settings;

    settings_defaults(s);
    F::of(*s) = F::unset();
    read_settings_file(s, F::kSettingsPath);

    int status = 0;
    common_proc_all_config(&prog, F::options(), argc, argv, &status);
    if (status != 0) return status;

    // In the JSON form standard output carries the array alone.
    if (prog.verbose != 0 && !s->json) print_action_summary<F>(s);
    // The summary and the path lines stay ahead of any error about them when both streams share a pipe.
    std::fflush(stdout);

    if (!s->confdir) s->confdir = F::kDefaultConfdir;
    if (!s->pid_file) s->pid_file = F::kDefaultPidFile;
    if (!s->db) s->db = F::kDefaultDb;
    int rc = resolve_paths(s, F::of(*s).iface);
    if (rc != 0) return rc;
    if (prog.verbose > 1 && !s->json) print_paths(s);
    std::fflush(stdout);

    rc = dispatch<F>(s, &prog);
    int out_err = stdout_error();
    if (reload_wanted(s, rc)) rc = request_reload(s, &prog);
    // A listing that could not be written is no success (a full disk, say).
    if (out_err == 0) out_err = stdout_error();
    if (out_err != 0) {
        std::fprintf(stderr, "Error: Unable to write to the standard output: %s\n", std::strerror(out_err));
        if (rc == 0) rc = out_err;
    }
    return rc;
}

}  // namespace zel::flowutil
