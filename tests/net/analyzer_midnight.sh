#!/usr/bin/env bash
# zelrxd across local midnight, in a zone whose midnight falls five seconds past a 10-second boundary of UTC:
# STATUS blocks are counted from local midnight, not from UTC's, a period that does not divide the day (7 s)
# ends its last interval early and starts again at midnight, and at midnight every flow gets a STATUS and a
# RESULTS line whatever its period.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/analyzer_lib.sh"
rx_setup
rx_flows 1:1:on:l2:7 2:2:on:l2:3600

# Local midnight M: 8 to 17 s from now, with M % 10 == 5; the zone's offset puts it there.
now=$(date +%s)
M=$((now + 8 + (15 - (now + 8) % 10) % 10))
off=$(((86400 - M % 86400) % 86400))
zone=$(printf 'ZZZ-%02d:%02d:%02d' $((off / 3600)) $((off % 3600 / 60)) $((off % 60)))
zel_bg B rxd env TZ="$zone" ZEL_RXCONFDIR="$RX_CONF" ZEL_PIDDIR="$ZEL_TMP/run" ZEL_RXSTPER=10 "$ZEL_BIN/zelrxd" -v gbe0
RX_PID=$ZEL_LAST_PID RX_OUT=$ZEL_TMP/rxd.out RX_ERR=$ZEL_TMP/rxd.err
zel_wait_line "$RX_ERR" '^}$' 5 || { echo "zelrxd did not load its flows" >&2; exit 1; }
zel_bg A feed "$ZEL_BIN/zel-inject" -i gbe0 --dst-mac "$MAC_B" --flow 1 --count 400 --interval-us 100000

# The STATUS block 10 s after midnight closes the run.
zel_wait_count "$RX_OUT" "^NUM 1 ID 1 T L2 TS $((M + 10)) " 1 40 || { echo "no STATUS at midnight + 10" >&2; exit 1; }
kill "$RX_PID"

status_ts=$(awk '$0 == "STATUS {" { getline; print $8 }' "$RX_OUT")
ts_of() { rx_lines "$RX_OUT" "$1" "$2" | awk '{ print $8 }' | tr '\n' ' '; }
zel_check "STATUS blocks counted from local midnight" zel_eq "$(awk -v m="$M" '($1 - m) % 10 != 0' <<<"$status_ts")" ""
zel_check "STATUS blocks at midnight and 10 s later" zel_eq "$(grep -cx "$M\|$((M + 10))" <<<"$status_ts")" 2
zel_check "period 7: shorter last interval, again from midnight" \
  zel_eq "$(ts_of RESULTS 1 | awk -v m="$M" '{ for (i = 1; i <= NF; i++) if ($i > m - 9) printf "%d ", $i - m }')" "-6 0 7 "
zel_check "period 3600: RESULTS at midnight only" zel_eq "$(ts_of RESULTS 2)" "$M "
zel_check "STATUS at midnight holds both flows" \
  zel_eq "$(awk -v m="$M" '$0 == "STATUS {" { s = 1; next } $0 == "}" { s = 0 } s && $8 == m { printf "%s ", $4 }' "$RX_OUT")" "1 2 "
zel_check "midnight RESULTS line counts the frames since the last one" \
  test "$(rx_lines "$RX_OUT" RESULTS 1 | awk -v m="$M" '$8 == m { print $12 }')" -gt 0
zel_done
