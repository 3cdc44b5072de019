// zelrxd's shared run-time state and its four threads: the flow table (allocated once, indexed by flow ID)
// and the report snapshot beside it, the two flow locks (L2 first, then UDP), the reload flag set by SIGHUP,
// and the thread bodies that read sockets, clocks and signals and call the engine.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstdint>

#include "analyzer/report.h"
#include "analyzer/rx_flow.h"
#include "analyzer/settings.h"

namespace zel::rx {

struct rx_thread_arg {
    std::uint32_t kind;  // zel::tf::layer_code() of the thread's layer
    char iface[kPathMax];
    std::uint16_t ethertype;  // host order
    std::uint16_t base_port;
};

extern rx_flow* flow_table;
extern report_snapshot report_snap;  // thread_stat's copy of the due lines, made at start-up
extern pthread_mutex_t flow_lock[2];
extern volatile sig_atomic_t reload_flag;
extern settings g_settings;

void on_sighup(int sig, siginfo_t* info, void* ctx);

void* thread_conf(void* dir);
void* thread_stat(void* unused);
// What a receive thread returns when it ended without a socket to receive on.
extern void* const rx_thread_no_socket;
void* thread_raw(void* arg);  // the receive body; thread_udp runs it too
void* thread_udp(void* arg);

}  // namespace zel::rx
