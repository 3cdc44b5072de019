// The statistics and status displays that the dispatcher hands over to, and what they may use of the shared
// code. The dispatcher has already read the flow list of the configuration directory (it reports a failed
// read itself, so a display is only called with a list that was read); it frees the list afterwards. The
// resolved database path is s->db, s->db_substituted tells whether it came out of "%i" substitution, and
// s->ifaces holds the configured interface names for warn_if_substituted_missing(). The selection is
// selection_of(s) (the -n of s->range_start/range_end), the --show-stats selector s->record_selector,
// the verbosity prog->verbose. The result is the run's exit status; the daemon is never signalled after it.
#pragma once

#include "extlib/getoptw/getoptw.h"
#include "extlib/zelcfg/zelcfg.h"
#include "flowutil/paths.h"
#include "flowutil/rx/rx_params.h"
#include "flowutil/settings.h"
#include "flowutil/tx/tx_params.h"

namespace zel::flowutil {

int rx_show_stats(util_settings* s, cli_program* prog, zel_rx_conf* list,
                  int count);  // flowutil/rx/rx_stats.cc
int rx_show_status(util_settings* s, cli_program* prog, zel_rx_conf* list,
                   int count);  // flowutil/rx/rx_status.cc
int tx_show_status(util_settings* s, cli_program* prog, zel_tx_flow* list,
                   int count);  // flowutil/tx/tx_status.cc

}  // namespace zel::flowutil
