// Step lines go to standard output, or to standard error when standard output carries the JSON object; the
// progress line only to a terminal, rewritten in place.
#include "sat/run.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "ping/net.h"
#include "sat/rfc2544.h"
#include "sat/streams.h"
#include "sat/text_out.h"
#include "sat/trial.h"
#include "sat/verdict.h"
#include "sat/y1564_plan.h"

namespace zel::sat {

namespace {

struct printer {
    std::FILE* lines = stdout;
    bool progress = false;

    explicit printer(const sat_options& o)
        : lines(o.json ? stderr : stdout), progress(isatty(fileno(lines)) != 0) {}

    void line(const std::string& text) const {
        std::fprintf(lines, progress ? "\r\033[K%s\n" : "%s\n", text.c_str());
        std::fflush(lines);
    }
    void show(const std::string& text) const {
        if (!progress) return;
        std::fprintf(lines, "\r\033[K%s", text.c_str());
        std::fflush(lines);
    }
};

// The reflector's address and the first stream's socket, answered once: a clear error otherwise.
int connect_first(const sat_options& o, int dscp, ping::peer_addr& dst, stream_socket& sock,
                  stream_setup& setup, std::string& error) {
    if (ping::resolve_host(o.host, o.port, 0, dst, error) != 0) return 1;
    if (open_stream(dst, dscp, sock, error) != 0) return 1;
    setup.fd = sock.fd.get();
    setup.overhead = frame_overhead(dst);
    if (first_probe(setup, error) != 0) {
        if (stop_requested()) {
            error.clear();
            return 1;
        }
        error =
            "no reply from " + ping::address_text(dst) + " port " + std::to_string(o.port) +
            (setup.port_unreachable ? " to a first probe: the port is unreachable there (no reflector on it?)"
                                    : " to a first probe (is a TWAMP Light reflector running there?)");
        return 1;
    }
    return 0;
}

int status_of(int rc, std::string& error) {
    if (rc == kTrialStopped) error.clear();
    return kExitError;
}

}  // namespace

int run_rfc2544_method(const sat_options& o, run_record& run, std::string& error) {
    const printer pr(o);
    ping::peer_addr dst;
    stream_socket sock;
    stream_setup setup;
    if (connect_first(o, 0, dst, sock, setup, error) != 0) return kExitError;
    rfc2544_settings s = o.rfc;
    s.overhead = setup.overhead;
    s.line_bps = o.line_bps;
    if (s.line_bps == 0) {
        std::string iface;
        s.line_bps = link_bps_of(setup.fd, iface);
        if (s.line_bps == 0) {
            error = "the link speed of " + (iface.empty() ? std::string("the outgoing interface") : iface) +
                    " is not known: give the line rate with --line-rate";
            return kExitError;
        }
    }
    for (const std::uint32_t z : s.sizes)
        if (z < setup.overhead + 18) {
            error = "frame size " + std::to_string(z) + " is too small for this address family (at least " +
                    std::to_string(setup.overhead + 18) + ")";
            return kExitError;
        }
    const trial_runner runner = [&](std::uint32_t size, double bps, std::uint64_t max_frames,
                                    stream_measure& m, std::vector<std::int64_t>* delays) {
        setup.frames = {{static_cast<std::uint16_t>(size)}, {}};
        setup.rate_bps = bps;
        setup.max_frames = max_frames;
        trial_settings t;
        t.duration_ns = max_frames ? 0 : o.trial_ns;
        t.wait_ns = o.wait_ns;
        const std::string what = std::to_string(size) + " bytes";
        t.progress = [&](double el, const std::vector<stream_measure>& so_far) {
            pr.show(progress_line(what, bps, el, static_cast<double>(t.duration_ns) / 1e9, so_far[0]));
        };
        std::vector<stream_measure> out;
        std::vector<std::vector<std::int64_t>> d;
        const int rc = run_trial(std::span<stream_setup>(&setup, 1), t, out, delays ? &d : nullptr, error);
        if (!out.empty()) m = out[0];
        if (delays && !d.empty()) *delays = std::move(d[0]);
        return rc;
    };
    const trial_note note = [&](const char* test, const rfc2544_trial& t) { pr.line(trial_line(test, t)); };
    const int rc = run_rfc2544(s, runner, note, run.rfc2544);
    run.rfc2544.line_bps = s.line_bps;
    if (rc != kTrialOk) {
        run.interrupted = true;
        return status_of(rc, error);
    }
    run.pass = rfc2544_pass(s, run.rfc2544);
    if (!o.json) print_rfc2544_table(stdout, run.rfc2544, run.pass);
    return run.pass ? kExitPass : kExitFail;
}

namespace {

void judge(step_result& r, const service_config& s, const y1564_config& cfg) {
    r.flr = loss_ratio(r.measure);
    if (r.plan.kind == step_kind::performance) r.avail = availability(r.measure.windows);
    r.pass = step_pass(r.plan, s, r.measure, cfg.tolerance, r.avail);
}

void set_stream(stream_setup& st, const service_config& s, double rate) {
    st.frames = s.frames;
    st.layer1 = s.layer1;
    st.rate_bps = rate;
    st.max_frames = 0;
}

}  // namespace

int run_y1564_method(const sat_options& o, const y1564_config& cfg, run_record& run, std::string& error) {
    const printer pr(o);
    for (const service_config& s : cfg.services)
        if (s.svlan_id >= 0 || s.cvlan_id >= 0) {
            error =
                "service '" + s.name +
                "': VLAN tags are set by the port's VLAN interface here; send on that interface's address "
                "instead of svlan/cvlan";
            return kExitError;
        }
    ping::peer_addr dst;
    std::vector<stream_socket> socks(cfg.services.size());
    std::vector<stream_setup> setups(cfg.services.size());
    if (connect_first(o, cfg.services[0].dscp, dst, socks[0], setups[0], error) != 0) return kExitError;
    for (std::size_t i = 1; i < cfg.services.size(); ++i) {
        if (open_stream(dst, cfg.services[i].dscp, socks[i], error) != 0) return kExitError;
        setups[i].fd = socks[i].fd.get();
        setups[i].overhead = setups[0].overhead;
    }
    for (const service_config& s : cfg.services)
        for (const std::uint16_t z : s.frames.sizes)
            if (z < setups[0].overhead + 18) {
                error = "service '" + s.name + "': frame size " + std::to_string(z) + " is too small";
                return kExitError;
            }
    run.services.clear();
    for (const service_config& s : cfg.services) run.services.push_back({s.name, true, {}});

    // The configuration test, one service and one step after another.
    for (std::size_t i = 0; i < cfg.services.size(); ++i) {
        const service_config& s = cfg.services[i];
        for (const step_plan& p : config_steps(s, cfg)) {
            set_stream(setups[i], s, p.rate_bps);
            trial_settings t;
            t.duration_ns = cfg.step_time_ns;
            t.wait_ns = o.wait_ns;
            const std::string what = s.name + " " + p.name;
            t.progress = [&](double el, const std::vector<stream_measure>& m) {
                pr.show(progress_line(what, p.rate_bps, el, static_cast<double>(t.duration_ns) / 1e9, m[0]));
            };
            std::vector<stream_measure> m;
            const int rc = run_trial(std::span<stream_setup>(&setups[i], 1), t, m, nullptr, error);
            if (rc != kTrialOk) {
                run.interrupted = true;
                return status_of(rc, error);
            }
            step_result r;
            r.plan = p;
            r.measure = m[0];
            judge(r, s, cfg);
            pr.line(step_line(s.name, r));
            run.services[i].steps.push_back(r);
            run.services[i].pass = run.services[i].pass && r.pass;
        }
    }
    // The performance test: every service at its CIR together.
    for (std::size_t i = 0; i < cfg.services.size(); ++i)
        set_stream(setups[i], cfg.services[i], static_cast<double>(cfg.services[i].cir_bps));
    trial_settings t;
    t.duration_ns = cfg.performance_time_ns;
    t.wait_ns = o.wait_ns;
    t.progress = [&](double el, const std::vector<stream_measure>& m) {
        stream_measure sum;
        double rate = 0;
        for (std::size_t i = 0; i < m.size(); ++i) {
            sum.sent += m[i].sent;
            sum.received += m[i].received;
            rate += static_cast<double>(cfg.services[i].cir_bps);
        }
        pr.show(progress_line("performance", rate, el, static_cast<double>(t.duration_ns) / 1e9, sum));
    };
    std::vector<stream_measure> m;
    const int rc = run_trial(setups, t, m, nullptr, error);
    if (rc == kTrialError) {
        run.interrupted = true;
        return kExitError;
    }
    // A stopped performance test still tells what it measured.
    for (std::size_t i = 0; i < cfg.services.size() && i < m.size(); ++i) {
        step_result r;
        r.plan = performance_step(cfg.services[i]);
        r.measure = m[i];
        judge(r, cfg.services[i], cfg);
        pr.line(step_line(cfg.services[i].name, r));
        run.services[i].steps.push_back(r);
        run.services[i].pass = run.services[i].pass && r.pass;
    }
    if (rc == kTrialStopped) {
        run.interrupted = true;
        return status_of(rc, error);
    }
    run.pass = true;
    for (const service_result& s : run.services) run.pass = run.pass && s.pass;
    if (!o.json) print_y1564_table(stdout, run.services, run.pass);
    return run.pass ? kExitPass : kExitFail;
}

}  // namespace zel::sat
