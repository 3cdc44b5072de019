// The parts of a utility run that do not depend on the flow family: action texts, the selection summary,
// path resolution and the path lines.
#include "flowutil/run.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace zel::flowutil {

namespace {

char confdir_path[kPathMax];
char pid_file_path[kPathMax];
char db_path[kPathMax];

// Substitutes one path; on a change the field points at the buffer and its flag is set. A path without an
// interface name to put in is reported at once, whether or not the run needs it.
int resolve_one(const char** field, bool* flag, char* buf, const char* iface, const char* what) {
    const int rc = subst_iface_path(*field, iface, buf, kPathMax);
    if (rc == 255) {
        std::fprintf(stderr, "Error: %s path \"%s\" requires interface name to be specified.\n", what,
                     *field);
        return rc;
    }
    if (rc != 0) return rc;
    if (std::strcmp(buf, *field) != 0) {
        *field = buf;
        *flag = true;
    }
    return 0;
}

// Whether a path still holds an interface name to substitute.
bool needs_iface(const char* path) {
    char probe[kPathMax];
    return subst_iface_path(path, "x", probe, sizeof probe) != 0 || std::strcmp(probe, path) != 0;
}

bool changing(int action) {
    return action == kActionAdd || action == kActionModify || action == kActionDelete;
}

}  // namespace

const char* action_text(int action, bool has_show_stats) {
    switch (action) {
        case kActionAdd:
            return "add flow(s)";
        case kActionModify:
            return "modify flow(s)";
        case kActionDelete:
            return "delete flow(s)";
        case kActionShowConfig:
            return "show config";
        case kActionShowStats:
            return has_show_stats ? "show statistics" : "(unknown / error)";
        case kActionShowStatus:
            return "show status";
        default:
            return "(unknown / error)";
    }
}

void print_selection_summary(const util_settings* s) {
    const flow_selection sel = selection_of(s);
    if (names_indexes(sel)) {
        std::printf(" Flow range    : ");
        if (sel.last >= 0)
            std::printf("%i-%i", sel.first, sel.last);
        else if (sel.first != 0)
            std::printf("%i", sel.first);
        else
            std::printf("N/A");
        std::printf("\n");
    } else if (sel.kind == selection_kind::count) {
        std::printf(" Flow count    : %i\n", sel.count);
    } else {
        std::printf(" Flow range    : N/A\n");
    }
}

int resolve_paths(util_settings* s, const char* iface) {
    const bool uses_pid_file = changing(s->action) && (!s->no_reload || s->reload);
    const bool uses_db = s->action == kActionShowStats || s->action == kActionShowStatus;
    struct step {
        const char** field;
        bool* flag;
        char* buf;
        const char* what;
        bool used;
    } steps[] = {
        {&s->confdir, &s->confdir_substituted, confdir_path, "Configuration", true},
        {&s->pid_file, &s->pid_file_substituted, pid_file_path, "PID-file", uses_pid_file},
        {&s->db, &s->db_substituted, db_path, "Database", uses_db},
    };
    // Substitution stops at the first failure and leaves the later paths as they are. The run goes on only
    // when it opens neither the failed path nor a later one that still holds an interface name.
    const int n = static_cast<int>(std::size(steps));
    for (int i = 0; i < n; ++i) {
        const int rc = resolve_one(steps[i].field, steps[i].flag, steps[i].buf, iface, steps[i].what);
        if (rc == 0) continue;
        bool needed = steps[i].used;
        for (int j = i + 1; j < n && !needed; ++j) needed = steps[j].used && needs_iface(*steps[j].field);
        if (!needed) return 0;
        if (rc != 255) {
            // The template does not fit the path buffer once the interface is in it.
            errno = ENAMETOOLONG;
            std::perror("Error: Unable to substitute a path name");
        }
        return rc;
    }
    return 0;
}

void print_paths(const util_settings* s) {
    if (s->base_conf_path) std::printf("Base configuration path: %s\n", s->base_conf_path);
    std::printf("Configuration path: %s\n", s->confdir);
    std::printf("PID-file path: %s\n", s->pid_file);
    std::printf("Statistics database path: %s\n", s->db);
}

}  // namespace zel::flowutil
