#!/usr/bin/env bash
# zelrxd measurement: loss, duplicate and reorder counts of sequence patterns (wrap, restart, late frames) in
# RESULTS lines, the baseline carried from one interval to the next, L2 counter delays with wrap and negative
# values, jitter, the receive time rule of the receive timestamp trailer, and REFLECTED two-way delays.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
flows=()
for id in 21 22 23 24 25 26 27 28 29 31 32 40 41 42; do flows+=("$id:$id:on:l2:6"); done
for id in 30 43 44 45 46 47 48 49; do flows+=("$id:$id:on:udp:6"); done
rx_flows "${flows[@]}"
rx_start

# Everything of one interval is sent right after a RESULTS line, well inside the 6-second period (some 25
# injector runs, which take their time under the sanitizers on a loaded machine).
rx_next_results 21 10 >/dev/null
rx_mark
inject --flow 21 --seq 1,2,3,5
inject --flow 22 --seq 1,2,2,3
inject --flow 23 --seq 1,3,2
inject --flow 24 --seq 1,2,1
inject --flow 25 --seq 4294967294,4294967295,0,1
inject --flow 26 --seq 5000-5009,0-4
inject --flow 27 --seq 1-10
inject --flow 28 --seq 8-10
inject --flow 29 --seq 1,2
inject --layer udp --flow 30 --seq 1-3,5,6,6,8,7,9,10
inject --flow 31 --seq 1000,400
inject --flow 32 --seq 1000,399
for d in 10 30 20; do inject --flow 40 --l2-delay "$d" --seq "$d"; done
inject --flow 41 --l2-tx 0xFFFFFFF0 --l2-delay 32
inject --flow 42 --l2-tx 100 --l2-delay -50
inject --layer udp --flow 43 --size 80 --trailer rx:-700000
inject --layer udp --flow 44 --size 80 --trailer rx:-2500000
inject --layer udp --flow 45 --size 80 --trailer rx:+1500000
inject --layer udp --flow 46 --size 80 --trailer zeros --t1 -1500
inject --layer udp --flow 47 --size 80 --trailer marker --t1 -1500
inject --layer udp --flow 48 --payload reflected --size 96 --t1 -5000 --t2 -3000 --t3 -2000 --seq 1-2
inject --layer udp --flow 49 --payload reflected --size 96 --t1 -5000 --t2 -3000 --t3 -2000 --trailer rx:-700000
declare -A line
for id in 21 22 23 24 25 26 27 28 29 30 31 32 40 41 42 43 44 45 46 47 48 49; do
  line[$id]=$(rx_after "$id" 10)
done
# The next interval follows at once: a gap after the highest number counts there; a number received in the
# interval before is a copy, and one that interval missed is late: neither is counted lost again.
rx_mark
inject --flow 27 --seq 12,13
inject --flow 28 --seq 9,11
inject --flow 21 --seq 4,6

# FLOW P FL DUP REO
expect=("21 4 1 0 0" "22 4 0 1 0" "23 3 0 0 1" "24 3 0 1 0" "25 4 0 0 0" "26 5 0 0 0" "27 10 0 0 0"
  "28 3 0 0 0" "29 2 0 0 0" "30 10 1 1 1" "31 2 0 0 1" "32 1 0 0 0")
for e in "${expect[@]}"; do
  read -r id p fl dup reo <<<"$e"
  got="$(rx_field "${line[$id]}" P) $(rx_field "${line[$id]}" FL) $(rx_field "${line[$id]}" DUP) $(rx_field "${line[$id]}" REO)"
  zel_check "flow $id: P FL DUP REO" zel_eq "$got" "$p $fl $dup $reo"
done

zel_check "L2 delays 80, 240, 160 ns: average" rx_is "${line[40]}" ZELAVGD 0.160
zel_check "L2 delays: maximum, minimum" zel_eq "$(rx_field "${line[40]}" ZELMAXD) $(rx_field "${line[40]}" ZELMIND)" "0.240 0.080"
zel_check "L2 delays: jitter 14.375 ns" rx_is "${line[40]}" ZELJ 0.014
zel_check "L2 counter wrap" rx_is "${line[41]}" ZELAVGD 0.256
zel_check "L2 negative delay" rx_is "${line[42]}" ZELAVGD -0.400
zel_check "L2 flow: OWNE shown as 0.000, two-way NULL" zel_eq "$(rx_field "${line[41]}" OWNEAVGD) $(rx_field "${line[41]}" TWAVGD)" "0.000 NULL"

zel_check "receive stamp 0.7 s back is used" rx_near "${line[43]}" OWNEAVGD -700000 1
zel_check "one sample: no jitter" rx_is "${line[43]}" OWNEJ NULL
zel_check "sender payload: no far-end series" rx_is "${line[43]}" OWFEAVGD NULL
zel_check "receive stamp 2.5 s back falls back to the local clock" rx_between "${line[44]}" OWNEAVGD 0 1000000
zel_check "receive stamp ahead falls back to the local clock" rx_between "${line[45]}" OWNEAVGD 0 1000000
zel_check "zero trailer: local clock" rx_between "${line[46]}" OWNEAVGD 1499 1000000
zel_check "marker trailer: local clock" rx_between "${line[47]}" OWNEAVGD 1499 1000000

l=${line[48]}
zel_check "reflected: far-end delay T2 - T1" rx_near "$l" OWFEAVGD 2000 1
zel_check "reflected: two-way minus near-end is far-end" \
  rx_near "$l" TWAVGD "$(awk -v a="$(rx_field "$l" OWNEAVGD)" 'BEGIN { print a + 2000 }')" 2
zel_check "reflected: near-end at least T4 - T3" rx_between "$l" OWNEAVGD 1999 1000000
zel_check "reflected: two samples have jitter" rx_between "$l" TWJ 0 1000000
l=${line[49]}
zel_check "reflected with receive stamp: near-end" rx_near "$l" OWNEAVGD -698000 1
zel_check "reflected with receive stamp: two-way" rx_near "$l" TWAVGD -696000 1

l27=$(rx_after 27 10)
l28=$(rx_after 28 10)
zel_check "gap after the previous interval is lost here" zel_eq "$(rx_field "$l27" P) $(rx_field "$l27" FL)" "2 1"
zel_check "copy of the previous interval's number" \
  zel_eq "$(rx_field "$l28" P) $(rx_field "$l28" FL) $(rx_field "$l28" DUP) $(rx_field "$l28" REO)" "2 0 1 0"
l21=$(rx_after 21 10)
zel_check "late frame of the previous interval" \
  zel_eq "$(rx_field "$l21" P) $(rx_field "$l21" FL) $(rx_field "$l21" DUP) $(rx_field "$l21" REO)" "2 0 0 1"
l29=$(rx_after 29 10)
# An interval without frames leaves no gap.
zel_check "interval without frames" zel_eq "$(rx_field "$l29" P) $(rx_field "$l29" FL) $(rx_field "$l29" ZELAVGD)" "0 0 NULL"
rx_mark
inject --flow 29 --seq 50,51
l29=$(rx_after 29 10)
zel_check "no loss counted for the time without frames" zel_eq "$(rx_field "$l29" P) $(rx_field "$l29" FL)" "2 0"
zel_done
