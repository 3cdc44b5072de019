/* The listings zel-rx hands over to: present when this build has them, else null (the dispatcher then
 * reports that the listing is not available). */
#include "flowutil/rx/rx_family.h"

#ifdef FLOWUTIL_HAVE_RX_STATS
int (*const rx_family::show_stats)(util_settings *, cli_program *, entry *, int) = rx_show_stats;
#else
int (*const rx_family::show_stats)(util_settings *, cli_program *, entry *, int) = nullptr;
#endif

#ifdef FLOWUTIL_HAVE_RX_STATUS
int (*const rx_family::show_status)(util_settings *, cli_program *, entry *, int) = rx_show_status;
#else
int (*const rx_family::show_status)(util_settings *, cli_program *, entry *, int) = nullptr;
#endif
