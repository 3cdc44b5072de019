// The listings zel-rx hands over to: statistics and status of the analyzer's database.
#include "flowutil/rx/rx_family.h"

namespace zel::flowutil {

int (*const rx_family::show_stats)(util_settings*, cli_program*, entry*, int) = rx_show_stats;
int (*const rx_family::show_status)(util_settings*, cli_program*, entry*, int) = rx_show_status;

}  // namespace zel::flowutil
