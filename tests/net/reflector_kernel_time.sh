#!/usr/bin/env bash
# twamp-reflector takes its receive timestamp (T2) from the kernel, as the frame reached its socket, and its
# transmit timestamp (T3) right before the reply goes out: frames that arrive while the reflector is stopped
# (SIGSTOP for 200 ms) come back with the stall inside T3 - T2, so the analyzer beside the sender reports the
# wire's two-way and far-end delays, not the stall; the near-end delay is the reply's own way back.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
[ -x "$ZEL_BIN/zelrxd" ] && [ -x "$ZEL_BIN/zel-rxconf" ] || zel_skip_or_fail "zelrxd is not built"
zel_setup_pair
port=30000
mkdir -p "$ZEL_TMP/rx" "$ZEL_TMP/run"
zel_reflector $port
REFL_PID=$ZEL_LAST_PID
"$ZEL_BIN/zel-rxconf" "$ZEL_TMP/rx" 1:1:on:udp:2 2:2:on:udp:2 || exit 1
zel_bg A rxd env TZ=UTC0 ZEL_UDPPORT=$port ZEL_RXCONFDIR="$ZEL_TMP/rx" ZEL_PIDDIR="$ZEL_TMP/run" ZEL_RXSTPER=10 \
  "$ZEL_BIN/zelrxd" -v gbe0
RX_OUT=$ZEL_TMP/rxd.out
zel_wait_line "$ZEL_TMP/rxd.err" '^}$' 5 || exit 1
mac_b=$(zel_mac B)
send() { zel_in A "$ZEL_BIN/zel-inject" -i gbe0 --layer udp --dst-mac "$mac_b" --dst-ip "$ZEL_IP_B" --port $port "$@"; }

# Right after a RESULTS line, all in the same 2-second interval: flow 2 without a stall, flow 1 with one.
rx_next_results 1 8 >/dev/null
rx_mark
send --flow 2 --seq 1-3 --interval-us 20000
kill -STOP "$REFL_PID"
send --flow 1 --seq 1-5 --interval-us 20000
sleep 0.2
kill -CONT "$REFL_PID"
calm=$(rx_after 2 8)
stall=$(rx_after 1 8)
echo "$calm"
echo "$stall"
zel_check "without a stall: all three came back" rx_is "$calm" P 3
zel_check "stalled frames: all five came back" rx_is "$stall" P 5
# The reflector held the frames for 200 ms and more: that time is the reflector's, not the network's.
for item in TWMAXD TWAVGD OWFEMAXD OWFEAVGD OWNEMAXD; do
  zel_check "stalled frames: $item far below the 200 ms stall" rx_between "$stall" $item -50000 50000
done
zel_done
