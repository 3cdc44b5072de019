// ixu-discovery: answers discovery requests and switches the loopback of the test ports on request.
#include "common/daemon_chores.h"
#include "discovery/server.h"

int main(int argc, char** argv) {
    if (int e = zel::keep_standard_fds_open(); e != 0) return e;
    zel::ixu::server_settings settings;
    if (int rc = zel::ixu::parse_options(argc, argv, settings)) return rc == zel::ixu::exit_now_ok ? 0 : rc;
    return zel::ixu::run_server(settings);
}
