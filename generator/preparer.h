// Reconfiguration beside the send loop. A thread of its own reads the configuration directory, resolves
// hosts, asks ARP and builds frame templates on a shadow slot table, so that none of it holds up a tick; the
// loop then installs the result between two ticks (install.h). One job runs at a time:
// - reload: the SIGHUP reload;
// - recheck: a SIGHUP that came while a reload was being prepared. The directory is read again: when it
//   still holds exactly what that reload read, the signal is absorbed without a word; otherwise it is a
//   reload like any other, so that an edit made during a preparation is never lost;
// - rebuild: every template again with the interface's new addresses.
// The start-up set-up runs the same steps in the caller's thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "generator/iface_data.h"
#include "generator/setup.h"
#include "generator/slot_table.h"
#include "testframe/layout.h"

namespace zel::gen {

enum class prep_job { none, startup, reload, recheck, rebuild, rebuild6 };

// What the jobs need from the daemon, fixed at start.
struct prep_config {
    std::string confdir;
    std::string iface;
    std::uint16_t ethertype = zel::tf::kDefaultEthertype;
    std::uint16_t udp_port = zel::tf::kDefaultUdpPort;
    resolver* res = nullptr;
};

enum class prep_outcome { none, installed, absorbed };

class flow_preparer {
  public:
    flow_preparer() = default;
    flow_preparer(const flow_preparer&) = delete;
    flow_preparer& operator=(const flow_preparer&) = delete;
    ~flow_preparer();

    // Allocates the shadow table (slots as in the live table); 0 or ENOMEM.
    int allocate(std::size_t slots, const prep_config& cfg);
    // Runs a job in this thread and installs it into live.
    void run_now(prep_job job, const iface_data& ifdata, slot_table& live);
    // Starts the thread; 0 or the error number.
    int start_thread();

    // True while a job is handed to the thread and not yet installed.
    bool busy() const { return state_.load(std::memory_order_acquire) != kIdle; }
    // Hands a job to the thread; only when not busy.
    void submit(prep_job job, const iface_data& ifdata);
    // Installs a finished job into live (never waits). The kind of the job installed is left in *job.
    prep_outcome collect(slot_table& live, prep_job* job);

    void thread_body();

  private:
    static constexpr int kIdle = 0, kRunning = 1, kDone = 2;

    void run_job(prep_job job, const iface_data& ifdata);
    build_env env_for(const iface_data& ifdata);
    // The configuration read and record assignment of a reload; have_read: the read was made already, with
    // the result read_rc, list and count.
    void read_and_apply(bool have_read, int read_rc, zel_tx_flow* list, int count);

    prep_config cfg_;
    slot_table shadow_;
    std::vector<std::uint32_t> touched_;
    bool records_changed_ = false;
    bool absorbed_ = false;
    bool last_read_ok_ = false;  // the last read the shadow went through, for the recheck

    pthread_t thread_{};
    bool started_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
    prep_job job_ = prep_job::none;  // guarded by mu_
    prep_job running_ = prep_job::none;
    iface_data job_ifdata_{};
    bool stop_ = false;
    std::atomic<int> state_{kIdle};
};

}  // namespace zel::gen
