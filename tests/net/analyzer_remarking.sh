#!/usr/bin/env bash
# zelrxd's class-of-service counts (ZEL_RXTOS=1): the frames of a flow that arrive with another DSCP than the
# one it expects (zel-rx --dscp), those marked ECN CE and the DSCP of the last one, per interval. The frames
# leave side A with the type-of-service byte they would have after re-marking on the way (the injector's
# --tos). A reflected frame counts with the DSCP its reply arrived with; an L2 flow counts nothing. An
# analyzer without the setting, seeing the same frames, writes the lines as before; the collector and zel-rx
# show the counts.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
# Flow 1 expects EF, flow 2 nothing, flow 3 is L2, flow 4 (reflected) expects CS0.
zrx() { "$ZEL_BIN/zel-rx" -C "$RX_CONF" -P "$ZEL_TMP/none.pid" -D "$ZEL_TMP/rx.db" -A "$@"; }
zrx --add -n 1 -l udp --on -t 4 --dscp EF >/dev/null || exit 1
zrx --add -n 2 -l udp --on -t 4 >/dev/null || exit 1
zrx --add -n 3 -l l2 --on -t 4 >/dev/null || exit 1
zrx --add -n 4 -l udp --on -t 4 --dscp cs0 >/dev/null || exit 1
rx_start ZEL_RXTOS=1

rx_start_plain

# Everything of one interval right after a RESULTS line of both analyzers, well inside the 4-second period.
rx_align_plain
rx_mark
udp() { inject --layer udp --dst-ip "$ZEL_IP_B" "$@"; }
# Flow 1, EF expected: sent EF, two re-marked to best effort on the way, one marked CE, the last one AF41.
udp --flow 1 --tos b8 --seq 1-3
udp --flow 1 --tos 00 --seq 4-5
udp --flow 1 --tos bb --seq 6
udp --flow 1 --tos 88 --seq 7
# Flow 2 expects nothing: no frame differs, the CE mark still counts.
udp --flow 2 --tos b8 --seq 1
udp --flow 2 --tos 03 --seq 2
udp --flow 2 --tos 00 --seq 3
# Flow 3, L2: no IP header.
inject --flow 3 --seq 1-3
# Flow 4, CS0 expected: replies that came back EF, then one as expected.
udp --flow 4 --payload reflected --size 96 --tos b8 --seq 1-2
udp --flow 4 --payload reflected --size 96 --tos 00 --seq 3
declare -A L
for f in 1 2 3 4; do L[$f]=$(rx_after "$f" 8) || exit 1; done
tos_items() { awk '{ for (i = 1; i < NF; i++) if ($i ~ /^(P|TOSDIFF|TOSLAST|CE)$/) printf "%s %s ", $i, $(i + 1) }' <<<"$1"; }
zel_check "EF expected: the re-marked frames and the CE mark counted, the last DSCP AF41" \
  zel_eq "$(tos_items "${L[1]}")" "P 7 TOSDIFF 3 TOSLAST 34 CE 1 "
zel_check "nothing expected: nothing differs, the CE mark counted" \
  zel_eq "$(tos_items "${L[2]}")" "P 3 TOSDIFF 0 TOSLAST 0 CE 1 "
zel_check "L2 flow: nothing counted, no last DSCP" zel_eq "$(tos_items "${L[3]}")" "P 3 TOSDIFF 0 TOSLAST NULL CE 0 "
zel_check "reflected: the DSCP the replies arrived with" zel_eq "$(tos_items "${L[4]}")" "P 3 TOSDIFF 2 TOSLAST 0 CE 0 "
zel_check "the items end the line" zel_eq "$(awk '{ print NF, $(NF - 5) }' <<<"${L[1]}")" "58 TOSDIFF"
# The next interval counts afresh: no frames, no last DSCP.
n=$(rx_next_results 1 8) || exit 1
zel_check "the next interval starts from nothing" zel_eq "$(tos_items "$n")" "P 0 TOSDIFF 0 TOSLAST NULL CE 0 "

# The analyzer without the setting: the same interval, the same counts, no item after REO (the delays are
# each analyzer's own receive times).
ts=$(rx_field "${L[1]}" TS)
p1=$(rx_results_at "$ZEL_TMP/plain.out" "$ts") || exit 1
zel_check "without the setting: the line as before" zel_eq "$(awk '{ print NF, $(NF - 1) }' <<<"$p1")" "52 REO"
counts() { awk '{ print $11, $12, $13, $14, $47, $48, $49, $50, $51, $52 }' <<<"$1"; }
zel_check "without the setting: the same counts" zel_eq "$(counts "$p1")" "$(counts "${L[1]}")"

# Through the collector into zel-rx's listing and JSON.
"$ZEL_BIN/zel-collect" --rx "$ZEL_TMP/rx.db" <"$RX_OUT" 2>"$ZEL_TMP/collect.err"
zel_check "the collector takes the stream" zel_eq "$(cat "$ZEL_TMP/collect.err")" ""
zel_check "zel-rx shows the interval's counts" \
  zel_eq "$(zrx -n 1 --show-stats | grep -A2 '^ DSCP mismatch : 3$' | tr '\n' '|')" \
  " DSCP mismatch : 3| Last DSCP     : 34 (AF41)| ECN CE        : 1|"
zel_check "zel-rx JSON of the interval" \
  zel_eq "$(zrx -n 4 --show-stats -j | grep -o '"dscp_mismatch":2,"dscp_last":0,"ecn_ce":0' | head -n 1)" \
  '"dscp_mismatch":2,"dscp_last":0,"ecn_ce":0'
zel_check "an L2 flow's listing has no class lines" zel_eq "$(zrx -n 3 --show-stats | grep -c DSCP)" 0
zel_done
