#!/usr/bin/env bash
# IPv6 end to end through the reflector: zelgend and zelrxd on A, twamp-reflector on B, the pair with IPv6
# addresses. IPv6 UDP flows, untagged and with both VLAN tags, come back reflected and their RESULTS lines
# carry two-way, far-end and near-end delays (two-way positive, below a millisecond on veth) with nothing
# lost; the reflector's port holder covers IPv6 too, so the system sends no ICMPv6 port unreachable for the
# requests.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/reflected_lib.sh"
zel_setup_pair
zel_ipv6_pair || zel_skip_or_fail "IPv6 cannot be enabled on the namespace pair"
port=30000
zel_reflector $port
# ICMPv6 that reaches A: a destination unreachable (type 1) would be the kernel's answer to a request that
# no socket holds the port for.
zel_capture A icmp -i gbe0 -e 86dd -t 30000
icmp_pid=$ZEL_LAST_PID
refl_two_way_flows $port "$ZEL_IP6_B"
refl_check_delays "7 8"
kill "$icmp_pid"
zel_wait_exit "$icmp_pid" 5
# Untagged ICMPv6 (next header 58 at byte 20) of type 1 at byte 54.
unreachable=$(cap_hex() { sed -n 's/.* hex=//p'; }; cap_hex <"$ZEL_TMP/icmp.out" | awk 'substr($0, 41, 2) == "3a" && substr($0, 109, 2) == "01"' | wc -l)
zel_check "no ICMPv6 port unreachable came back" zel_eq "$unreachable" 0
zel_check "... while the capture saw the reflected frames" test "$(wc -l <"$ZEL_TMP/icmp.out")" -gt 100
zel_done
