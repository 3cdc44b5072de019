// ixu-discovery: answers discovery requests and switches the loopback of the test ports on request.
#include "common/daemon_chores.h"
#include "discovery/server.h"

int main(int argc, char** argv) {
    if (int e = zel::keep_standard_fds_open(); e != 0) return e;
    ixu::server_settings settings;
    if (int rc = ixu::parse_options(argc, argv, settings)) return rc == ixu::exit_now_ok ? 0 : rc;
    return ixu::run_server(settings);
}
