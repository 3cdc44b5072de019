// twamp-reflector: a stateless TWAMP Light reflector on one interface, or with --stamp a STAMP one. Reads its
// two settings (environment, then command line), holds its UDP port, opens the raw socket, learns the
// interface's addresses and hands over to the reflect loop.
#include <cstdio>

#include "common/daemon_chores.h"
#include "reflector/addr_watch.h"
#include "reflector/loop.h"
#include "reflector/options.h"
#include "reflector/settings.h"
#include "reflector/sockets.h"
#include "reflector/stamp_shell.h"

int main(int argc, char** argv) {
    if (int e = zel::keep_standard_fds_open(); e != 0) return e;
    zel::refl::reflector_settings s = zel::refl::settings_from_env();
    if (int rc = zel::refl::parse_options(argc, argv, s, stdout, stderr); rc != zel::refl::kStart) return rc;
    zel::unique_fd holder = zel::refl::open_port_holder(s.port);
    zel::unique_fd holder6 = zel::refl::open_port_holder6(s.port);
    int err = 0;
    zel::refl::raw_socket raw = zel::refl::open_raw_socket(s.iface.c_str(), s.port, &err);
    if (!raw) {
        std::fprintf(stderr, "Can't create raw socket for %s\n", s.iface.c_str());
        return err;
    }
    static zel::refl::own_addrs own;
    zel::refl::addr_watch watch;
    if (int e = zel::refl::addr_watch_open(s.iface.c_str(), watch, own); e != 0) {
        std::fprintf(stderr, "Can't read the addresses of %s\n", s.iface.c_str());
        return e;
    }
    if (!s.stamp) {
        std::fprintf(stderr, "Started TWAMP Light Reflector on port %d.\n", s.port);
        zel::refl::reflect_loop(raw, s.port, watch, own);
    }
    static zel::refl::stamp_shell stamp;
    if (int e = zel::refl::stamp_shell_open(stamp, raw.fd.get(), s.stateful); e != 0) return e;
    std::fprintf(stderr, "Started STAMP Session-Reflector (%s) on port %d.\n",
                 s.stateful ? "stateful" : "stateless", s.port);
    zel::refl::reflect_loop(raw, s.port, watch, own, &stamp);
}
