#!/usr/bin/env bash
# libarp in a namespace pair: resolves the peer from its kernel's ARP reply while the neighbour table is
# empty, answers from the neighbour table, and gives up on an address nobody has within its bound.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
query="$ZEL_BIN/zel-arp-query"
mac_b=$(zel_mac B)

zel_check "neighbour table of A starts without the peer" \
  zel_eq "$(zel_in A ip neigh show 198.18.0.2 dev gbe0)" ""
out=$(zel_in A "$query" 198.18.0.2 gbe0 2)
zel_check "peer resolved from its ARP reply" zel_eq "$out" "$mac_b"

zel_in A ip neigh add 198.18.0.77 lladdr 02:00:5e:10:00:77 dev gbe0 nud permanent
out=$(zel_in A "$query" 198.18.0.77 gbe0 1)
zel_check "address nobody has on the link answered from the neighbour table" zel_eq "$out" "02:00:5e:10:00:77"
zel_link "$ZEL_NS_A" "$ZEL_NS_B" gbe1 gbe1
out=$(zel_in A "$query" 198.18.0.77 gbe1 1 2>/dev/null)
zel_check "a table entry of another interface does not count" zel_eq "$out" ""

start=$EPOCHREALTIME
zel_in A "$query" 198.18.0.99 gbe0 3 >/dev/null 2>&1
status=$?
end=$EPOCHREALTIME
elapsed_ms=$(( (${end/./} - ${start/./}) / 1000 ))
zel_check "unanswered address fails" test "$status" -ne 0
# Three tries of 200 ms each; the bound leaves room for a loaded machine, not for a hang.
zel_check "unanswered address gives up within its bound (${elapsed_ms} ms)" test "$elapsed_ms" -lt 2000

zel_in A "$query" 198.18.0.2 gbe0 1 17 >/dev/null 2>&1
zel_check "a buffer below 18 bytes is refused with ENOSPC" zel_eq "$?" 28
zel_in A "$query" 198.18.0.2 nosuch0 1 >/dev/null 2>&1
zel_check "a missing interface fails" test "$?" -ne 0
zel_in A "$query" 198.18.0.300 gbe0 1 >/dev/null 2>&1
zel_check "a malformed address fails" test "$?" -ne 0

# IPv6: the same three cases with neighbour solicitations, and a link-local address.
zel_ipv6_pair || zel_skip_or_fail "IPv6 cannot be enabled on the pair"
zel_check "IPv6 neighbour table of A starts without the peer" \
  zel_eq "$(zel_in A ip -6 neigh show "$ZEL_IP6_B" dev gbe0 | grep -v FAILED)" ""
out=$(zel_in A "$query" "$ZEL_IP6_B" gbe0 2)
zel_check "IPv6 peer resolved from its neighbour advertisement" zel_eq "$out" "$mac_b"
out=$(zel_in A "$query" "$ZEL_LL_B" gbe0 2)
zel_check "link-local peer resolved" zel_eq "$out" "$mac_b"
zel_in A ip -6 neigh add 2001:db8::77 lladdr 02:00:5e:10:00:78 dev gbe0 nud permanent
out=$(zel_in A "$query" 2001:db8::77 gbe0 1)
zel_check "IPv6 address nobody has answered from the neighbour table" zel_eq "$out" "02:00:5e:10:00:78"
start=$EPOCHREALTIME
zel_in A "$query" 2001:db8::99 gbe0 3 >/dev/null 2>&1
status=$?
end=$EPOCHREALTIME
elapsed_ms=$(( (${end/./} - ${start/./}) / 1000 ))
zel_check "unanswered IPv6 address fails" test "$status" -ne 0
zel_check "unanswered IPv6 address gives up within its bound (${elapsed_ms} ms)" test "$elapsed_ms" -lt 2000
zel_in A "$query" ff02::1 gbe0 1 >/dev/null 2>&1
zel_check "a multicast address is refused" zel_eq "$?" 22

zel_done
