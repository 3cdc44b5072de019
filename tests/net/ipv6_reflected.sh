#!/usr/bin/env bash
# IPv6 end to end through the reflector: zelgend and zelrxd on A, twamp-reflector on B, the pair with IPv6
# addresses. IPv6 UDP flows, untagged and with both VLAN tags, come back reflected and their RESULTS lines
# carry two-way, far-end and near-end delays (two-way positive, below a millisecond on veth) with nothing
# lost; the reflector's port holder covers IPv6 too, so the system sends no ICMPv6 port unreachable for the
# requests.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
zel_ipv6_pair || zel_skip_or_fail "IPv6 cannot be enabled on the namespace pair"
port=30000
flows="7 8"
mkdir -p "$ZEL_TMP/tx" "$ZEL_TMP/rx" "$ZEL_TMP/run"

zel_bg B refl env TWAMP_UDPPORT=$port TWAMP_RXIFACE=gbe0 "$ZEL_BIN/twamp-reflector"
zel_wait_line "$ZEL_TMP/refl.err" '^Started TWAMP Light Reflector' 5 || exit 1
# ICMPv6 that reaches A: a destination unreachable (type 1) would be the kernel's answer to a request that
# no socket holds the port for.
zel_capture A icmp -i gbe0 -e 86dd -t 30000
icmp_pid=$ZEL_LAST_PID

"$ZEL_BIN/zel-rxconf" "$ZEL_TMP/rx" 7:7:on:udp:1:two-way 8:8:on:udp:1:two-way-tagged || exit 1
zel_bg A rxd env TZ=UTC0 ZEL_UDPPORT=$port ZEL_RXCONFDIR="$ZEL_TMP/rx" ZEL_PIDDIR="$ZEL_TMP/run" ZEL_RXSTPER=10 \
  "$ZEL_BIN/zelrxd" -v gbe0
zel_wait_line "$ZEL_TMP/rxd.err" '^}$' 5 || exit 1
"$ZEL_BIN/zel-txconf" "$ZEL_TMP/tx" 7 name=two-way state=on layer=udp size=128 period=10 \
  host="$ZEL_IP6_B" dmac=default || exit 1
"$ZEL_BIN/zel-txconf" "$ZEL_TMP/tx" 8 name=two-way-tagged state=on layer=udp size=136 period=10 \
  host="$ZEL_IP6_B" dmac=default svlan=10:1 cvlan=20:2 || exit 1
zel_bg A gen env ZEL_UDPPORT=$port ZEL_TXCONFDIR="$ZEL_TMP/tx" ZEL_PIDDIR="$ZEL_TMP/run" "$ZEL_BIN/zelgend" gbe0 -v
zel_wait_line "$ZEL_TMP/gen.err" '^Generation started!' 10 || exit 1

results() { awk -v f="$1" '$0 == "RESULTS {" { r = 1; next } $0 == "}" { r = 0 } r && $4 == f' "$ZEL_TMP/rxd.out"; }
field() { awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' <<<"$1"; }
num='^-?[0-9]+\.[0-9]{3}$'
for flow in $flows; do
  end=$((SECONDS + 10))
  while (($(results $flow | wc -l) < 3)) && ((SECONDS < end)); do sleep 0.05; done
  line=$(results $flow | sed -n 3p)
  zel_check "flow $flow: a third RESULTS line" test -n "$line"
  zel_check "flow $flow: UDP" zel_eq "$(field "$line" T)" UDP
  zel_check "flow $flow: frames came back" test "$(field "$line" P)" -gt 50 2>/dev/null
  for item in TWAVGD TWMAXD TWMIND TWJ OWFEAVGD OWFEMAXD OWFEMIND OWFEJ OWNEAVGD OWNEMAXD OWNEMIND OWNEJ; do
    zel_check "flow $flow: $item has a value" grep -qE "$num" <<<"$(field "$line" $item)"
  done
  zel_check "flow $flow: two-way average positive and below a millisecond" \
    awk -v t="$(field "$line" TWAVGD)" 'BEGIN { exit !(t + 0 > 0 && t + 0 < 1000) }'
  zel_check "flow $flow: nothing lost" zel_eq "$(field "$line" FL)" 0
done
kill "$icmp_pid"
zel_wait_exit "$icmp_pid" 5
# Untagged ICMPv6 (next header 58 at byte 20) of type 1 at byte 54.
unreachable=$(cap_hex() { sed -n 's/.* hex=//p'; }; cap_hex <"$ZEL_TMP/icmp.out" | awk 'substr($0, 41, 2) == "3a" && substr($0, 109, 2) == "01"' | wc -l)
zel_check "no ICMPv6 port unreachable came back" zel_eq "$unreachable" 0
zel_check "... while the capture saw the reflected frames" test "$(wc -l <"$ZEL_TMP/icmp.out")" -gt 100
zel_done
