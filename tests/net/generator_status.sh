#!/usr/bin/env bash
# The STATUS block every ZEL_TXSTPER seconds of the schedule: the enabled flows in index order with layer,
# period and cumulative counters (block k comes at tick 1000k, after that tick's frames), OFF flows left out.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
gen_flow 0 period=1 dmac="$mac_b"
gen_flow 3 id=300 layer=udp size=128 period=1000 dmac="$mac_b" host=198.18.0.2
gen_flow 4 period=1 state=off dmac="$mac_b"
gen_flow 6 period=10 dmac="$mac_b"

gen_start gen ZEL_TXSTPER=1
zel_wait_count "$ZEL_TMP/gen.out" '^}$' 3 15
kill "$GEN_PID"

# Exactly blocks of "STATUS {", three flow lines and "}".
zel_check "block shape" zel_eq "$(head -15 "$ZEL_TMP/gen.out" | sed -E 's/^NUM ([0-9]+) .*/NUM \1/' | tr '\n' '|')" \
  "$(printf 'STATUS {|NUM 0|NUM 3|NUM 6|}|%.0s' 1 2 3)"
for k in 1 2 3; do
  block=$(awk -v k="$k" '/^STATUS \{$/ { b++ } b == k' "$ZEL_TMP/gen.out")
  # Packets plus drops is the number of ticks at which the flow was due.
  zel_check "block $k: period-1 flow due 1000k times" \
    awk -v k="$k" '$1 == "NUM" && $2 == 0 { ok = ($4 == 0 && $6 == "L2" && $8 == 1 && $10 + $14 == 1000 * k && $12 == 64 * $10) }
                   END { exit ok ? 0 : 1 }' <<<"$block"
  zel_check "block $k: period-1000 UDP flow" \
    awk -v k="$k" '$1 == "NUM" && $2 == 3 { ok = ($4 == 300 && $6 == "UDP" && $8 == 1000 && $10 + $14 == k && $12 == 128 * $10) }
                   END { exit ok ? 0 : 1 }' <<<"$block"
  zel_check "block $k: period-10 flow" \
    awk -v k="$k" '$1 == "NUM" && $2 == 6 { ok = ($8 == 10 && $10 + $14 == 100 * k) } END { exit ok ? 0 : 1 }' <<<"$block"
done
zel_check "line format" grep -qxE 'NUM 3 ID 300 T UDP PER 1000 P [0-9]+ B [0-9]+ D [0-9]+' "$ZEL_TMP/gen.out"
zel_check "OFF flow never listed" bash -c "! grep -q '^NUM 4 ' '$ZEL_TMP/gen.out'"
zel_done
