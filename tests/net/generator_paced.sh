#!/usr/bin/env bash
# Rated flows seen from the peer: a UDP flow of 40 Mbit/s (Layer 2, each frame's own size) with the mix
# 64,594,1518:7,4,1 and DSCP EF with ECN ect0, beside a 1 ms period flow and an L2 flow of 2000 frames/s
# in bursts of 4. Every frame of the mix flow carries the type-of-service byte with a right header checksum,
# its sizes follow the documented order from sequence 0 with consecutive sequence numbers, so that every
# window of one cycle holds the exact mix; over a 2 s window of the kernel's receive times each rated flow
# sends its rate within 0.1 %, and the period flow still one frame per millisecond.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
gen_flow 1 layer=udp host=198.18.0.2 dmac="$mac_b" rate=40Mbit sizes=64,594,1518:7,4,1 dscp=46 ecn=2
gen_flow 2 layer=l2 dmac="$mac_b" size=128 rate=2000fps burst=4
gen_flow 3 layer=l2 dmac="$mac_b" size=64 period=1

# 4.5 s of traffic from the generator's start, however late it started on a loaded machine (the capture's
# own window would count from the capture's start); the capture, stopped after the generator, prints every
# frame queued for it.
zel_capture B cap -i gbe0 -T -t 60000
cap_pid=$ZEL_LAST_PID
gen_start gen
sleep 4.5
kill "$GEN_PID"
zel_wait_exit "$GEN_PID" 10
kill "$cap_pid"
zel_wait_exit "$cap_pid" 10
# A gap in the numbers below is the generator's only when the capture itself lost nothing.
zel_check "the capture lost no frame" hasnt "$ZEL_TMP/cap.err" "frames dropped"

# One line per frame: "KIND FLOW SEQ LEN TOS CSUM-OK TIME", in arrival order.
awk '
  function hx(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
  function byte(off, n) { return substr(h, off * 2 + 1, n * 2) }
  {
    h = ""; ts = ""
    for (i = 1; i <= NF; i++) { if ($i ~ /^hex=/) h = substr($i, 5); if ($i ~ /^ts=/) ts = substr($i, 4) }
    if (h == "") next
    n = length(h) / 2
    if (byte(12, 2) == "0800") {
      if (byte(23, 1) != "11") next
      sum = 0; for (k = 0; k < 20; k += 2) sum += hx(byte(14 + k, 2))
      while (sum > 65535) sum = int(sum / 65536) + sum % 65536
      print "UDP", (hx(byte(34, 2)) - 20000 + 65536) % 65536, hx(byte(42, 4)), n + 4, byte(15, 1), (sum == 65535), ts
    } else if (byte(12, 2) == "88fc") {
      print "L2", hx(byte(n - 14, 2)), hx(byte(n - 12, 4)), n + 4, "-", 1, ts
    }
  }' "$ZEL_TMP/cap.out" >"$ZEL_TMP/frames"
n_mix=$(awk '$2 == 1' "$ZEL_TMP/frames" | wc -l)
echo "captured: $n_mix frames of the mix flow, $(awk '$2 == 2' "$ZEL_TMP/frames" | wc -l) of the burst flow"

zel_check "mix flow: every frame has TOS b8|02 = ba and a right checksum" \
  awk '$2 == 1 { if ($5 != "ba" || $6 != 1) { print "frame " $3 ": tos " $5 " checksum ok " $6; bad = 1; exit } ok++ }
       END { exit bad || ok <= 1000 }' "$ZEL_TMP/frames"
zel_check "mix flow: consecutive sequence numbers, sizes in the documented order" \
  awk 'BEGIN { split("64 594 64 64 594 64 1518 64 594 64 594 64", order, " ") }
       $2 == 1 { if ($3 != n || $4 != order[n % 12 + 1]) { print "frame " n ": seq " $3 " size " $4; bad = 1; exit } n++ }
       END { exit bad || n <= 1000 }' "$ZEL_TMP/frames"
zel_check "burst flow: consecutive sequence numbers" \
  awk '$2 == 2 { if ($3 != n) { print "got " $3 " want " n; bad = 1; exit } n++ } END { exit bad || n <= 1000 }' "$ZEL_TMP/frames"

# Frames and Layer 2 bits of a flow received in [T, T + 2 s), T the receive time of its frame FIRST.
window() { # FLOW FIRST -> "FRAMES BITS"
  awk -v f="$1" -v first="$2" '$2 == f && $3 == first { t0 = $7 }
    $2 == f && t0 != "" && $7 < t0 + 2 { n++; bits += 8 * $4 } END { print n + 0, bits + 0 }' "$ZEL_TMP/frames"
}
# A window that starts well after the flow's start, at a cycle boundary of the mix.
read -r mix_frames mix_bits <<<"$(window 1 1200)"
read -r burst_frames _ <<<"$(window 2 400)"
read -r period_frames _ <<<"$(window 3 500)"
echo "2 s windows: mix $mix_frames frames $mix_bits bits, burst $burst_frames frames, period $period_frames frames"
# Under the thread sanitizer the send loop runs many times slower than the rates asked here, so what the
# windows hold says nothing of the pacing there: the frames' contents above are still checked.
if [ -n "${TSAN_OPTIONS:-}" ]; then
  echo "SKIP: the rates over 2 s windows are not judged under the thread sanitizer"
else
  zel_check "mix flow: 80 Mbit in 2 s within 0.1 %" test "$mix_bits" -ge 79920000 -a "$mix_bits" -le 80080000
  zel_check "burst flow: 4000 frames in 2 s within 0.1 %" test "$burst_frames" -ge 3996 -a "$burst_frames" -le 4004
  zel_check "period flow: still about one frame per ms" test "$period_frames" -ge 1900 -a "$period_frames" -le 2100
fi
zel_done
