#!/usr/bin/env bash
# A record that the flow configuration library flags is reported with its file name and still set up and
# sent: here a UDP flow of 64 bytes with two VLAN tags, whose 10-byte payload is shorter than the send-time
# stamps. The marker is written over the payload and the stamps over the marker, also where they reach past
# the end of the frame: the last two bytes are the top of the NTP fraction, so that the send times read from
# the frames (seconds and those 16 bits) go up from frame to frame.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
# Written valid through the library, then given the size that the library does not accept.
gen_flow 7 layer=udp size=68 svlan=10:1 cvlan=20:2 period=20 dmac="$mac_b" host=198.18.0.2
sed -i 's/^frame_size = 68$/frame_size = 64/' "$GEN_DIR/0007.conf"
zel_check "record now has the small size" grep -qx 'frame_size = 64' "$GEN_DIR/0007.conf"

zel_capture B cap -i gbe0 -u 20000 -n 6 -t 8000
gen_start gen
zel_wait_exit "${ZEL_PIDS[0]}" 10
kill "$GEN_PID"

zel_check "flagged record reported with its file name" \
  grep -qxE '^ERROR: Invalid frame size .+ \(file: 0007\)$' "$ZEL_TMP/gen.err"
zel_check "flagged record set up" grep -qx 'Flow #7 setup in progress...' "$ZEL_TMP/gen.err"
zel_check "six frames captured" zel_eq "$(grep -c 'hex=' "$ZEL_TMP/cap.out")" 6
# The outer tag arrives in the aux data: 56 bytes of data, the inner tag in the data.
zel_check "frames of 60 bytes, outer tag in aux data" \
  zel_eq "$(sed -E 's/^len=([0-9]+) .* vlan=([^ ]+) .*/\1 \2/' "$ZEL_TMP/cap.out" | sort -u)" "56 88a8/4014"
# Payload: the last 10 bytes of the data, sequence number, NTP seconds, top 16 bits of the NTP fraction.
prev=""
n=0
while IFS= read -r l; do
  h=$(cap_hex <<<"$l")
  p=${h: -20}
  zel_check "frame $n: sequence number $n" zel_eq "$((16#${p:0:8}))" "$n"
  t=$((16#${p:8:12}))
  [ -n "$prev" ] && zel_check "frame $n: send time after the previous frame's" test "$t" -gt "$prev"
  prev=$t
  n=$((n + 1))
done <"$ZEL_TMP/cap.out"
zel_done
