// Handlers of the options that only zel-tx has: frame size, destination MAC, host and the two VLAN tags.
#pragma once

#include "extlib/getoptw/getoptw.h"

namespace zel::flowutil {

int opt_size(cli_program* prog, const char* arg);
int opt_mac_dst(cli_program* prog, const char* arg);
int opt_host(cli_program* prog, const char* arg);
int opt_vlan_serv(cli_program* prog, const char* arg);
int opt_vlan_cust(cli_program* prog, const char* arg);
int opt_dscp(cli_program* prog, const char* arg);
int opt_ecn(cli_program* prog, const char* arg);
int opt_family(cli_program* prog, const char* arg);
int opt_rate(cli_program* prog, const char* arg);
int opt_rate_l1(cli_program* prog, const char* arg);
int opt_burst(cli_program* prog, const char* arg);
int opt_sizes(cli_program* prog, const char* arg);

}  // namespace zel::flowutil
