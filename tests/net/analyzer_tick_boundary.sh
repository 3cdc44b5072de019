#!/usr/bin/env bash
# A report tick closes the interval at the kernel's receive time of the frames: every RESULTS line counts
# exactly the frames the kernel received between the tick before it and its own tick, as a capture on the
# analyzer's side sees them, although the receive ring hands frames over later (up to a block timeout, or
# after a stall of the analyzer: here it is stopped for 1.5 s, over a tick, while frames arrive). Ticks fall
# on whole seconds, so the interval labelled TS ends at TS: the frames in capture order, cut after each line's
# running total, must give cut points at the whole second TS, the last frame counted before it and the first
# frame of the next interval at or after it.
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
. "$ZEL_SRC/tests/net/generator_lib.sh"
rx_setup
rx_flows 1:11:on:l2:1
rx_start
# The capture runs until every frame is counted (a window of its own would end early when the programs
# start late on a loaded machine) and is stopped then.
zel_capture B cap -i gbe0 -e 88fc -T -t 60000
cap_pid=$ZEL_LAST_PID
# One frame a millisecond for 7 s, the analyzer stopped for 1.5 s in the middle.
gen_flow 1 id=11 layer=l2 period=1 dmac="$MAC_B"
gen_start gen
sleep 2.7
kill -STOP "$RX_PID"
sleep 1.5
kill -CONT "$RX_PID"
sleep 2.8
kill "$GEN_PID"
zel_wait_exit "$GEN_PID" 5
n=$(rx_count RESULTS 11)
zel_wait_count "$RX_OUT" '^RESULTS \{$' $((n + 2)) 5
# Two ticks after the last frame every frame is in the capture's queue too: stopped, it prints them all.
kill "$cap_pid"
zel_wait_exit "$cap_pid" 10
zel_check "the capture lost no frame" hasnt "$ZEL_TMP/cap.err" "frames dropped"
captured=$(grep -c 'hex=' "$ZEL_TMP/cap.out")
echo "frames captured: $captured"
rx_lines "$RX_OUT" RESULTS 11 |
  awk '{ for (i = 1; i < NF; i++) { if ($i == "TS") ts = $(i + 1); if ($i == "P") p = $(i + 1) } print ts, p }' \
    >"$ZEL_TMP/lines"
sed -n 's/.* ts=\([0-9]*\)\.\([0-9]*\) hex=.*/\1 \2/p' "$ZEL_TMP/cap.out" | sort -n -k1,1 -k2,2 >"$ZEL_TMP/stamps"
echo "RESULTS lines: $(wc -l <"$ZEL_TMP/lines"), P: $(awk '{ printf "%s ", $2 }' "$ZEL_TMP/lines")"
zel_check "every captured frame counted" \
  test "$(awk '{ s += $2 } END { print s }' "$ZEL_TMP/lines")" -eq "$captured"
# Line k with running total c closes its interval between frames c and c + 1: the tick's offset into its
# second TS lies after the one's time and no later than the other's. Times in ns from a second before the
# first TS (exact in awk's doubles). The offset 0 must lie in every such range.
zel_check "every interval ends at its whole second TS" awk '
  NR == FNR { ts[++nl] = $1; p[nl] = $2; next }
  { if (!base) base = ts[1] - 2; t[++nt] = ($1 - base) * 1e9 + $2 }
  END {
    lo = -1e18; hi = 1e18; c = 0
    for (k = 1; k <= nl; k++) {
      c += p[k]
      edge = (ts[k] - base) * 1e9
      if (c >= 1 && c < nt) {  # frames on both sides of this tick
        if (t[c] - edge > lo) lo = t[c] - edge
        if (t[c + 1] - edge < hi) hi = t[c + 1] - edge
      }
    }
    printf "tick offset between %.3f and %.3f ms\n", lo / 1e6, hi / 1e6
    exit !(lo < 0 && hi >= 0)
  }' "$ZEL_TMP/lines" "$ZEL_TMP/stamps"
zel_done
