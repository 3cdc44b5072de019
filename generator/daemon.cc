// The thin shell around the engine: configuration reading through the flow configuration library, name and
// ARP resolution, the socket stand-in of the send pass, and the 1 ms loop with its STATUS, reload and
// interface-change duties.
#include "generator/daemon.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "extlib/arp/libarp.h"
#include "extlib/getoptw/getoptw.h"
#include "extlib/zelcfg/zelcfg.h"
#include "generator/frame_sender.h"
#include "generator/options.h"
#include "generator/reload.h"
#include "generator/schedule.h"
#include "generator/send_pass.h"
#include "generator/status.h"

namespace gen {

std::atomic<int> g_reload{0};

int system_resolver::host_ipv4(const char* host, char dotted[16]) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return -1;
    int rc = -1;
    if (res->ai_family == AF_INET) {
        sockaddr_in sin;
        std::memcpy(&sin, res->ai_addr, sizeof sin);
        if (inet_ntop(AF_INET, &sin.sin_addr, dotted, 16)) rc = 0;
    }
    freeaddrinfo(res);
    return rc;
}

int system_resolver::arp(const char* dotted, const char* iface, std::uint8_t mac[6]) {
    char text[19] = {};
    if (arp_request(dotted, iface, 1, text, sizeof text) != 0) return -1;
    text[sizeof text - 1] = '\0';
    return str2mac(mac, text) == 0 ? 0 : -1;
}

build_env daemon_build_env(gen_daemon& d) {
    build_env env;
    env.iface = d.iface.c_str();
    std::memcpy(env.src_mac, d.ifdata.mac, 6);
    env.src_ip = d.ifdata.ip;
    env.ethertype = d.settings.ethertype;
    env.udp_port = d.settings.udp_port;
    env.default_dmac = ZEL_DEFAULT_DMAC;
    env.res = &d.res;
    env.log = verbose() ? stderr : nullptr;
    env.err = stderr;
    return env;
}

namespace {

int report_bad(zel_tx_conf* e, void*) {
    char file[96];
    flow_file_name(file, sizeof file, *e);
    std::fprintf(stderr, "ERROR: %s (file: %s)\n", zel_tx_strerror(e->error), file);
    return 0;
}

void reload(gen_daemon& d) {
    if (verbose()) std::fputs("SIGHUP received. Re-reading configs...\n", stderr);
    read_and_setup(d);
    // Clearing after the work absorbs any SIGHUP that came while it ran.
    g_reload.store(0);
    if (verbose()) std::fputs("Generation continues\n", stderr);
}

void interface_changed(gen_daemon& d) {
    if (verbose()) std::fputs("Interface data (IP/MAC) changed. Reconfiguring flows...\n", stderr);
    mark_all_for_setup(d.table, daemon_build_env(d));
    if (verbose()) std::fputs("Generation continues\n", stderr);
}

}  // namespace

void read_and_setup(gen_daemon& d) {
    const char* dir = d.settings.confdir.c_str();
    if (verbose()) std::fprintf(stderr, "Reading configs from %s\n", dir);
    zel_tx_conf* list = nullptr;
    int count = -1;
    if (zel_tx_conf_read(dir, &list, &count) != 0) {
        // The slots keep their records; the setup that follows builds only what still waits for a template.
        std::fputs("ERROR: Config read error!\n", stderr);
    } else {
        if (count < 0 || !list) count = 0;
        zel_tx_conf_foreach_bad(list, count, report_bad, nullptr);
        apply_records(d.table, list, count, stderr);
    }
    setup_flows(d.table, daemon_build_env(d));
}

void run_send_loop(gen_daemon& d) {
    if (verbose()) std::fputs("Generation started!\n", stderr);
    frame_sender io(d.sock.get(), d.mark_per_message);
    timespec target;
    clock_gettime(CLOCK_MONOTONIC, &target);
    std::uint64_t tick = 0;
    for (;;) {
        schedule_advance(target);
        // A target in the past returns at once: that is how missed ticks catch up.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
        ++tick;
        send_pass(d.table, tick, io);
        if (status_due(tick, d.settings.status_ticks)) write_status(stdout, d.table);
        if (g_reload.load()) reload(d);
        if (iface_data_check(d.ifreq_sock.get(), d.iface.c_str(), d.ifdata)) interface_changed(d);
    }
}

}  // namespace gen
