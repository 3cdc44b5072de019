// zelrxd: the analyzer daemon of one test interface. Parse the settings, then hand over to the start-up.
#include <cstdio>

#include "analyzer/daemon.h"
#include "analyzer/settings.h"
#include "analyzer/startup.h"
#include "common/daemon_chores.h"

int main(int argc, char** argv) {
    if (int e = zel::keep_standard_fds_open(); e != 0) return e;
    if (int r = zel::rx::parse_settings(argc, argv, zel::rx::g_settings, stderr); r >= 0) return r;
    return zel::rx::run_daemon();
}
