#!/usr/bin/env bash
# zelrxd takes a UDP frame's receive time from the kernel, as the frame reached the socket: frames that
# arrive while the analyzer is stopped (SIGSTOP for 200 ms) report the delays they had on the wire, not the
# stall. L2 test frames whose trailer still holds the generator's placeholders (no interface wrote its
# counters, as on veth) are counted but give no ZEL values; stamped ones keep theirs.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
rx_flows 1:1:on:udp:2 2:2:on:l2:2 3:3:on:l2:2 4:4:on:l2:2
rx_start

# Right after a RESULTS line, all in the same 2-second interval.
rx_next_results 1 8 >/dev/null
rx_mark
kill -STOP "$RX_PID"
# Frames sent now wait in the receive ring until the analyzer goes on.
inject --layer udp --flow 1 --seq 1-5 --interval-us 20000
inject --layer l2 --flow 2 --seq 1-3                       # as built: the counters' placeholders
inject --layer l2 --flow 3 --seq 1-2 --l2-tx 100 --l2-delay 10
inject --layer l2 --flow 4 --seq 1 --l2-tx 100 --l2-delay 30
inject --layer l2 --flow 4 --seq 2-3
sleep 0.2
kill -CONT "$RX_PID"
stall=$(rx_after 1 8)
echo "$stall"
zel_check "stalled UDP frames: all five counted" rx_is "$stall" P 5
# Without the kernel's time each frame would show the stall (200 ms and more for the first one).
zel_check "stalled UDP frames: OWNE maximum far below the 200 ms stall" rx_between "$stall" OWNEMAXD 0 50000
zel_check "stalled UDP frames: OWNE average far below the stall" rx_between "$stall" OWNEAVGD 0 50000
zel_check "stalled UDP frames: OWNE jitter far below the stall" rx_between "$stall" OWNEJ 0 50000

l2=$(rx_after 2 8)
echo "$l2"
zel_check "unstamped L2 frames: counted" rx_is "$l2" P 3
for item in ZELAVGD ZELMAXD ZELMIND ZELJ; do
  zel_check "unstamped L2 frames: $item NULL" rx_is "$l2" $item NULL
done
zel_check "unstamped L2 frames: nothing lost" rx_is "$l2" FL 0
stamped=$(rx_after 3 8)
zel_check "stamped L2 frames: ZEL average 80 ns" rx_is "$stamped" ZELAVGD 0.080
zel_check "stamped L2 frames: ZEL jitter 0" rx_is "$stamped" ZELJ 0.000
mixed=$(rx_after 4 8)
echo "$mixed"
zel_check "stamped and unstamped L2 frames: all counted" rx_is "$mixed" P 3
zel_check "stamped and unstamped L2 frames: the stamped one's delay" rx_is "$mixed" ZELAVGD 0.240
zel_check "stamped and unstamped L2 frames: one sample, no jitter" rx_is "$mixed" ZELJ NULL
zel_done
