// zel-collect: a daemon's report stream on standard input into its SQLite statistics database.
#include "collector/collect_cli.h"
#include "collector/collect_run.h"

int main(int argc, char** argv) {
    zel::collect::collect_options opts;
    int rc = zel::collect::parse_collect_options(argc, argv, opts);
    if (rc != 0) return rc;
    if (opts.help) {
        zel::collect::print_collect_help();
        return 0;
    }
    if (opts.version) {
        zel::collect::print_collect_version();
        return 0;
    }
    return zel::collect::collect_run(opts);
}
