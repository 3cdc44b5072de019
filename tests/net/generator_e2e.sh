#!/usr/bin/env bash
# End to end: zelgend in one namespace sends an L2 flow and a UDP flow (destination MAC by ARP), zelrxd in the
# other measures them. Every frame the generator numbered arrives and is counted once, without loss,
# duplicates or reordering, and the UDP flow's near-end one-way delays have values.
. "$ZEL_SRC/tests/net/generator_lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
[ -x "$ZEL_BIN/zelrxd" ] && [ -x "$ZEL_BIN/zel-rxconf" ] || zel_skip_or_fail "zelrxd is not built"
rx_setup
rx_flows 1:11:on:l2:1 2:12:on:udp:1
rx_start
gen_flow 1 id=11 layer=l2 period=4 dmac="$MAC_B"
gen_flow 2 id=12 layer=udp period=6 size=128 dmac=default host=198.18.0.2
zel_capture B cap -i gbe0 -t 30000
gen_start gen ZEL_TXSTPER=1
# Two generator STATUS blocks, then the generator stops; two more RESULTS ticks take in the last frames.
gen_stop_drained
kill "${ZEL_PIDS[-2]}"  # the capture

keys=$(gen_keys "$ZEL_TMP/cap.out")
for f in "L2 11" "UDP 12"; do
  read -r kind id <<<"$f"
  # What the generator sent: numbers 0..N-1, each once (its STATUS shows no drop).
  sent=$(awk -v k="$kind" -v id="$id" '$1 == k && $2 == id' <<<"$keys" | wc -l)
  last=$(awk -v k="$kind" -v id="$id" '$1 == k && $2 == id { s = $3 } END { print s + 0 }' <<<"$keys")
  zel_check "$kind flow: generator numbered $sent frames 0..$((sent - 1))" zel_eq "$last" $((sent - 1))
  zel_check "$kind flow: generator dropped none" \
    bash -c "! grep -E '^NUM [12] ' '$ZEL_TMP/gen.out' | grep -vq ' D 0$'"
  zel_check "$kind flow: hundreds of frames" test "$sent" -gt 200
  zel_check "$kind flow: analyzer counted every frame" zel_eq "$(rx_sum RESULTS "$id" P)" "$sent"
  for key in FL DUP REO; do
    zel_check "$kind flow: $key 0 in every RESULTS line" zel_eq "$(rx_nonzero "$id" $key)" 0
  done
done
owne=$(rx_lines "$RX_OUT" RESULTS 12 | awk '/ P [1-9]/' | head -1)
zel_check "UDP flow: OWNE values present" grep -qE 'OWNEAVGD -?[0-9]+\.[0-9]{3} OWNEMAXD -?[0-9]+\.[0-9]{3} OWNEMIND -?[0-9]+\.[0-9]{3} OWNEJ [0-9]+\.[0-9]{3}' <<<"$owne"
zel_done
