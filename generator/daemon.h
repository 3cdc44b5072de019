// The running generator: its settings, socket, slot table, interface data and the preparation of reloads,
// and the send loop.
#pragma once

#include <linux/if_packet.h>

#include <atomic>
#include <string>

#include "common/unique_fd.h"
#include "generator/iface_data.h"
#include "generator/preparer.h"
#include "generator/settings.h"
#include "generator/setup.h"
#include "generator/slot_table.h"
#include "generator/status_writer.h"

namespace zel::gen {

// Set by the SIGHUP handler, cleared by the loop when it hands the reload to the preparation thread.
extern std::atomic<int> g_reload;
static_assert(std::atomic<int>::is_always_lock_free);

// Resolves hosts with getaddrinfo, destination MACs with libarp and IPv6 source addresses from the
// interface's address list.
class system_resolver : public resolver {
  public:
    int host_ipv4(const char* host, char dotted[16]) override;
    int arp(const char* dotted, const char* iface, std::uint8_t mac[6]) override;
    int host_ipv6(const char* host, std::uint8_t addr[16]) override;
    int source_ipv6(const char* iface, const std::uint8_t dst[16], std::uint8_t src[16]) override;
};

struct gen_daemon {
    std::string iface;
    gen_settings settings;
    zel::unique_fd sock;
    sockaddr_ll addr{};
    bool mark_per_message = false;  // the kernel takes SO_MARK as a control message on sock
    slot_table table;
    iface_data ifdata{};
    zel::unique_fd ifreq_sock;    // carries the interface data requests of every tick
    zel::unique_fd addr6_events;  // announcements of IPv6 address changes
    unsigned ifindex = 0;
    system_resolver res;
    flow_preparer prep;       // reloads and rebuilds, beside the loop
    status_writer status;     // writes the STATUS blocks, beside the loop
    zel::unique_fd pid_lock;  // the PID file, locked for the daemon's life
};

// The send loop; never returns.
[[noreturn]] void run_send_loop(gen_daemon& d);

}  // namespace zel::gen
