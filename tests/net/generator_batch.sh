#!/usr/bin/env bash
# Frames that leave together: 24 flows of period 1 of all six kinds (L2 and UDP, with none, one or two VLAN
# tags), so that every batch the generator hands to the kernel mixes socket marks, and two slower flows that
# join some ticks. Every frame carries its own kind's mark (one mark-filtered capture per mark value on the
# sending side), and the frames of one tick reach the peer in increasing index order, tick after tick.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
kinds=("layer=l2" "layer=l2 svlan=10:1" "layer=l2 svlan=10:1 cvlan=20:2"
  "layer=udp" "layer=udp svlan=10:1" "layer=udp svlan=10:1 cvlan=20:2")
marks=(05aabbcc 25aabbcc 45aabbcc 03aabbcc 23aabbcc 43aabbcc)
declare -A period
for ((i = 0; i < 24; i++)); do
  # shellcheck disable=SC2086
  gen_flow $i ${kinds[$((i % 6))]} size=96 period=1 dmac="$mac_b" host=198.18.0.2
  period[$i]=1
done
gen_flow 30 layer=l2 period=2 dmac="$mac_b"
gen_flow 31 layer=udp period=3 dmac="$mac_b" host=198.18.0.2
period[30]=2
period[31]=3

for k in 0 1 2 3 4 5; do
  zel_bg A "mark-$k" "$ZEL_BIN/zel-markcap" -i gbe0 -m "${marks[$k]}" -n 200 -t 8000
  zel_wait_line "$ZEL_TMP/mark-$k.err" '^ready' 5
done
# A number of frames rather than a time, so that a slow start (a loaded machine, a sanitizer build) still
# gives enough ticks: 12000 frames are about half a second of sending.
zel_capture B cap -i gbe0 -n 12000 -t 20000
gen_start gen
zel_wait_exit "${ZEL_PIDS[-2]}" 25
for k in 0 1 2 3 4 5; do zel_wait_exit "${ZEL_PIDS[$k]}" 10; done
kill "$GEN_PID"

# The flows each mark capture saw: exactly those of its kind (flow 30 is untagged L2, 31 untagged UDP).
for k in 0 1 2 3 4 5; do
  want=$(for ((i = k; i < 24; i += 6)); do echo $i; done
    ((k == 0)) && echo 30
    ((k == 3)) && echo 31)
  got=$(gen_keys "$ZEL_TMP/mark-$k.out" | awk '{ print $2 }' | sort -n | uniq)
  zel_check "mark ${marks[$k]}: 200 frames, all of its kind's flows" \
    zel_eq "$(grep -c 'hex=' "$ZEL_TMP/mark-$k.out") $(echo $want)" "200 $(echo $got)"
done

# Every frame's tick follows from its flow's period and sequence number (all flows started together, a flow
# of period P sends number n at tick P(n+1)); in arrival order (tick, index) only ever goes up.
gen_keys "$ZEL_TMP/cap.out" | awk '{ print $2, $3 }' >"$ZEL_TMP/keys"
per=$(for i in "${!period[@]}"; do printf '%s=%s ' "$i" "${period[$i]}"; done)
zel_check "frames of a tick in index order, ticks in order" \
  awk -v per="$per" '
    BEGIN { n = split(per, a, " "); for (i = 1; i <= n; i++) { split(a[i], kv, "="); p[kv[1]] = kv[2] } }
    { if (!($1 in p)) { print "unknown flow " $1; bad = 1; exit 1 }
      t = p[$1] * ($2 + 1)
      if (seen && (t < lt || (t == lt && $1 <= lf))) { print "tick " t " flow " $1 " after tick " lt " flow " lf; bad = 1; exit 1 }
      seen++; lt = t; lf = $1 }
    END { if (bad) exit 1; if (seen < 5000) { print "only " seen " frames"; exit 1 } }' "$ZEL_TMP/keys"
# (A capture on a loaded machine may miss the last frames of a catch-up burst, the slower flows' among them.)
zel_check "ticks where the slower flows join were seen" \
  awk '$1 == 30 { a++ } $1 == 31 { b++ } END { exit a >= 20 && b >= 20 ? 0 : 1 }' "$ZEL_TMP/keys"
zel_done
