#!/usr/bin/env bash
# zelrxd report schedule: STATUS blocks on the status period's boundaries counted from local midnight, RESULTS
# lines on each flow's own period, STATUS lines that leave the interval running, flows without frames printed
# with NULL delays, and an analyzer without flows that writes empty STATUS blocks and no RESULTS block.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
rx_flows 1:1:on:l2:2 2:2:on:l2:3 3:3:on:udp:1 4:4:off:l2:1
rx_start

# A second analyzer on the same interface, with no flows at all.
mkdir -p "$ZEL_TMP/empty" "$ZEL_TMP/run2"
zel_bg B empty env TZ=UTC0 ZEL_RXCONFDIR="$ZEL_TMP/empty" ZEL_PIDDIR="$ZEL_TMP/run2" ZEL_RXSTPER=10 \
  "$ZEL_BIN/zelrxd" gbe0

# Frames of flow 1 keep arriving for the whole test.
zel_bg A feed "$ZEL_BIN/zel-inject" -i gbe0 --dst-mac "$MAC_B" --flow 1 --count 400 --interval-us 100000

zel_wait_count "$RX_OUT" '^STATUS \{$' 2 25
kill "$(cat "$ZEL_TMP/run/zelrxd-gbe0.pid")"  # the stream is complete up to here

# Every STATUS block: one TS, a multiple of 10 (UTC midnight is a multiple of 10), active flows only.
blocks=$(awk '$0 == "STATUS {" { inside = 1; n++; next } $0 == "}" { inside = 0 } inside { print n, $8, $4 }' "$RX_OUT")
zel_check "STATUS blocks hold one TS each" zel_eq "$(awk '{ print $1, $2 }' <<<"$blocks" | sort -u | awk '{ print $1 }' | uniq -d)" ""
zel_check "STATUS on the 10-second boundaries" zel_eq "$(awk '$2 % 10 != 0' <<<"$blocks")" ""
zel_check "STATUS lists the three active flows" zel_eq "$(awk '$1 == 1 { printf "%s ", $3 }' <<<"$blocks")" "1 2 3 "
zel_check "flow switched off is in no block" zel_eq "$(rx_count STATUS 4)$(rx_count RESULTS 4)" "00"

ts_of() { rx_lines "$RX_OUT" RESULTS "$1" | awk '{ print $8 }'; }
zel_check "period 2: RESULTS on even seconds" zel_eq "$(ts_of 1 | awk '$1 % 2 != 0')" ""
zel_check "period 3: RESULTS on multiples of 3" zel_eq "$(ts_of 2 | awk '$1 % 3 != 0')" ""
zel_check "period 1: RESULTS every second, none skipped" \
  zel_eq "$(ts_of 3 | awk 'NR > 1 && $1 != prev + 1 { print "gap at " $1 } { prev = $1 }')" ""
zel_check "enough RESULTS lines of period 1" test "$(ts_of 3 | wc -l)" -ge 10
# ELA counts from the reload that created the flow: the same start for every line, never 0.
zel_check "ELA from one start time" zel_eq "$(rx_lines "$RX_OUT" RESULTS 3 | awk '{ print $8 - $10 }' | sort -u | wc -l)" 1
zel_check "no line at the flow's own start second" zel_eq "$(rx_lines "$RX_OUT" RESULTS 3 | awk '$10 == 0')" ""

null_items=" ZELAVGD NULL ZELMAXD NULL ZELMIND NULL ZELJ NULL OWNEAVGD NULL OWNEMAXD NULL OWNEMIND NULL OWNEJ NULL OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL FL 0 DUP 0 REO 0"
zel_check "flow without frames: P 0, B 0, NULL delays, FL 0" \
  zel_eq "$(rx_lines "$RX_OUT" RESULTS 3 | sed 's/.* ELA [0-9]*//' | sort -u)" " P 0 B 0$null_items"

# A STATUS line shows the interval so far: in a tick with both, flow 1's STATUS and RESULTS lines agree, and
# frames kept arriving in them.
both=$(awk '$0 == "STATUS {" { k = "S"; next } $0 == "RESULTS {" { k = "R"; next } $0 == "}" { k = ""; next }
  k != "" && $4 == 1 { print k, $8, $12, $14 }' "$RX_OUT")
pairs=$(awk '$1 == "S" { s[$2] = $3 " " $4 } $1 == "R" && ($2 in s) { print (s[$2] == $3 " " $4) ? "same" : "differ", $3 }' <<<"$both")
zel_check "STATUS and RESULTS of one tick agree" zel_eq "$(awk '{ print $1 }' <<<"$pairs" | sort -u)" "same"
zel_check "frames counted in them" test "$(awk '{ print $2 }' <<<"$pairs" | head -1)" -gt 0

zel_wait_count "$ZEL_TMP/empty.out" '^STATUS \{$' 1 5
# One reading of the stream for both counts: a block may be written between two readings.
empty=$(cat "$ZEL_TMP/empty.out")
zel_check "no flows: empty STATUS blocks" zel_eq "$(grep -c . <<<"$empty")" "$((2 * $(grep -c '^STATUS {$' <<<"$empty")))"
zel_check "no flows: no RESULTS block" zel_eq "$(grep -c RESULTS <<<"$empty")" 0
zel_done
