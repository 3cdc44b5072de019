// zel-ping: a one-shot TWAMP Light session-sender. Parses the command line, resolves the reflector, opens
// the socket, runs the session and prints its summary or its JSON object.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/daemon_chores.h"
#include "common/kernel_clock.h"
#include "ping/json_report.h"
#include "ping/loop.h"
#include "ping/net.h"
#include "ping/options.h"
#include "ping/summary.h"

namespace {

int fail(const std::string& message, bool usage) {
    std::fprintf(stderr, "zel-ping: %s\n", message.c_str());
    if (usage) std::fputs("Try 'zel-ping -h' for help.\n", stderr);
    return zel::ping::kExitError;
}

// A nonzero SSID that differs between runs, so that two sessions from one port are not taken as one.
std::uint16_t session_id() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto v =
        static_cast<std::uint16_t>(static_cast<unsigned>(ts.tv_nsec) ^ static_cast<unsigned>(getpid()) ^
                                   static_cast<unsigned>(ts.tv_sec));
    return v == 0 ? 1 : v;
}

int run(int argc, char** argv) {
    if (zel::keep_standard_fds_open() != 0) return zel::ping::kExitError;
    zel::ping::ping_options o;
    std::string error;
    switch (zel::ping::parse_options(argc, argv, o, error)) {
        case zel::ping::kOptHelp:
            std::fputs(zel::ping::kHelpText, stdout);
            return 0;
        case zel::ping::kOptVersion:
            std::fputs(zel::ping::kVersionText, stdout);
            return 0;
        case zel::ping::kOptBad:
            return fail(error, true);
        default:
            break;
    }
    zel::ping::peer_addr dst;
    if (zel::ping::resolve_host(o.host, o.port, o.family, dst, error) != 0) return fail(error, false);
    zel::unique_fd fd;
    if (zel::ping::open_probe_socket(dst, fd, error) != 0) return fail(error, false);
    if (zel::ping::set_probe_class(fd.get(), o.dscp, o.stamp, error) != 0) return fail(error, false);

    const zel::tf::clock_state clock = zel::kernel_clock_state();
    zel::ping::probe_setup setup;
    setup.error_estimate = zel::tf::error_estimate_of(clock);
    setup.ssid = session_id();
    zel::ping::ping_session s;
    static zel::ping::stamp_track stamp;
    stamp.own_synced = clock.synced;
    stamp.dscp_sent = o.dscp < 0 ? 0 : o.dscp;
    zel::ping::run_session(fd.get(), o, setup, zel::ping::address_text(dst), s, stamp, stdout);
    const zel::ping::ping_stats st = zel::ping::summarize(s);
    std::string text;
    if (o.stamp) {
        const zel::ping::stamp_stats sst = zel::ping::stamp_summarize(stamp);
        text = o.json ? zel::ping::json_report(o.host, o.port, s, st, stamp, sst)
                      : zel::ping::summary_text(o.host, st) + zel::ping::stamp_summary_text(sst);
    } else {
        text = o.json ? zel::ping::json_report(o.host, o.port, s, st) : zel::ping::summary_text(o.host, st);
    }
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0) return fail("cannot write the results to standard output", false);
    return st.received > 0 ? zel::ping::kExitReplies : zel::ping::kExitNoReply;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
