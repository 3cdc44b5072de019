#!/usr/bin/env bash
# Re-marking on the way, end to end: zelgend on side A sends a UDP flow marked EF, a middle namespace forwards
# it to side B re-marking every fourth frame to best effort with ECN CE (zel-remark), and zelrxd on B, whose
# flow expects EF, counts exactly the frames the link re-marked, over all its RESULTS lines, and no others.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
zel_setup_chain ZEL_NS_A NS_R ZEL_NS_B
MAC_B=$(zel_mac B)
RX_CONF=$ZEL_TMP/conf
mkdir -p "$RX_CONF" "$ZEL_TMP/run" "$ZEL_TMP/tx"
"$ZEL_BIN/zel-rx" -C "$RX_CONF" -P "$ZEL_TMP/none.pid" -A --add -n 1 -l udp --on -t 2 --dscp EF >/dev/null || exit 1
rx_start ZEL_RXTOS=1

zel_bg "$NS_R" remark "$ZEL_BIN/zel-remark" --in gbe0 --out gbe1 --dscp 0 --ecn ce --every 4
zel_wait_line "$ZEL_TMP/remark.err" '^ready' 5 || exit 1
"$ZEL_BIN/zel-txconf" "$ZEL_TMP/tx" 1 id=1 state=on layer=udp size=128 period=10 host="$ZEL_IP_B" dmac="$MAC_B" \
  dscp=46 || exit 1
zel_bg A gen env ZEL_TXCONFDIR="$ZEL_TMP/tx" ZEL_PIDDIR="$ZEL_TMP" "$ZEL_BIN/zelgend" gbe0 -v
GEN=$ZEL_LAST_PID
zel_wait_line "$ZEL_TMP/remark.out" '^UDP 200 ' 15 || exit 1
kill -TERM "$GEN"
zel_wait_exit "$GEN" 5 || exit 1
# Two more RESULTS lines: the second covers an interval that began after the last frame arrived.
rx_next_results 1 6 >/dev/null && last=$(rx_next_results 1 6) || exit 1
zel_check "the last interval has no frames" rx_is "$last" P 0

read -r _ udp _ remarked < <(tail -n 1 "$ZEL_TMP/remark.out")
zel_check "the link re-marked every fourth frame" zel_eq "$remarked" $((udp / 4))
zel_check "every frame the link passed was counted" zel_eq "$(rx_sum RESULTS 1 P)" "$udp"
zel_check "none lost" zel_eq "$(rx_sum RESULTS 1 FL)" 0
zel_check "the re-marked frames, and no others, counted against EF" zel_eq "$(rx_sum RESULTS 1 TOSDIFF)" "$remarked"
zel_check "each re-marked frame also marked CE" zel_eq "$(rx_sum RESULTS 1 CE)" "$remarked"
zel_check "the last DSCP of an interval with frames is EF or best effort" \
  zel_eq "$(rx_lines "$RX_OUT" RESULTS 1 | awk '$12 > 0 { print $(NF - 2) }' | sort -u | grep -cvxE '0|46')" 0
zel_done
