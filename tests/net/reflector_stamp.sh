#!/usr/bin/env bash
# twamp-reflector --stamp against zel-ping --stamp, both on veth: the replies as a standard decoder (tshark's
# TWAMP-Test) reads their base packets; the reflector's own sequence numbers counted per session, two
# sessions at once; the summary's STAMP lines; and, through zel-relay between the two, loss in one direction
# at a time told apart by the reflector's counters, and the forward leg's re-marking seen in the class the
# reflector received while the reply comes back with the class asked for.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/ping_lib.sh"
command -v tshark >/dev/null || zel_skip_or_fail "tshark is missing"
command -v dumpcap >/dev/null || zel_skip_or_fail "dumpcap is missing"
command -v jq >/dev/null || zel_skip_or_fail "jq is missing"
zel_setup_pair
ping_prepare
ms='[0-9]+\.[0-9]{3}'

zel_bg B refl "$ZEL_BIN/twamp-reflector" --stamp -i gbe0
zel_wait_line "$ZEL_TMP/refl.err" '^Started STAMP Session-Reflector \(stateful\) on port 20000\.$' 5 || exit 1

zel_bg A dumpcap dumpcap -q -i gbe0 -f "udp port 20000" -w "$ZEL_TMP/cap.pcapng"
dc=$ZEL_LAST_PID
zel_wait_line "$ZEL_TMP/dumpcap.err" "Capturing on" 5 || exit 1
ping_run A plain --stamp -p 20000 --dscp EF -c 10 -i 0.02 "$ZEL_IP_B"
zel_check "ten replies: status 0" zel_eq "$PING_STATUS" 0
zel_check "nothing on standard error" zel_eq "$(cat "$ZEL_TMP/plain.err")" ""
for seq in 0 1 2 3 4 5 6 7 8 9; do
  zel_check "reply line $seq" grep -qxE "96 bytes from 198\.18\.0\.2: seq=$seq rtt=$ms ms tw=-?$ms ms ttl=255" \
    <(sed -n "$((seq + 1))p" "$ZEL_TMP/plain.out")
done
stamp_lines=$(tail -n 4 "$ZEL_TMP/plain.out")
zel_check "summary counts" zel_eq "$(sed -n 12p "$ZEL_TMP/plain.out")" \
  "10 sent, 10 received, 0% lost, 0 duplicates, 0 reordered"
zel_check "reflector clock line" grep -qxE \
  "reflector clock: (synchronised \(NTP\), error [0-9.]+ [num]?s(; this host's clock is not synchronised: one-way figures cannot be trusted)?|not synchronised \(free-running\), error [0-9.]+ [num]?s: one-way figures cannot be trusted)" \
  <<<"$(sed -n 1p <<<"$stamp_lines")"
zel_check "loss per direction from the counters" zel_eq "$(sed -n 2p <<<"$stamp_lines")" \
  "loss forward/back = 0/0 (the reflector's counters)"
zel_check "classes: EF asked, received and returned" zel_eq "$(sed -n 3p <<<"$stamp_lines")" \
  "class sent/at reflector/back = EF,not-ect/EF,not-ect/EF,not-ect"
zel_check "corrected two-way delay" grep -qxE "tw corrected min/avg/max = $ms/$ms/$ms ms" \
  <<<"$(sed -n 4p <<<"$stamp_lines")"
sleep 0.2  # the capture's last packets reach its file before it stops
kill -INT "$dc"
zel_wait_exit "$dc" 5
# The base packets of the replies as tshark's TWAMP-Test decoder reads them.
tshark -r "$ZEL_TMP/cap.pcapng" -d udp.port==20000,twamp.test -Y "udp.srcport == 20000" -T fields \
  -e twamp.test.seq_number -e twamp.test.sender_seq_number -e twamp.test.sender_ttl \
  -e twamp.test.error_estimate.s >"$ZEL_TMP/decoded.txt" 2>"$ZEL_TMP/tshark.err"
zel_check "tshark decodes the ten replies as TWAMP-Test" zel_eq "$(awk '{ print $1 "/" $2 "/" $3 }' "$ZEL_TMP/decoded.txt" | tr '\n' ' ')" \
  "0/0/255 1/1/255 2/2/255 3/3/255 4/4/255 5/5/255 6/6/255 7/7/255 8/8/255 9/9/255 "
