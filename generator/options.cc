// Option table and program record of the generator. -h prints the help page and ends the program; -V is the
// library's version action, after which start-up goes on; each -v raises the verbosity. --version spelt out
// prints the same line and ends the program, as in every program of the package.
#include "generator/options.h"

#include <cstdio>
#include <cstdlib>

#include "common/version_line.h"

namespace zel::gen {

namespace {

int on_help(cli_program*, const char*) {
    print_help();
    std::exit(0);
}

// The table's handlers take the option argument too; the version action does not.
int on_version(cli_program* prog, const char*) { return cli_version_common(prog); }

}  // namespace

cli_program g_program = {0, 0, 0, "0.1.0", "zelgend", "ZEL generator", 0, nullptr};

const cli_option g_options[] = {
    {'h', "help", 0, nullptr, "print the brief help page and exit.", 0, on_help},
    {'V', "version", 0, nullptr, "print version and exit", 0, on_version},
    {'v', "verbose", 0, nullptr, "verbose mode", 0, cli_verbose_common},
    {0, nullptr, 0, nullptr, nullptr, 0, nullptr},
};

void print_help() {
    common_print_help(g_options, "Usage: zelgend <iface> [-vhV]\n\nOptions:\n");
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

int process_options(int argc, char** argv) {
    // The library calls the same action for -V and --version; only the long form ends the program.
    if (zel::find_long_form(argc, argv) == zel::long_form::version) {
        cli_version_common(&g_program);
        std::exit(0);
    }
    int status = 0;
    return common_proc_all_config(&g_program, g_options, argc, argv, &status);
}

}  // namespace zel::gen
