/* The listing zel-tx hands over to: present when this build has it, else null (the dispatcher then
 * reports that the listing is not available). zel-tx has no statistics listing. */
#include "flowutil/tx/tx_family.h"

int (*const tx_family::show_stats)(util_settings *, cli_program *, entry *, int) = nullptr;

#ifdef FLOWUTIL_HAVE_TX_STATUS
int (*const tx_family::show_status)(util_settings *, cli_program *, entry *, int) = tx_show_status;
#else
int (*const tx_family::show_status)(util_settings *, cli_program *, entry *, int) = nullptr;
#endif
