// zel-ping: a one-shot TWAMP Light session-sender. Parses the command line, resolves the reflector, opens
// the socket, runs the session and prints its summary or its JSON object.
#include <cstdio>
#include <string>

#include "common/daemon_chores.h"
#include "ping/json_report.h"
#include "ping/loop.h"
#include "ping/net.h"
#include "ping/options.h"
#include "ping/summary.h"

namespace {

int fail(const std::string& message, bool usage) {
    std::fprintf(stderr, "zel-ping: %s\n", message.c_str());
    if (usage) std::fputs("Try 'zel-ping -h' for help.\n", stderr);
    return zping::kExitError;
}

int run(int argc, char** argv) {
    if (zel::keep_standard_fds_open() != 0) return zping::kExitError;
    zping::ping_options o;
    std::string error;
    switch (zping::parse_options(argc, argv, o, error)) {
        case zping::kOptHelp:
            std::fputs(zping::kHelpText, stdout);
            return 0;
        case zping::kOptVersion:
            std::fputs(zping::kVersionText, stdout);
            return 0;
        case zping::kOptBad:
            return fail(error, true);
        default:
            break;
    }
    zping::peer_addr dst;
    if (zping::resolve_host(o.host, o.port, o.family, dst, error) != 0) return fail(error, false);
    zel::unique_fd fd;
    if (zping::open_probe_socket(dst, fd, error) != 0) return fail(error, false);

    zping::ping_session s;
    zping::run_session(fd.get(), o, zping::address_text(dst), s, stdout);
    const zping::ping_stats st = zping::summarize(s);
    const std::string text =
        o.json ? zping::json_report(o.host, o.port, s, st) : zping::summary_text(o.host, st);
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0) return fail("cannot write the results to standard output", false);
    return st.received > 0 ? zping::kExitReplies : zping::kExitNoReply;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
