#!/usr/bin/env bash
# Frames that cannot be sent (gbe0 down) are reported with "sendto" and counted as dropped, and they keep
# their sequence number: once the link is back the peer sees the numbers go on without a gap.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
gen_flow 0 period=10 dmac="$mac_b"

zel_capture B cap -i gbe0 -e 88fc -t 20000
gen_start gen ZEL_TXSTPER=1
keys() { gen_keys "$ZEL_TMP/cap.out" | awk '$1 == "L2" { print $3 }'; }
wait_seq() {
  local end=$((SECONDS + 10))
  while ((SECONDS <= end)); do
    keys | grep -qx "$1" && return 0
    sleep 0.1
  done
  echo "no frame with number $1" >&2
  return 1
}
wait_seq 20
zel_in A ip link set gbe0 down
zel_wait_count "$ZEL_TMP/gen.err" '^sendto: ' 20 10
# A STATUS block written while the link is down shows the drops.
n=$(grep -c '^}$' "$ZEL_TMP/gen.out")
zel_wait_count "$ZEL_TMP/gen.out" '^}$' $((n + 1)) 5
zel_in A ip link set gbe0 up
last_down=$(keys | tail -1)
wait_seq $((last_down + 30))
kill "${ZEL_PIDS[0]}"

zel_check "send failures reported" grep -q '^sendto: Network is down$' "$ZEL_TMP/gen.err"
zel_check "drops counted" grep -qE '^NUM 0 ID 0 T L2 PER 10 P [0-9]+ B [0-9]+ D [1-9][0-9]*$' "$ZEL_TMP/gen.out"
# Packets plus drops is the number of due ticks in every block: 100 per second.
zel_check "every due frame either sent or dropped" \
  awk '/^NUM 0 / { k++; if ($10 + $14 != 100 * k) { print "block " k ": " $0; bad = 1; exit 1 } } END { if (bad) exit 1; exit k ? 0 : 1 }' \
  "$ZEL_TMP/gen.out"
zel_check "numbers go on without a gap across the drops" \
  awk '{ if ($1 != n) { print "got " $1 " want " n; bad = 1; exit 1 } n++ } END { if (bad) exit 1; exit n > 50 ? 0 : 1 }' <(keys)
zel_done
