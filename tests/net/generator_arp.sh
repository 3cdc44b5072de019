#!/usr/bin/env bash
# Destinations of UDP flows: the default destination MAC is resolved by ARP to the peer's MAC, for a dotted
# address and for a host name; a host that does not answer ARP gets the all-zero MAC; a host name that does
# not resolve is reported once and its flow is not sent; an L2 flow keeps the default MAC as configured; a
# rebuild whose ARP request goes unanswered keeps the MAC resolved before.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_private_mounts "$@"
# Name service of this test only: a hosts file that knows the peer, and no reachable DNS server.
zel_name_service $'127.0.0.1 localhost\n198.18.0.2 peer-b\n' $'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n'

zel_setup_pair
mac_b=$(zel_mac B)
gen_flow 1 layer=udp dmac=default host=198.18.0.2 period=20
gen_flow 2 layer=udp dmac=default host=peer-b period=20
gen_flow 3 layer=udp dmac=default host=198.18.0.77 period=20
gen_flow 4 layer=udp dmac=default host=no-such-host.invalid period=20 name=lost
gen_flow 5 layer=l2 dmac=default period=20

zel_capture B cap -i gbe0 -a -n 80 -t 15000
gen_start gen ZEL_TXSTPER=1
zel_wait_exit "${ZEL_PIDS[0]}" 10

udp_dst() { # FLOW [CAPTURE] -> destination MACs of the flow's UDP test frames, one per line
  local l h ip sport
  while IFS= read -r l; do
    h=$(cap_hex <<<"$l")
    [ "${h:24:4}" = 0800 ] || continue
    ip=$(udp_off "$h")
    [ "${h:$(((ip + 9) * 2)):2}" = 11 ] || continue
    sport=$(hex_u16 "$h" $((ip + 20)))
    [ "$sport" = $((20000 + $1)) ] && echo "${h:0:12}"
  done <"$ZEL_TMP/${2:-cap}.out" | sort -u
}
mac_hex=$(tr -d ':' <<<"$mac_b")
zel_check "dotted host resolved by ARP to the peer's MAC" zel_eq "$(udp_dst 1)" "$mac_hex"
zel_check "host name resolved, then ARP" zel_eq "$(udp_dst 2)" "$mac_hex"
zel_check "host without ARP answer sent to the all-zero MAC" zel_eq "$(udp_dst 3)" "000000000000"
zel_check "unresolvable host not sent" zel_eq "$(udp_dst 4)" ""
zel_check "unresolvable host reported once" zel_eq "$(grep -c "Can't resolve host" "$ZEL_TMP/gen.err")" 1
zel_check "report names host and file" grep -qx \
  "ERROR: Can't resolve host no-such-host.invalid, flow not sent (file: 0004-lost)" "$ZEL_TMP/gen.err"
l2_dst=$(grep -E 'hex=.{24}88fc' "$ZEL_TMP/cap.out" | cap_hex | cut -c1-12 | sort -u)
zel_check "L2 flow keeps the default MAC" zel_eq "$l2_dst" "ffffffffffff"
zel_check "ARP request asked for the peer" grep -qE 'hex=ffffffffffff.{12}0806.{48}c6120002' "$ZEL_TMP/cap.out"

# SIGHUPs that arrive while a reload runs (here: five new flows whose ARP goes unanswered) are absorbed by it.
for i in 6 7 8 9 10; do gen_flow $i layer=udp dmac=default host=198.18.0.$((70 + i)) period=20; done
kill -HUP "$GEN_PID"
zel_wait_line "$ZEL_TMP/gen.err" '^SIGHUP received' 5
kill -HUP "$GEN_PID"
kill -HUP "$GEN_PID"
zel_wait_line "$ZEL_TMP/gen.err" '^Generation continues$' 10
n=$(grep -c '^}$' "$ZEL_TMP/gen.out")
zel_wait_count "$ZEL_TMP/gen.out" '^}$' $((n + 1)) 5
zel_check "three SIGHUPs during one reload make one reload" zel_eq "$(grep -c '^SIGHUP received' "$ZEL_TMP/gen.err")" 1
zel_check "the unresolvable host is tried again at the reload" \
  zel_eq "$(grep -c "Can't resolve host" "$ZEL_TMP/gen.err")" 2

# A rebuilt flow whose ARP request now goes unanswered keeps the MAC resolved before: the peer loses its
# address, flow 1 changes its period, and its frames, numbered from 0 again, still go to the peer's MAC.
ip -n "$ZEL_NS_B" addr flush dev gbe0
ip -n "$ZEL_NS_A" neigh flush dev gbe0
gen_flow 1 layer=udp dmac=default host=198.18.0.2 period=25
gen_hup gen
zel_capture B cap2 -i gbe0 -n 20 -t 10000 -u 20001
zel_wait_exit "$ZEL_LAST_PID" 12
zel_check "flow 1 rebuilt at the reload" zel_eq "$(grep -c '^Flow #1 setup in progress' "$ZEL_TMP/gen.err")" 2
zel_check "unanswered ARP at a rebuild keeps the MAC resolved before" zel_eq "$(udp_dst 1 cap2)" "$mac_hex"
first=$(cap_hex <"$ZEL_TMP/cap2.out" | head -1)
zel_check "the rebuilt flow is numbered from 0 again" test "$(hex_u32 "$first" $(($(udp_off "$first") + 28)))" -lt 20
zel_done
