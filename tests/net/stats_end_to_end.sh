#!/usr/bin/env bash
# End to end from frames to the listings: zelgend in one namespace sends an L2 flow and a UDP flow across the
# veth pair to zelrxd in the other; each daemon's report stream goes through zel-collect into its database;
# zel-rx --show-stats and --show-status then show the flows' results with their configurations, and
# zel-tx --show-status the generator's counters.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair
mkdir -p "$ZEL_TMP/tx" "$ZEL_TMP/rx" "$ZEL_TMP/run"
RXDB=$ZEL_TMP/zelrxd-gbe0.db
TXDB=$ZEL_TMP/zelgend-gbe0.db
RX="$ZEL_BIN/zel-rx -C $ZEL_TMP/rx -P $ZEL_TMP/zelrxd.pid -D $RXDB -A"
TX="$ZEL_BIN/zel-tx -C $ZEL_TMP/tx -P $ZEL_TMP/zelgend.pid -D $TXDB -A"
export TZ=UTC

# Flows configured with the utilities themselves: receiver 1 (L2) and 3 (UDP, flow ID 7), results every second.
$RX --add -n 1 -N l2probe -l l2 -t 1 >/dev/null || exit 1
$RX --add -n 3 -N udpprobe -F 7 -l udp -t 1 >/dev/null || exit 1
# The analyzer takes frames addressed to its own interface only.
$TX --add -n 1 -N l2probe -l l2 -t 10 -s 64 -M "$(zel_mac B)" >/dev/null || exit 1
$TX --add -n 2 -N udpprobe -F 7 -l udp -t 10 -s 128 -H "$ZEL_IP_B" >/dev/null || exit 1

zel_bg B rxd bash -c "env ZEL_RXCONFDIR='$ZEL_TMP/rx' ZEL_PIDDIR='$ZEL_TMP/run' ZEL_RXSTPER=10 \
  '$ZEL_BIN/zelrxd' gbe0 | tee '$ZEL_TMP/rx.stream' | '$ZEL_BIN/zel-collect' --rx '$RXDB'"
zel_wait_line "$ZEL_TMP/rx.stream" '^}$' 5 || exit 1
zel_bg A gen bash -c "env ZEL_TXCONFDIR='$ZEL_TMP/tx' ZEL_PIDDIR='$ZEL_TMP/run' ZEL_TXSTPER=1 \
  '$ZEL_BIN/zelgend' gbe0 | tee '$ZEL_TMP/tx.stream' | '$ZEL_BIN/zel-collect' --tx '$TXDB'"

# Waits until a query over a database gives at least n.
wait_rows() { # db sql n seconds
  local end=$((SECONDS + $4)) got=0
  while ((SECONDS <= end)); do
    got=$(sqlite3 "$1" "$2" 2>/dev/null) && [ "${got:-0}" -ge "$3" ] && return 0
    sleep 0.1
  done
  echo "timeout waiting for $3 from [$2], last [$got]" >&2
  return 1
}
zel_check "receiver results of both flows with frames" \
  wait_rows "$RXDB" "SELECT count(DISTINCT idx) FROM results WHERE received > 0 AND bucket_id >= 1" 2 15
zel_check "generator status of both flows" wait_rows "$TXDB" "SELECT count(*) FROM status WHERE sended_packets > 0" 2 10
# Status blocks come at whole multiples of 10 s of the day.
zel_check "receiver status of both flows" wait_rows "$RXDB" "SELECT count(*) FROM status" 2 15

# The latest record of the UDP flow, at verbosity 0: its configuration lines and its measurements.
$RX -n 3 --show-stats=-1 >"$ZEL_TMP/udp.out" 2>"$ZEL_TMP/udp.err"
zel_check "zel-rx --show-stats exits 0" zel_eq "$?" 0
cat "$ZEL_TMP/udp.out"
zel_check "no error from the listing" zel_eq "$(cat "$ZEL_TMP/udp.err")" ""
zel_check "one block for flow 3" zel_eq "$(grep -c '^Receiver #' "$ZEL_TMP/udp.out")" 1
zel_check "named header" grep -qx 'Receiver #3 (udpprobe):' "$ZEL_TMP/udp.out"
zel_check "record number" grep -qE '^ Record number : [0-9]+$' "$ZEL_TMP/udp.out"
zel_check "configuration: state, flow ID, period" \
  zel_eq "$(grep -E '^ (State|Flow ID|Period) ' "$ZEL_TMP/udp.out" | tr -s ' ')" \
  "$(printf ' State : ON\n Flow ID : 7\n Period : 1 s')"
