#!/usr/bin/env bash
# Counts of a 1 ms flow whose frames interleave: a known pattern of the numbers 0 to 3499, with frames dropped,
# copied (near and up to 550 numbers behind), held back by a few numbers and some by 400 (so that they arrive
# after their interval has closed), is injected at one frame a millisecond into zelrxd with a results period
# of one second. A capture on the analyzer's side gives each frame's kernel receive time; the reference model
# of the counting rules cut at the whole-second ticks gives every RESULTS line's P, FL, DUP and REO, and the
# capture alone the truth: the loss summed over the lines is the frames that never arrived plus those that
# arrived after their interval had closed, and the duplicates are the copies received.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
rx_flows 1:11:on:l2:1
rx_start
seqs=$(awk 'BEGIN {
  srand(29)
  n = 0
  for (k = 0; k < 3500; k++) {
    r = rand()
    if (r < 0.02) continue                                   # dropped
    if (r < 0.07) key[n] = k + 1 + int(rand() * 20) + 0.5   # held back by a few numbers
    else if (k % 170 == 85) key[n] = k + 400 + 0.5          # held back past the next tick, most likely
    else key[n] = k
    seq[n++] = k
    if (rand() < 0.02) { key[n] = k + 1 + int(rand() * 30) + 0.25; seq[n++] = k }  # a near copy
    if (k % 500 == 499) { key[n] = k + 550 + 0.75; seq[n++] = k }                 # a far copy
  }
  for (i = 0; i < n; i++) printf "%.2f %d\n", key[i], seq[i]
}' | sort -n -k1,1 | awk '{ printf "%s%s", (NR > 1 ? "," : ""), $2 }')
frames=$(tr ',' '\n' <<<"$seqs" | wc -l)
echo "pattern: $frames frames"
zel_capture B cap -i gbe0 -e 88fc -T -t 30000 -n "$frames"
inject --flow 11 --interval-us 1000 --seq "$seqs"
zel_wait_exit "${ZEL_PIDS[-1]}" 15  # the capture, once it has every frame
"$ZEL_BIN/zel-seqtruth" 11 <"$ZEL_TMP/cap.out" >"$ZEL_TMP/truth"
read -r _ _ lost _ copies _ late < <(grep '^TRUTH' "$ZEL_TMP/truth")
last=$(grep -v '^TRUTH' "$ZEL_TMP/truth" | tail -n 1 | cut -d' ' -f1)
echo "truth: lost $lost, copies $copies, late $late; intervals up to TS $last"
zel_check "every frame captured" test "$(grep -c 'hex=' "$ZEL_TMP/cap.out")" -eq "$frames"
zel_check "the pattern has losses, copies and frames after their interval" \
  test "$lost" -gt 0 -a "$copies" -gt 0 -a "$late" -gt 0
zel_wait_line "$RX_OUT" "^NUM 1 ID 11 T L2 TS $last " 10
rx_lines "$RX_OUT" RESULTS 11 |
  awk '{ for (i = 1; i < NF; i++) v[$i] = $(i + 1); print v["TS"], v["P"], v["FL"], v["DUP"], v["REO"] }' \
    >"$ZEL_TMP/lines"
grep -v '^TRUTH' "$ZEL_TMP/truth" >"$ZEL_TMP/want"
# The lines of the pattern's seconds, compared whole.
awk 'NR == FNR { want[$1] = 1; next } ($1 in want)' "$ZEL_TMP/want" "$ZEL_TMP/lines" >"$ZEL_TMP/got"
zel_check "every RESULTS line as the counting rules give it (TS P FL DUP REO)" diff "$ZEL_TMP/want" "$ZEL_TMP/got"
sum() { awk -v c="$1" '{ s += $c } END { print s + 0 }' "$ZEL_TMP/got"; }
zel_check "loss summed: never arrived plus arrived after their interval" zel_eq "$(sum 3)" $((lost + late))
zel_check "duplicates summed: the copies received" zel_eq "$(sum 4)" "$copies"
zel_check "frames summed: every frame captured" zel_eq "$(sum 2)" "$frames"
zel_done
