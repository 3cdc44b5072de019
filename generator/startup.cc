// Start-up steps of the generator: options, raw socket, environment, slot table, PID file, configuration
// directory, SIGHUP handler, interface data, the first flow setup and the thread that prepares later ones.
#include "generator/startup.h"

#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/daemon_chores.h"
#include "common/pid_file.h"
#include "generator/frame_sender.h"
#include "generator/options.h"
#include "generator/raw_socket.h"

namespace zel::gen {

namespace {

void on_sighup(int, siginfo_t*, void*) { g_reload.store(1); }

}  // namespace

int write_pid_file(const char* piddir, const char* argv0, const char* iface, zel::unique_fd& lock) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s-%s.pid", piddir, zel::base_name(argv0), iface);
    mkdir(piddir, 0775);  // usually there already
    lock = zel::take_pid_file(path);
    return lock ? 0 : 1;
}

int start(int argc, char** argv, gen_daemon& d) {
    if (int e = zel::keep_standard_fds_open(); e != 0) return e;
    // The library may reorder argv while parsing.
    const std::string argv0 = argc > 0 && argv[0] ? argv[0] : "zelgend";
    if (process_options(argc, argv) != 0) return 255;
    if (optind >= argc) {
        print_help();
        return 0;
    }
    d.iface = argv[optind];
    const char* iface = d.iface.c_str();

    d.sock = raw_socket_open(iface, &d.addr);
    if (!d.sock) {
        std::fprintf(stderr, "Can't create raw socket for %s\n", iface);
        return 1;
    }
    if (int e = raw_socket_tune(d.sock.get()); e != 0) return e;
    d.mark_per_message = mark_cmsg_supported(d.sock.get(), d.addr);

    if (settings_read(iface, zel::process_env, d.settings, stderr) != 0) return 1;
    prep_config pc;
    pc.confdir = d.settings.confdir;
    pc.iface = d.iface;
    pc.ethertype = d.settings.ethertype;
    pc.udp_port = d.settings.udp_port;
    pc.res = &d.res;
    if (d.table.allocate(d.settings.flows) != 0 || d.prep.allocate(d.settings.flows, pc) != 0) {
        std::fprintf(stderr, "ERROR: Can't allocate %llu flow slots\n",
                     static_cast<unsigned long long>(d.settings.flows));
        return 12;
    }

    if (write_pid_file(d.settings.piddir.c_str(), argv0.c_str(), iface, d.pid_lock) != 0) return 1;

    struct stat st;
    if (stat(d.settings.confdir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "Directory with configs (%s) doesn't exist\n", d.settings.confdir.c_str());
        return 2;
    }

    zel::set_signal_handler(SIGHUP, on_sighup, "sigaction SIGHUP");
    // A reader of the report stream that goes away must not end the generation: the reports written while
    // nobody reads are lost, nothing else.
    zel::ignore_signal(SIGPIPE, "sigaction SIGPIPE");

    // The check at start only stores the addresses. IPv6 changes are listened for before the first setup
    // reads the addresses, so that none falls in between.
    d.addr6_events.reset(iface_ipv6_watch_open());
    d.ifindex = if_nametoindex(iface);
    d.ifreq_sock.reset(socket(AF_INET, SOCK_DGRAM, 0));
    iface_data_read(d.ifreq_sock.get(), iface, d.ifdata);
    d.prep.run_now(prep_job::startup, d.ifdata, d.table);
    if (int e = d.prep.start_thread(); e != 0) {
        std::fprintf(stderr, "ERROR: Can't start the reload thread: %s\n", std::strerror(e));
        return e;
    }
    if (int e = d.status.start(stdout, d.settings.flows); e != 0) {
        std::fprintf(stderr, "ERROR: Can't start the report thread: %s\n", std::strerror(e));
        return e;
    }
    return kContinue;
}

}  // namespace zel::gen
