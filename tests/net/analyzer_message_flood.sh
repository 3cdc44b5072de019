#!/usr/bin/env bash
# zelrxd under a flood of frames whose flow ID is beyond its table, as any traffic near the test ports can
# send: the first frame of each receive thread is reported with its own message, the rest are counted in at
# most one suppression line a second per thread, every frame is accounted for, and the frames of a
# configured flow are measured all the while.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
rx_flows 1:1:on:l2:1
rx_start

big='^Big id 10000 received, max id is 9999$'
more='^Big id received: [0-9]+ more suppressed$'
l2_frames=2000
udp_frames=3000
# The frames written as messages plus those counted in suppression lines.
accounted() {
  local written counted
  written=$(grep -cE "$big" "$RX_ERR")
  counted=$(grep -E "$more" "$RX_ERR" | awk '{ s += $4 } END { print s + 0 }')
  echo $((written + counted))
}
wait_accounted() { # N SECONDS
  local end=$((SECONDS + $2))
  while ((SECONDS <= end)); do
    (($(accounted) >= $1)) && return 0
    sleep 0.1
  done
  echo "  accounted for $(accounted) of $1 frames" >&2
  return 1
}

start=$SECONDS
# L2 frames in a fraction of a second (paced only so that the veth backlog keeps them all), UDP ones for
# three seconds, both at once.
inject --layer l2 --flow 10000 --count "$l2_frames" --interval-us 200 &
l2_pid=$!
inject --layer udp --flow 10000 --count "$udp_frames" --interval-us 1000
wait "$l2_pid"
inject --layer l2 --flow 1 --seq 1-5
zel_check "every frame is accounted for" wait_accounted $((l2_frames + udp_frames)) 15
elapsed=$((SECONDS - start + 1))

zel_check "the first message is the frame's own" \
  zel_eq "$(grep -E '^Big id' "$RX_ERR" | head -n 1)" "Big id 10000 received, max id is 9999"
zel_check "no more than one line a second per receive thread (${elapsed}s)" \
  test "$(grep -cE '^Big id' "$RX_ERR")" -le $((2 * (elapsed + 1)))
zel_check "suppression lines were written" grep -qE "$more" "$RX_ERR"
zel_check "exactly accounted, nothing twice" zel_eq "$(accounted)" $((l2_frames + udp_frames))
zel_check "no other message" zel_eq "$(grep -vE '^(Big id|RECONF|ID |\}|ZEL |Configuration|Path|Daemonize)' "$RX_ERR")" ""
rx_blocks_pass 2
zel_check "the configured flow is measured meanwhile" zel_eq "$(rx_sum RESULTS 1 P)" 5

# After a quiet second the next such frame is reported with its own message again.
n=$(grep -cE "$big" "$RX_ERR")
inject --layer udp --flow 10000 --count 1
zel_check "a frame after a quiet second has its own message" zel_wait_count "$RX_ERR" "$big" $((n + 1)) 5
zel_done
