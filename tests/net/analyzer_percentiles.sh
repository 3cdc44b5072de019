#!/usr/bin/env bash
# zelrxd percentiles (ZEL_RXPCTL=1): P50, P95 and P99 of each delay series after a flow line's own items,
# near the true ranks of the samples sent, NULL and 0.000 as the series' other items; an analyzer without the
# setting, seeing the same frames, writes the same lines without them.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
rx_flows 1:1:on:l2:4 3:3:on:udp:4
rx_start ZEL_RXPCTL=1

rx_start_plain

# Everything of one interval right after a RESULTS line of both analyzers, well inside the 4-second period.
rx_align_plain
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
p1=$(rx_results_at "$ZEL_TMP/plain.out" "$ts")
zel_check "without the setting: no percentile items" zel_eq "$(awk '{ print NF, $NF }' <<<"$p1")" "52 0"
zel_check "without the setting: the same counts and delays" \
  zel_eq "$(cut -d" " -f11-52 <<<"$p1")" "$(cut -d" " -f11-52 <<<"$l1")"
zel_done
