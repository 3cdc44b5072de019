// The daemon's command line: zelgend <iface> [-vhV], processed by the option library from a static table.
#pragma once

#include "extlib/getoptw/getoptw.h"

namespace zel::gen {

extern cli_program g_program;
extern const cli_option g_options[];

// Prints the help page (usage header, option list, one newline).
void print_help();

// Processes the options; returns nonzero when the library did not accept the command line. optind is left at
// the first operand.
int process_options(int argc, char** argv);

inline bool verbose() { return g_program.verbose != 0; }

}  // namespace zel::gen
