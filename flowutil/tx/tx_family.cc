// The listing zel-tx hands over to: the status of the generator's database (zel-tx has no statistics).
#include "flowutil/tx/tx_family.h"

namespace zel::flowutil {

int (*const tx_family::show_stats)(util_settings*, cli_program*, entry*, int) = nullptr;
int (*const tx_family::show_status)(util_settings*, cli_program*, entry*, int) = tx_show_status;

}  // namespace zel::flowutil
