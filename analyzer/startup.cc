// Start-up of zelrxd: every step reports its failure and ends the process with the step's status.
#include "analyzer/startup.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analyzer/daemon.h"
#include "common/daemon_chores.h"
#include "common/pid_file.h"
#include "testframe/layer_state.h"
#include "testframe/layout.h"

namespace zel::rx {

namespace {

int block_and_install_sighup() {
    sigset_t set;
    if (sigemptyset(&set) != 0) {
        const int e = errno;
        std::perror("sigemptyset");
        return e;
    }
    if (sigaddset(&set, SIGHUP) != 0) {
        const int e = errno;
        std::perror("sigaddset SIGHUP");
        return e;
    }
    if (int r = pthread_sigmask(SIG_BLOCK, &set, nullptr); r != 0) {
        std::fprintf(stderr, "Error: pthread_sigmask error: (%i)\n", r);
        return r;
    }
    return zel::set_signal_handler(SIGHUP, on_sighup, "sigaction SIGHUP");
}

int start_thread(pthread_t* t, void* (*body)(void*), void* arg, const char* name) {
    if (int r = pthread_create(t, nullptr, body, arg); r != 0) {
        std::fprintf(stderr, "Error: create %s error: %s (%i)\n", name, std::strerror(r), r);
        return r;
    }
    return 0;
}

rx_thread_arg* new_rx_arg(std::uint32_t kind, std::uint16_t ethertype, std::uint16_t port) {
    auto* a = static_cast<rx_thread_arg*>(std::calloc(1, sizeof(rx_thread_arg)));
    if (!a) {
        std::perror("calloc");
        return nullptr;
    }
    a->kind = kind;
    std::snprintf(a->iface, sizeof a->iface, "%s", g_settings.iface);
    a->ethertype = ethertype;
    a->base_port = port;
    return a;
}

}  // namespace

int run_daemon() {
    const settings& s = g_settings;
    if (s.verbose) print_settings(stderr, s);
    if (!std::freopen("/dev/null", "r", stdin)) std::perror("freopen");
    // The lock of the PID file belongs to the process that takes it and is not inherited, so only the process
    // that goes on can take it; a daemon already running on the interface (or a PID file path that cannot be
    // used) is found before detaching, so that the one who started this one sees it fail.
    if (s.daemonize) {
        mkdir(s.pid_dir, 0775);
        if (zel::check_pid_file(s.pid_path) != 0) return 1;
    }
    if (s.daemonize && daemon(0, 1) != 0) {
        const int e = errno;
        std::perror("daemon");
        return e;
    }
    mkdir(s.pid_dir, 0775);
    // Held until the process ends: a utility signals the PID in the file only while its lock is held.
    static zel::unique_fd pid_lock;
    pid_lock = zel::take_pid_file(s.pid_path);
    if (!pid_lock) return 1;

    if (int r = allocate_flows(s.flows, flow_table, report_snap)) return r;
    if (int r = zel::ignore_signal(SIGCHLD, "sigaction")) return r;
    if (int r = zel::ignore_signal(SIGPIPE, "sigaction")) return r;
    if (int r = block_and_install_sighup()) return r;

    pthread_t conf, stat, raw, udp;
    if (int r = start_thread(&conf, thread_conf, const_cast<char*>(s.conf_dir), "thread_conf")) return r;
    if (int r = start_thread(&stat, thread_stat, nullptr, "thread_stat")) return r;
    rx_thread_arg* l2 = new_rx_arg(zel::tf::layer_code(zel::tf::layer::l2), s.ethertype, 0);
    if (!l2) return 12;
    if (int r = start_thread(&raw, thread_raw, l2, "thread_raw")) return r;
    rx_thread_arg* ud =
        new_rx_arg(zel::tf::layer_code(zel::tf::layer::udp), zel::tf::kEthertypeIpv4, s.udp_port);
    if (!ud) return 12;
    if (int r = start_thread(&udp, thread_udp, ud, "thread_udp")) return r;

    void* raw_end = nullptr;
    void* udp_end = nullptr;
    pthread_join(raw, &raw_end);
    std::free(l2);
    pthread_join(udp, &udp_end);
    std::free(ud);
    // With neither socket the daemon could never count a frame: a supervisor should see it fail rather than
    // keep it running for nothing. The other threads are still at work, so the process ends without the
    // exit-time destructors they might still be using.
    if (raw_end == rx_thread_no_socket && udp_end == rx_thread_no_socket) {
        std::fflush(nullptr);
        _exit(1);
    }
    pthread_join(conf, nullptr);
    pthread_join(stat, nullptr);
    return 0;
}

}  // namespace zel::rx
