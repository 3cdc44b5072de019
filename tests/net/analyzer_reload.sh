#!/usr/bin/env bash
# zelrxd reload on SIGHUP: a renamed flow keeps its statistics and start time, a changed period starts afresh,
# a flow switched off or removed disappears from the reports, switched on again it gets a new start time; a
# directory that cannot be read stops every flow until a later reload restores them with their statistics.
# Records in error and flow IDs beyond the table are reported. The -v RECONF trace shows what was reset.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
# Periods of 10 s, the STATUS period: ticks of every flow, and of STATUS, fall on the same seconds, so that
# each step below starts right after a tick with a whole period before the next one (the steps take far
# less, also on a loaded machine).
rx_flows 1:1:on:l2:10:east 2:2:on:l2:10 3:3:on:l2:10 4:4:on:udp:10
rx_start ZEL_RXFLOWS=100
zel_check "first load traces every flow as new" zel_eq "$(rx_reconf 1)" "ID 1 T L2 P 10 S on NEW
ID 2 T L2 P 10 S on NEW
ID 3 T L2 P 10 S on NEW
ID 4 T UDP P 10 S on NEW"

# Right after a RESULTS line, so that the frames before and after the reload share one interval.
rx_next_results 1 14 >/dev/null
rx_mark
start1=$(rx_starts 1)
start3=$(rx_starts 3)
for id in 1 2 3; do inject --flow "$id" --seq 1-5; done
rx_flows --clear 1:1:on:l2:10:west 2:2:on:l2:2 3:3:off:l2:10 7:150:on:l2:10:far
printf 'this is no flow file\n' >"$RX_CONF/0009.conf"
rx_reload
trace=$(rx_reconf 2)
zel_check "rename keeps the flow" grep -qx "ID 1 T L2 P 10 S on" <<<"$trace"
zel_check "period change resets" grep -qx "ID 2 T L2 P 2 S on NEW" <<<"$trace"
zel_check "switched off: reset at the end of the reload" grep -qx "ID 3 T L2 P 10 S off" <<<"$trace"
zel_check "flow ID beyond the table" grep -qx "Error in 0007-far: Big flow id 150" <<<"$trace"
zel_check "record in error" grep -q "^Error in 0009.conf: ." <<<"$trace"
zel_check "removed flow is not traced" zel_eq "$(grep -c '^ID 4 ' <<<"$trace")" 0
for id in 1 2 3; do inject --flow "$id" --seq 6-10; done
l1=$(rx_after 1 14)
zel_check "renamed flow: frames of both sides of the reload in one interval" \
  zel_eq "$(rx_field "$l1" P) $(rx_field "$l1" FL)" "10 0"
zel_check "renamed flow: ELA from the first start" zel_eq "$(rx_starts 1)" "$start1"
zel_check "changed period: only the frames after the reload" zel_eq "$(rx_sum RESULTS 2 P)" 5
zel_check "changed period: ELA from the reload" test "$(rx_starts 2 "${RX_MARK[2]}")" -gt "${start1% }"
zel_check "switched off and removed flows are no longer reported" \
  zel_eq "$(rx_count RESULTS 3) $(rx_count RESULTS 4)" "${RX_MARK[3]} ${RX_MARK[4]}"

# The directory disappears: every flow stops, with its statistics kept, until it is back.
rx_next_results 1 14 >/dev/null
inject --flow 1 --seq 11-12
mv "$RX_CONF" "$RX_CONF.away"
rx_reload
zel_check "unreadable directory reported" grep -qx "Error when processing $RX_CONF" <<<"$(rx_reconf 3)"
inject --flow 1 --seq 13-15
n=$(grep -c '^STATUS {$' "$RX_OUT")
zel_wait_count "$RX_OUT" '^STATUS \{$' $((n + 1)) 12
zel_check "no flow reported meanwhile" zel_eq "$(tail -n 1 "$RX_OUT")$(tail -n 2 "$RX_OUT" | head -n 1)" "}STATUS {"
rx_mark
mv "$RX_CONF.away" "$RX_CONF"
rx_flows 3:3:on:l2:10
before=$(date +%s)
rx_reload
trace=$(rx_reconf 4)
zel_check "restored flow keeps its statistics" grep -qx "ID 1 T L2 P 10 S on" <<<"$trace"
zel_check "switched on again: new" grep -qx "ID 3 T L2 P 10 S on NEW" <<<"$trace"
inject --flow 1 --seq 16-17
l1=$(rx_after 1 14)
zel_check "frames before the failure and after the restore, none in between" \
  zel_eq "$(rx_field "$l1" P) $(rx_field "$l1" FL)" "4 3"
zel_check "restored flow: ELA from the first start" zel_eq "$(rx_starts 1)" "$start1"
l3=$(rx_after 3 14)
zel_check "switched on again: ELA from this reload" test "$(rx_starts 3 "${RX_MARK[3]}")" -ge "$before"
zel_check "switched on again: a later start than before" test "$(rx_starts 3 "${RX_MARK[3]}")" -gt "${start3% }"
zel_check "switched on again: nothing carried over" zel_eq "$(rx_field "$l3" P)" 0
zel_done
