#!/usr/bin/env bash
# The 1 ms schedule seen from the peer: a period-1 flow sends on every tick and a period-1000 flow once per
# 1000 ticks, in the same pass as the period-1 flow's frame of that tick; flows due in the same tick go out in
# index order (flow 2 of period 3 before flow 9 of period 2 at every sixth tick); and the frame count over the
# capture window matches one frame per millisecond within a generous margin.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
gen_flow 0 period=1 dmac="$mac_b"
gen_flow 1 period=1000 dmac="$mac_b"
gen_flow 2 period=3 dmac="$mac_b"
gen_flow 9 period=2 dmac="$mac_b"

window_ms=2500
zel_capture B cap -i gbe0 -e 88fc -t $window_ms
gen_start gen
zel_wait_exit "${ZEL_PIDS[0]}" 10

# "FLOW SEQ" per captured frame, in arrival order.
gen_keys "$ZEL_TMP/cap.out" | awk '$1 == "L2" { print $2, $3 }' >"$ZEL_TMP/keys"
count() { awk -v f="$1" '$1 == f' "$ZEL_TMP/keys" | wc -l; }
n0=$(count 0)
n1=$(count 1)
echo "period 1: $n0 frames, period 1000: $n1 frames in ${window_ms} ms"

zel_check "period-1 flow: about one frame per ms" test "$n0" -ge $((window_ms / 2)) -a "$n0" -le $((window_ms + 100))
zel_check "period-1000 flow: one to three frames" test "$n1" -ge 1 -a "$n1" -le 3
zel_check "period-1 flow: consecutive numbers from 0" \
  awk '$1 == 0 { if ($2 != n) { print "got " $2 " want " n; exit 1 } n++ }' "$ZEL_TMP/keys"
# Flow 1's frame k leaves at tick 1000(k+1), right behind flow 0's frame of that tick.
zel_check "period-1000 flow: sent at every 1000th tick" \
  awk '$1 == 1 { if (prev != "0 " (1000 * $2 + 999)) { print "flow 1 seq " $2 " after [" prev "]"; bad = 1; exit 1 } ok++ }
       { prev = $1 " " $2 } END { if (bad) exit 1; exit ok ? 0 : 1 }' "$ZEL_TMP/keys"
# At tick 6m flow 2 sends number 2m-1 and flow 9 number 3m-1, in index order.
zel_check "same tick: flow 2 before flow 9" \
  awk 'want9 != "" { if ($0 != want9) { print "after flow 2 got [" $0 "] want [" want9 "]"; bad = 1; exit 1 } want9 = ""; ok++ }
       $1 == 2 && $2 % 2 == 1 { want9 = "9 " (3 * ($2 + 1) / 2 - 1) }
       END { if (bad) exit 1; exit ok > 100 ? 0 : 1 }' "$ZEL_TMP/keys"
zel_check "period-3 and period-2 flows at their rates" test $(($(count 2) * 3)) -ge $((n0 - 6)) -a $(($(count 9) * 2)) -ge $((n0 - 4))
zel_done
