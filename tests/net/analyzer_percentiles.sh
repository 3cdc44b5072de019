#!/usr/bin/env bash
# zelrxd percentiles (ZEL_RXPCTL=1): P50, P95 and P99 of each delay series after a flow line's own items,
# near the true ranks of the samples sent, NULL and 0.000 as the series' other items; an analyzer without the
# setting, seeing the same frames, writes the same lines without them.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
rx_flows 1:1:on:l2:4 3:3:on:udp:4
rx_start ZEL_RXPCTL=1

mkdir -p "$ZEL_TMP/run2"
zel_bg B plain env TZ=UTC0 ZEL_RXCONFDIR="$RX_CONF" ZEL_PIDDIR="$ZEL_TMP/run2" ZEL_RXSTPER=10 "$ZEL_BIN/zelrxd" -v gbe0
zel_wait_line "$ZEL_TMP/plain.err" '^}$' 5 || { echo "the second zelrxd did not load its flows" >&2; exit 1; }

# Everything of one interval right after a RESULTS line of both analyzers (their report ticks run at their
# own fractions of the second), well inside the 4-second period. A flow loaded during a second has no line at
# that second's TS, so the second analyzer's first line sets the interval both start from.
results_at() { # OUT TS: the RESULTS line of flow 1 at TS in OUT (any TS when empty), waiting up to 8 s for it
  local end=$((SECONDS + 8)) l
  while ((SECONDS <= end)); do
    l=$(rx_lines "$1" RESULTS 1 | grep -m 1 " TS ${2:-[0-9]*} ")
    [ -n "$l" ] && { echo "$l"; return 0; }
    sleep 0.05
  done
  echo "$1 has no RESULTS line of flow 1 at TS ${2:-any}" >&2
  return 1
}
plain_results() { results_at "$ZEL_TMP/plain.out" "$1"; }
ts0=$(rx_field "$(plain_results "")" TS)
[ -n "$ts0" ] || exit 1
results_at "$RX_OUT" "$ts0" >/dev/null || exit 1
rx_mark
seq=1
for d in 100 110 120 130 140 150 160 170 180 190 5000; do  # counts of 8 ns
  inject --flow 1 --l2-delay "$d" --seq "$seq"
  seq=$((seq + 1))
done
inject --layer udp --flow 3 --payload reflected --size 96 --t1 -5000 --t2 -3000 --t3 -2000 --seq 1-2
l1=$(rx_after 1 8)
l3=$(rx_after 3 8)

# 11 samples: rank 6 is 1200 ns; ranks 11 (P95, P99) are the largest, 40000 ns, shown exactly.
zel_check "L2 P50 within 2 % of the sixth of eleven samples" rx_near "$l1" ZELP50 1.200 0.024
zel_check "L2 P95 and P99 are the maximum" zel_eq "$(rx_field "$l1" ZELP95) $(rx_field "$l1" ZELP99)" "40.000 40.000"
zel_check "L2 flow: OWNE percentiles 0.000, the two-way ones NULL" \
  zel_eq "$(rx_field "$l1" OWNEP50) $(rx_field "$l1" OWFEP95) $(rx_field "$l1" TWP99)" "0.000 NULL NULL"
zel_check "the items follow the line's own, in order" \
  zel_eq "$(awk '{ for (i = 53; i <= NF; i += 2) printf "%s ", $i }' <<<"$l1")" \
  "ZELP50 ZELP95 ZELP99 OWNEP50 OWNEP95 OWNEP99 OWFEP50 OWFEP95 OWFEP99 TWP50 TWP95 TWP99 "
zel_check "reflected: far-end P50 near T2 - T1" rx_near "$l3" OWFEP50 2000 40
zel_check "reflected: two-way P99 within the interval's extremes" \
  rx_between "$l3" TWP99 "$(rx_field "$l3" TWMIND)" "$(rx_field "$l3" TWMAXD)"
zel_check "UDP flow: ZEL percentiles 0.000" rx_is "$l3" ZELP95 0.000

# The analyzer without the setting: the same interval, the same items up to REO, nothing after.
ts=$(rx_field "$l1" TS)
p1=$(plain_results "$ts")
zel_check "without the setting: no percentile items" zel_eq "$(awk '{ print NF, $NF }' <<<"$p1")" "52 0"
zel_check "without the setting: the same counts and delays" \
  zel_eq "$(cut -d" " -f11-52 <<<"$p1")" "$(cut -d" " -f11-52 <<<"$l1")"
zel_done