zel_check "no malformed packet" eval "! grep -qi malformed '$ZEL_TMP/decoded.txt'"

# Two sessions at once, each numbered from 0 by the reflector (another sender port: another session).
ping_bg A one --stamp -p 20000 -c 8 -i 0.01 --json "$ZEL_IP_B"
one=$ZEL_LAST_PID
ping_bg A two --stamp -p 20000 -c 8 -i 0.01 --json "$ZEL_IP_B"
two=$ZEL_LAST_PID
zel_wait_exit "$one" 20
zel_wait_exit "$two" 20
for s in one two; do
  zel_check "session $s: the reflector's numbers 0 to 7" zel_eq \
    "$(jq -r '[.replies[].reflector_seq] | map(tostring) | join(" ")' "$ZEL_TMP/$s.out")" "0 1 2 3 4 5 6 7"
  zel_check "session $s: loss from the counters in the JSON" zel_eq \
    "$(jq -r '.stamp.loss | "\(.forward)/\(.back)/\(.from)"' "$ZEL_TMP/$s.out")" "0/0/counters"
  zel_check "session $s: corrected figures" zel_eq "$(jq -r '.stamp.corrected' "$ZEL_TMP/$s.out")" 7
done

# A — relay — B: losses and re-marking in one direction only.
zel_setup_chain ns_a ns_m ns_b
zel_bg "$ns_b" refl2 "$ZEL_BIN/twamp-reflector" --stamp -i gbe0 -p 862
zel_wait_line "$ZEL_TMP/refl2.err" '^Started STAMP' 5 || exit 1

# relayed NAME RELAY-ARGS...: one session of 13 probes through a relay with those faults.
relayed() {
  local name=$1 pid
  shift
  zel_bg "$ns_m" "relay-$name" "$ZEL_BIN/zel-relay" -a gbe0 -b gbe1 "$@"
  pid=$ZEL_LAST_PID
  zel_wait_line "$ZEL_TMP/relay-$name.err" '^ready' 5 || return 1
  ping_run "$ns_a" "$name" --stamp --dscp EF -c 13 -i 0.02 -W 0.5 "$ZEL_IP_B"
  kill -TERM "$pid"
  zel_wait_exit "$pid" 5
}
# Every third probe lost on the way there: 4 of 13, the reflector counts 9 and all 9 replies come.
relayed fwd -d ab -n 3
zel_check "forward losses: counts" zel_eq "$(grep ' sent, ' "$ZEL_TMP/fwd.out")" \
  "13 sent, 9 received, 30.8% lost, 0 duplicates, 0 reordered"
zel_check "forward losses: told apart" zel_eq "$(grep '^loss forward/back' "$ZEL_TMP/fwd.out")" \
  "loss forward/back = 4/0 (the reflector's counters)"
# Every third reply lost on the way back: the reflector got all 13, 4 replies never came.
relayed back -d ba -n 3
zel_check "backward losses: counts" zel_eq "$(grep ' sent, ' "$ZEL_TMP/back.out")" \
  "13 sent, 9 received, 30.8% lost, 0 duplicates, 0 reordered"
zel_check "backward losses: told apart" zel_eq "$(grep '^loss forward/back' "$ZEL_TMP/back.out")" \
  "loss forward/back = 0/4 (the reflector's counters)"
# The forward leg re-marks EF to AF11: the reflector says so, and its reply comes back as EF.
relayed remark -d ab -c AF11
zel_check "re-marked forward: all answered" zel_eq "$(grep ' sent, ' "$ZEL_TMP/remark.out")" \
  "13 sent, 13 received, 0% lost, 0 duplicates, 0 reordered"
zel_check "re-marked forward: seen at the reflector" zel_eq "$(grep '^class' "$ZEL_TMP/remark.out")" \
  "class sent/at reflector/back = EF,not-ect/AF11,not-ect/EF,not-ect"
# And on the way back: the reflector received EF, the reply arrives as AF11.
relayed remark-back -d ba -c AF11
zel_check "re-marked backward" zel_eq "$(grep '^class' "$ZEL_TMP/remark-back.out")" \
  "class sent/at reflector/back = EF,not-ect/EF,not-ect/AF11,not-ect"
zel_done
