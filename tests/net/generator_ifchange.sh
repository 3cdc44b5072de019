#!/usr/bin/env bash
# A change of gbe0's IPv4 address, and then of its MAC address, rebuilds every flow: the frames carry the new
# source address and the numbers of every flow start again from 0. A secondary address or an MTU change does not.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
gen_flow 0 period=5 dmac="$mac_b"
gen_flow 1 layer=udp period=5 dmac="$mac_b" host=198.18.0.2

zel_capture B cap -i gbe0 -t 20000
gen_start gen
# frames KIND: "SRC SEQ" of the flow's frames (source MAC of the L2 flow 0, source IPv4 of the UDP flow 1).
frames() { gen_keys "$ZEL_TMP/cap.out" | awk -v k="$1" '$1 == k { print $4, $3 }'; }
wait_for() { # KIND REGEX
  local end=$((SECONDS + 10))
  while ((SECONDS <= end)); do
    frames "$1" | grep -qE "$2" && return 0
    sleep 0.1
  done
  echo "no $1 frame matching /$2/" >&2
  return 1
}

wait_for UDP '^c6120001 30$'
# The interface data are the primary IPv4 address and the MAC: a secondary address coming and going and an MTU
# change rebuild nothing, the numbers go on.
zel_in A ip addr add 198.18.0.9/24 dev gbe0
zel_in A ip link set gbe0 mtu 1400
wait_for UDP '^c6120001 60$'
zel_in A ip addr del 198.18.0.9/24 dev gbe0
wait_for UDP '^c6120001 90$'
zel_check "a secondary address and an MTU change rebuild nothing" \
  zel_eq "$(grep -c '^Interface data (IP/MAC) changed' "$ZEL_TMP/gen.err")" 0
# The address goes away, then the new one comes: each is a change.
zel_in A ip addr del 198.18.0.1/24 dev gbe0
zel_in A ip addr add 198.18.0.3/24 dev gbe0
wait_for UDP '^c6120003 30$'
zel_check "change announced" grep -q '^Interface data (IP/MAC) changed. Reconfiguring flows...$' "$ZEL_TMP/gen.err"
zel_check "UDP frames from the new address restart at 0" zel_eq "$(frames UDP | grep -m1 '^c6120003')" "c6120003 0"
new_mac=02:5a:00:00:00:42
zel_in A ip link set gbe0 address $new_mac
wait_for L2 '^025a00000042 30$'
kill "${ZEL_PIDS[0]}"
zel_check "L2 frames from the new MAC restart at 0" zel_eq "$(frames L2 | grep -m1 '^025a00000042')" "025a00000042 0"
# Each flow's numbers only ever go up by one or start again from 0, and they started again at each change.
for k in L2 UDP; do
  zel_check "$k flow restarted at the changes" \
    awk '{ if ($2 == 0) { runs++ } else if ($2 != n) { print "got " $2 " want " n; bad = 1; exit 1 } n = $2 + 1 }
         END { if (bad) exit 1; exit runs >= 3 ? 0 : 1 }' <(frames $k)
done
zel_done