zel_check "frames were received" grep -qE '^ Packets       : [1-9][0-9]* \([1-9][0-9]* B\)$' "$ZEL_TMP/udp.out"
zel_check "nothing lost" grep -qx ' Lost          : 0' "$ZEL_TMP/udp.out"
near=$(sed -n '/^ One-way near end measurements: $/,$p' "$ZEL_TMP/udp.out")
zel_check "near-end delays have values" \
  zel_eq "$(grep -cE '^ (Min\. delay|Avg\. delay|Max\. delay|Jitter) +: -?[0-9]+\.[0-9]{3} us$' <<<"$near")" 4
two=$(sed -n '/^ Two-way measurements: $/,/^ One-way far end/p' "$ZEL_TMP/udp.out")
zel_check "no two-way delays without a reflector" zel_eq "$(grep -c ': N/A$' <<<"$two")" 4

# Every record of the flow, numbered from 1 without a gap, in time order.
$RX -n 3 --show-stats >"$ZEL_TMP/all3.out" 2>&1
numbers=$(sed -n 's/^ Record number : //p' "$ZEL_TMP/all3.out")
zel_check "records numbered 1 to N" zel_eq "$numbers" "$(seq 1 "$(wc -l <<<"$numbers")")"
stamps=$(sed -n 's/^ Timestamp     : //p' "$ZEL_TMP/all3.out" | awk '{ split($1, d, "."); print d[3] d[2] d[1] " " $2 }')
zel_check "records in time order" zel_eq "$stamps" "$(sort <<<"$stamps")"

# The L2 flow: one block without a title.
$RX -n 1 --show-stats=1 >"$ZEL_TMP/l2.out" 2>&1
zel_check "L2 record number 1 shown" grep -qx ' Record number : 1' "$ZEL_TMP/l2.out"
zel_check "L2 block has no title" zel_eq "$(grep -c 'measurements: $' "$ZEL_TMP/l2.out")" 0
zel_check "L2 block has the four delay lines" zel_eq "$(grep -cE '^ (Min\. delay|Avg\. delay|Max\. delay|Jitter) ' "$ZEL_TMP/l2.out")" 4

# Verbosity 1: the flow display in place of the State, Flow ID and Period lines.
$RX -v -n 3 --show-status >"$ZEL_TMP/status.out" 2>&1
zel_check "status at verbosity 1 shows the flow display" grep -qx ' Flow name     : udpprobe' "$ZEL_TMP/status.out"
zel_check "status shows no record number" zel_eq "$(grep -c 'Record number' "$ZEL_TMP/status.out")" 0

$TX --show-status >"$ZEL_TMP/tx.out" 2>&1
zel_check "zel-tx --show-status exits 0" zel_eq "$?" 0
cat "$ZEL_TMP/tx.out"
zel_check "generator flows listed" zel_eq "$(grep '^Transmitter' "$ZEL_TMP/tx.out")" \
  "$(printf 'Transmitter #1 (l2probe):\nTransmitter #2 (udpprobe):')"
zel_check "generator period as elapsed" zel_eq "$(grep -c '^ Elapsed       : 10 ms$' "$ZEL_TMP/tx.out")" 2
zel_check "generator frames sent" zel_eq "$(grep -cE '^ Packets       : [1-9][0-9]* \([1-9][0-9]* B\)$' "$ZEL_TMP/tx.out")" 2
zel_check "collectors reported no damaged line" zel_eq "$(cat "$ZEL_TMP/rxd.err" "$ZEL_TMP/gen.err" | grep -c 'zel-collect')" 0
zel_done
