# Helpers of the end-to-end tests through the reflector (sourced after lib.sh): zelrxd and zelgend on side A
# with two reflected UDP flows (7 untagged, 8 with both VLAN tags) to a twamp-reflector on side B, and the
# checks of the delays their RESULTS lines carry.
#
# Use:  zel_setup_pair; zel_reflector PORT; refl_two_way_flows PORT HOST; refl_check_delays FLOWS

# refl_two_way_flows PORT HOST: the analyzer and the generator on A, both at UDP port PORT, the generator's
# flows 7 and 8 to HOST (an address of B); the destination MAC is left to ARP/NDP, as for any flow to a host.
refl_two_way_flows() {
  local port=$1 host=$2
  mkdir -p "$ZEL_TMP/tx" "$ZEL_TMP/rx" "$ZEL_TMP/run"
  "$ZEL_BIN/zel-rxconf" "$ZEL_TMP/rx" 7:7:on:udp:1:two-way 8:8:on:udp:1:two-way-tagged || exit 1
  zel_bg A rxd env TZ=UTC0 ZEL_UDPPORT="$port" ZEL_RXCONFDIR="$ZEL_TMP/rx" ZEL_PIDDIR="$ZEL_TMP/run" ZEL_RXSTPER=10 \
    "$ZEL_BIN/zelrxd" -v gbe0
  zel_wait_line "$ZEL_TMP/rxd.err" '^}$' 5 || exit 1
  "$ZEL_BIN/zel-txconf" "$ZEL_TMP/tx" 7 name=two-way state=on layer=udp size=128 period=10 \
    host="$host" dmac=default || exit 1
  "$ZEL_BIN/zel-txconf" "$ZEL_TMP/tx" 8 name=two-way-tagged state=on layer=udp size=136 period=10 \
    host="$host" dmac=default svlan=10:1 cvlan=20:2 || exit 1
  zel_bg A gen env ZEL_UDPPORT="$port" ZEL_TXCONFDIR="$ZEL_TMP/tx" ZEL_PIDDIR="$ZEL_TMP/run" "$ZEL_BIN/zelgend" gbe0 -v
  zel_wait_line "$ZEL_TMP/gen.err" '^Generation started!' 10 || exit 1
}

# refl_results FLOW: the analyzer's RESULTS lines of FLOW so far.
refl_results() { awk -v f="$1" '$0 == "RESULTS {" { r = 1; next } $0 == "}" { r = 0 } r && $4 == f' "$ZEL_TMP/rxd.out"; }

# refl_field LINE KEY: the value after KEY.
refl_field() { awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' <<<"$1"; }

# refl_check_delays FLOWS: each flow's third RESULTS line (the first interval may begin mid-stream; the third
# is a whole second of frames) is a UDP flow's whose frames came back, with a value for every two-way,
# far-end and near-end delay item, the two-way average positive and below a millisecond (veth), and nothing
# lost.
refl_check_delays() {
  local flow end line item num='^-?[0-9]+\.[0-9]{3}$'
  for flow in $1; do
    end=$((SECONDS + 10))
    while (($(refl_results "$flow" | wc -l) < 3)) && ((SECONDS < end)); do sleep 0.05; done
    line=$(refl_results "$flow" | sed -n 3p)
    echo "$line"
    zel_check "flow $flow: a third RESULTS line" test -n "$line"
    zel_check "flow $flow: UDP" zel_eq "$(refl_field "$line" T)" UDP
    zel_check "flow $flow: frames came back" test "$(refl_field "$line" P)" -gt 50 2>/dev/null
    for item in TWAVGD TWMAXD TWMIND TWJ OWFEAVGD OWFEMAXD OWFEMIND OWFEJ OWNEAVGD OWNEMAXD OWNEMIND OWNEJ; do
      zel_check "flow $flow: $item has a value" grep -qE "$num" <<<"$(refl_field "$line" $item)"
    done
    zel_check "flow $flow: two-way average positive and below a millisecond" \
      awk -v t="$(refl_field "$line" TWAVGD)" 'BEGIN { exit !(t + 0 > 0 && t + 0 < 1000) }'
    zel_check "flow $flow: nothing lost" zel_eq "$(refl_field "$line" FL)" 0
  done
}
