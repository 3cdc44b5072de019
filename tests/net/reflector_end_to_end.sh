#!/usr/bin/env bash
# End to end through the reflector: zelgend and zelrxd in one namespace, twamp-reflector in the other. The
# UDP flows' frames come back reflected, untagged and with both VLAN tags, and their RESULTS lines carry
# two-way, far-end and near-end delays: the two-way average positive and below a millisecond on veth, and
# nothing lost.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
port=30000  # not the default, set alike for all three programs
flows="7 8"
mkdir -p "$ZEL_TMP/tx" "$ZEL_TMP/rx" "$ZEL_TMP/run"

zel_bg B refl env TWAMP_UDPPORT=$port TWAMP_RXIFACE=gbe0 "$ZEL_BIN/twamp-reflector"
zel_wait_line "$ZEL_TMP/refl.err" '^Started TWAMP Light Reflector' 5 || exit 1

"$ZEL_BIN/zel-rxconf" "$ZEL_TMP/rx" 7:7:on:udp:1:two-way 8:8:on:udp:1:two-way-tagged || exit 1
zel_bg A rxd env TZ=UTC0 ZEL_UDPPORT=$port ZEL_RXCONFDIR="$ZEL_TMP/rx" ZEL_PIDDIR="$ZEL_TMP/run" ZEL_RXSTPER=10 \
  "$ZEL_BIN/zelrxd" -v gbe0
zel_wait_line "$ZEL_TMP/rxd.err" '^}$' 5 || exit 1

# The destination MAC is left to ARP, as for any flow to a host.
"$ZEL_BIN/zel-txconf" "$ZEL_TMP/tx" 7 name=two-way state=on layer=udp size=128 period=10 \
  host="$ZEL_IP_B" dmac=default || exit 1
"$ZEL_BIN/zel-txconf" "$ZEL_TMP/tx" 8 name=two-way-tagged state=on layer=udp size=136 period=10 \
  host="$ZEL_IP_B" dmac=default svlan=10:1 cvlan=20:2 || exit 1
zel_bg A gen env ZEL_UDPPORT=$port ZEL_TXCONFDIR="$ZEL_TMP/tx" ZEL_PIDDIR="$ZEL_TMP/run" "$ZEL_BIN/zelgend" gbe0 -v
zel_wait_line "$ZEL_TMP/gen.err" '^Generation started!' 10 || exit 1

# The first interval may begin mid-stream; the third RESULTS line of a flow is a whole second of frames.
results() { awk -v f="$1" '$0 == "RESULTS {" { r = 1; next } $0 == "}" { r = 0 } r && $4 == f' "$ZEL_TMP/rxd.out"; }
field() { awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' <<<"$1"; }
num='^-?[0-9]+\.[0-9]{3}$'
for flow in $flows; do
  end=$((SECONDS + 10))
  while (($(results $flow | wc -l) < 3)) && ((SECONDS < end)); do sleep 0.05; done
  line=$(results $flow | sed -n 3p)
  echo "$line"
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
zel_done
