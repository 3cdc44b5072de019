#!/usr/bin/env bash
# End to end through the reflector: zelgend and zelrxd in one namespace, twamp-reflector in the other. The
# UDP flows' frames come back reflected, untagged and with both VLAN tags, and their RESULTS lines carry
# two-way, far-end and near-end delays: the two-way average positive and below a millisecond on veth, and
# nothing lost.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/reflected_lib.sh"
zel_setup_pair
port=30000  # not the default, set alike for all three programs
zel_reflector $port
refl_two_way_flows $port "$ZEL_IP_B"
refl_check_delays "7 8"
zel_done
