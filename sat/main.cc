// zel-sat: RFC 2544 and Y.1564 tests against a TWAMP Light reflector. Parses the command line, reads the
// Y.1564 configuration, runs the method, and writes the JSON object and the database, also after an
// interruption, with what was measured.
#include <time.h>

#include <cstdio>
#include <string>

#include "common/daemon_chores.h"
#include "common/version_line.h"
#include "sat/json_out.h"
#include "sat/options.h"
#include "sat/run.h"
#include "sat/store.h"
#include "sat/trial.h"
#include "sat/y1564_config.h"

namespace {

int fail(const std::string& message, bool usage) {
    std::fprintf(stderr, "zel-sat: %s\n", message.c_str());
    if (usage) std::fputs("Try 'zel-sat -h' for help.\n", stderr);
    return zel::sat::kExitError;
}

int run(int argc, char** argv) {
    if (zel::keep_standard_fds_open() != 0) return zel::sat::kExitError;
    zel::sat::sat_options o;
    std::string error;
    switch (zel::sat::parse_options(argc, argv, o, error)) {
        case zel::sat::kOptHelp:
            std::fputs(zel::sat::kHelpText, stdout);
            return 0;
        case zel::sat::kOptVersion:
            zel::print_version_line(stdout, "zel-sat", "RFC 2544 and Y.1564 service activation tests",
                                    zel::kPackageVersion);
            return 0;
        case zel::sat::kOptBad:
            return fail(error, true);
        default:
            break;
    }
    zel::sat::y1564_config cfg;
    if (o.method == zel::sat::run_method::y1564 &&
        zel::sat::read_y1564_config(o.config.c_str(), cfg, error) != 0)
        return fail(error, false);
    zel::sat::catch_stop_signals();
    zel::sat::run_record rec;
    rec.method = o.method;
    rec.host = o.host;
    rec.port = o.port;
    rec.started = time(nullptr);
    const int status = o.method == zel::sat::run_method::rfc2544
                           ? zel::sat::run_rfc2544_method(o, rec, error)
                           : zel::sat::run_y1564_method(o, cfg, rec, error);
    rec.ended = time(nullptr);
    const bool measured = status != zel::sat::kExitError || rec.interrupted;
    if (status == zel::sat::kExitError && !error.empty() && !rec.interrupted) return fail(error, false);
    if (status == zel::sat::kExitError && !error.empty())
        std::fprintf(stderr, "zel-sat: %s\n", error.c_str());
    if (status == zel::sat::kExitError && error.empty())
        std::fputs("zel-sat: stopped; the results hold what was measured until then\n", stderr);
    if (measured && o.json) std::fputs(zel::sat::json_of(rec).c_str(), stdout);
    int rc = status;
    std::string db_error;
    if (measured && !o.database.empty() && zel::sat::store_run(o.database.c_str(), rec, db_error) != 0) {
        std::fprintf(stderr, "zel-sat: %s\n", db_error.c_str());
        rc = zel::sat::kExitError;
    }
    if (std::fflush(stdout) != 0) return fail("cannot write the results to standard output", false);
    return rc;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
