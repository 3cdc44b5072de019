// Option handlers that both utilities share and that do not depend on the flow family: paths, the flow
// selection (-n), the reload and existence flags, and the action options. Each gets the program record,
// whose settings pointer is the run's util_settings, and returns 0 to accept.
#pragma once

#include "extlib/getoptw/getoptw.h"
#include "flowutil/settings.h"

namespace zel::flowutil {

inline util_settings* settings_of(cli_program* prog) { return static_cast<util_settings*>(prog->settings); }

// A flow parameter was given: showing the configuration becomes modifying; other actions stay.
inline void mark_param_given(util_settings* s) {
    if (s->action == kActionShowConfig) s->action = kActionModify;
}

// Parses a -n argument ("+NUM", "NUM", "N-M") into s; prints the rejection message itself.
int parse_flow_range(util_settings* s, const char* arg);

int opt_confdir(cli_program* prog, const char* arg);
int opt_pid_file(cli_program* prog, const char* arg);
int opt_db(cli_program* prog, const char* arg);
int opt_num(cli_program* prog, const char* arg);
int opt_no_reload(cli_program* prog, const char* arg);
int opt_reload(cli_program* prog, const char* arg);
int opt_ignore_exist(cli_program* prog, const char* arg);
int opt_add(cli_program* prog, const char* arg);
int opt_del(cli_program* prog, const char* arg);
int opt_show_stats(cli_program* prog, const char* arg);
int opt_show_status(cli_program* prog, const char* arg);
int opt_version(cli_program* prog, const char* arg);
int opt_json(cli_program* prog, const char* arg);

}  // namespace zel::flowutil
