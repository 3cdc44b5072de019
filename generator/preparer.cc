// The preparation thread and its jobs: configuration reading through the flow configuration library, record
// assignment and template building on the shadow table.
#include "generator/preparer.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/daemon_chores.h"
#include "common/link_speed.h"
#include "extlib/zelcfg/zelcfg.h"
#include "generator/assign_records.h"
#include "generator/install.h"
#include "generator/options.h"

namespace zel::gen {

namespace {

int report_bad(zel_tx_flow* e, void*) {
    char file[96];
    flow_file_name(file, sizeof file, *e);
    std::fprintf(stderr, "ERROR: %s (file: %s)\n", zel_tx_strerror(e->error), file);
    return 0;
}

void* thread_entry(void* self) {
    static_cast<flow_preparer*>(self)->thread_body();
    return nullptr;
}

}  // namespace

flow_preparer::~flow_preparer() {
    if (!started_) return;
    {
        std::lock_guard<std::mutex> lk(mu_);
        stop_ = true;
    }
    cv_.notify_one();
    pthread_join(thread_, nullptr);
}

int flow_preparer::allocate(std::size_t slots, const prep_config& cfg) {
    cfg_ = cfg;
    shadow_.borrow_records();
    return shadow_.allocate(slots);
}

int flow_preparer::start_thread() {
    // SIGHUP stays with the loop's thread: a resolver or ARP wait here is never cut short by it.
    const int rc = zel::start_thread_without(SIGHUP, &thread_, thread_entry, this);
    if (rc == 0) started_ = true;
    return rc;
}

void flow_preparer::thread_body() {
    for (;;) {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return job_ != prep_job::none || stop_; });
        if (stop_) return;
        const prep_job job = job_;
        const iface_data ifdata = job_ifdata_;
        job_ = prep_job::none;
        lk.unlock();
        run_job(job, ifdata);
        state_.store(kDone, std::memory_order_release);
    }
}

void flow_preparer::submit(prep_job job, const iface_data& ifdata) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        job_ = job;
        job_ifdata_ = ifdata;
        running_ = job;
        state_.store(kRunning, std::memory_order_release);
    }
    cv_.notify_one();
}

prep_outcome flow_preparer::collect(slot_table& live, prep_job* job) {
    if (state_.load(std::memory_order_acquire) != kDone) return prep_outcome::none;
    if (job) *job = running_;
    prep_outcome out = prep_outcome::absorbed;
    if (!absorbed_) {
        install_prepared(live, shadow_, touched_, records_changed_);
        out = prep_outcome::installed;
    }
    state_.store(kIdle, std::memory_order_release);
    return out;
}

void flow_preparer::run_now(prep_job job, const iface_data& ifdata, slot_table& live) {
    run_job(job, ifdata);
    if (!absorbed_) install_prepared(live, shadow_, touched_, records_changed_);
}

build_env flow_preparer::env_for(const iface_data& ifdata) {
    build_env env;
    env.iface = cfg_.iface.c_str();
    std::memcpy(env.src_mac, ifdata.mac, 6);
    env.src_ip = ifdata.ip;
    env.ethertype = cfg_.ethertype;
    env.udp_port = cfg_.udp_port;
    env.link_mbps = zel::link_speed_mbps(cfg_.iface.c_str());
    env.default_dmac = ZEL_DEFAULT_DMAC;
    env.res = cfg_.res;
    env.log = verbose() ? stderr : nullptr;
    env.err = stderr;
    env.touched = &touched_;
    return env;
}

void flow_preparer::read_and_apply(bool have_read, int read_rc, zel_tx_flow* list, int count) {
    const char* dir = cfg_.confdir.c_str();
    if (verbose()) std::fprintf(stderr, "Reading configs from %s\n", dir);
    if (!have_read) {
        list = nullptr;
        count = -1;
        read_rc = zel_tx_flow_read(dir, &list, &count);
    }
    if (read_rc != 0) {
        // The slots keep their records; the setup that follows builds only what still waits for a template.
        std::fputs("ERROR: Config read error!\n", stderr);
        last_read_ok_ = false;
        return;
    }
    if (count < 0 || !list) count = 0;
    zel_tx_flow_foreach_bad(list, count, report_bad, nullptr);
    apply_records(shadow_, list, count, stderr, &touched_);
    records_changed_ = true;
    last_read_ok_ = true;
}

void flow_preparer::run_job(prep_job job, const iface_data& ifdata) {
    touched_.clear();
    records_changed_ = false;
    absorbed_ = false;
    const build_env env = env_for(ifdata);
    switch (job) {
        case prep_job::none:
            absorbed_ = true;
            return;
        case prep_job::startup:
            read_and_apply(false, 0, nullptr, 0);
            setup_flows(shadow_, env);
            return;
        case prep_job::reload:
            if (verbose()) std::fputs("SIGHUP received. Re-reading configs...\n", stderr);
            read_and_apply(false, 0, nullptr, 0);
            setup_flows(shadow_, env);
            return;
        case prep_job::recheck: {
            zel_tx_flow* list = nullptr;
            int count = -1;
            const int rc = zel_tx_flow_read(cfg_.confdir.c_str(), &list, &count);
            const std::size_t n = rc == 0 && list && count > 0 ? static_cast<std::size_t>(count) : 0;
            const bool same =
                rc == 0 ? last_read_ok_ && n == shadow_.record_count() &&
                              (n == 0 || std::memcmp(list, shadow_.records(), n * sizeof *list) == 0)
                        : !last_read_ok_;
            if (same) {
                if (rc == 0) std::free(list);
                absorbed_ = true;
                return;
            }
            if (verbose()) std::fputs("SIGHUP received. Re-reading configs...\n", stderr);
            read_and_apply(true, rc, list, count);
            setup_flows(shadow_, env);
            return;
        }
        case prep_job::rebuild:
            if (verbose()) std::fputs("Interface data (IP/MAC) changed. Reconfiguring flows...\n", stderr);
            mark_all_for_setup(shadow_, env);
            return;
        case prep_job::rebuild6:
            if (verbose())
                std::fputs("Interface IPv6 addresses changed. Reconfiguring IPv6 flows...\n", stderr);
            mark_ipv6_for_setup(shadow_, env);
            return;
    }
}

}  // namespace zel::gen
