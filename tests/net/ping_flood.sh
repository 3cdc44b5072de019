#!/usr/bin/env bash
# zel-ping against a reflector that floods it with copies of its first reply (twamp-flood-reflector): the
# later probes still leave on their schedule and the run still ends at its -W wait, both long before the
# flood does. The flood lasts many times what the run should take, so only a sender that waits for the
# socket to run dry can miss it.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/ping_lib.sh"
zel_setup_pair
ping_prepare

flood_s=20
zel_bg B flood "$ZEL_BIN/twamp-flood-reflector" -p 20000 -s "$flood_s"
zel_wait_line "$ZEL_TMP/flood.err" '^ready$' 5 || exit 1

# Three probes 0.2 s apart, a 1 s wait for the two the reflector leaves unanswered: about 1.4 s in all.
ping_run A run -c 3 -i 0.2 -W 1 -q "$ZEL_IP_B"
log=$(cat "$ZEL_TMP/flood.out")
zel_check "flood: the reflector flooded the first reply" grep -qx 'seq=0 flooding' <<<"$log"
zel_check "flood: zel-ping ended before the flood did" zel_eq "$(grep -c '^flood over$' <<<"$log")" 0
zel_check "flood: probes 1 and 2 reached the reflector during the flood" zel_eq \
  "$(sed '/^flood over$/q' <<<"$log" | grep -E '^seq=[0-9]+ received$' | tr '\n' ' ')" "seq=1 received seq=2 received "
zel_check "flood: status 0 (a reply came)" zel_eq "$PING_STATUS" 0
zel_check "flood: three sent, one received" grep -qE '^3 sent, 1 received, 66\.7% lost, [0-9]+ duplicates, 0 reordered$' \
  "$ZEL_TMP/run.out"
zel_check "flood: the copies were counted as duplicates" grep -qE '^3 sent, 1 received, 66\.7% lost, [1-9][0-9]* duplicates' \
  "$ZEL_TMP/run.out"
zel_done
