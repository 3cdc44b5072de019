#!/bin/bash
# The statistics and status listings of zel-rx and zel-tx as programs, over databases that zel-collect built
# from the recorded streams, with the flow configurations of tests/collector/rxconf and txconf: every record,
# the last three per flow, record number 2, a range, a single index; status at verbosity 0 and 1; a missing
# table; a missing substituted directory; a database locked by another connection.
set -u
BIN=${ZEL_BIN:?}
FIX=${ZEL_SRC:?}/tests/collector
EXP=$FIX/expected
TMP=$(mktemp -d /tmp/zelstatsdisp.XXXXXX)
LOCKPID=""
RXPID=""
cleanup() {
  exec 5>&- 2>/dev/null
  [ -n "$RXPID" ] && kill -KILL "$RXPID" 2>/dev/null
  [ -n "$LOCKPID" ] && kill -KILL "$LOCKPID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT
export TZ=UTC
. "$ZEL_SRC/tests/lib/check.sh"

RX="$BIN/zel-rx -C $FIX/rxconf -P $TMP/zelrxd.pid"
TX="$BIN/zel-tx -C $FIX/txconf -P $TMP/zelgend.pid"
"$BIN/zel-collect" --rx "$TMP/rx.db" <"$FIX/analyzer_stream.txt" || { echo "FAIL: collector" >&2; exit 1; }
"$BIN/zel-collect" --rx "$TMP/pctl.db" <"$FIX/analyzer_stream_pctl.txt" || { echo "FAIL: collector" >&2; exit 1; }
"$BIN/zel-collect" --rx "$TMP/tos.db" <"$FIX/analyzer_stream_tos.txt" || { echo "FAIL: collector" >&2; exit 1; }
read_start=$(date +%s)
"$BIN/zel-collect" --tx "$TMP/tx.db" <"$FIX/generator_stream.txt" || { echo "FAIL: collector" >&2; exit 1; }
read_end=$(date +%s)
# The generator's rows carry the time of reading, which no expected text can hold.
norm_time='s/^ Timestamp     : .*/ Timestamp     : (time of reading)/'

# name | command | filter
while IFS='|' read -r name cmd filter; do
  [ -n "$name" ] || continue
  $cmd >"$TMP/$name.out" 2>"$TMP/$name.err"
  rc=$?
  [ -n "$filter" ] && sed -i "$filter" "$TMP/$name.out"
  check "$name exits 0" eq "$rc" 0
  check "$name prints nothing on standard error" eq "$(cat "$TMP/$name.err")" ""
  check "$name output" same_file "$TMP/$name.out" "$EXP/$name.out"
done <<LIST
rx_stats_all|$RX -D $TMP/rx.db --show-stats|
rx_stats_last3|$RX -D $TMP/rx.db --show-stats=-3|
rx_stats_record2|$RX -D $TMP/rx.db --show-stats=2|
rx_stats_range3-5|$RX -D $TMP/rx.db -n 3-5 --show-stats|
rx_stats_index5_record2|$RX -D $TMP/rx.db -n 5 --show-stats=2|
rx_stats_index1_last1_tz+2|env TZ=XYZ-2 $RX -D $TMP/rx.db -n 1 --show-stats=-1|
rx_status_v0|$RX -D $TMP/rx.db --show-status|
rx_status_v1|$RX -v -D $TMP/rx.db --show-status|
rx_stats_pctl_v0|$RX -D $TMP/pctl.db --show-stats|
rx_stats_pctl_v1|$RX -v -D $TMP/pctl.db --show-stats|
rx_status_pctl_v1|$RX -v -D $TMP/pctl.db --show-status|
rx_stats_pctl_json|$RX -D $TMP/pctl.db --show-stats --json|
rx_status_pctl_json|$RX -D $TMP/pctl.db --show-status -j|
rx_stats_tos_v0|$RX -D $TMP/tos.db --show-stats|
rx_status_tos_v1|$RX -v -D $TMP/tos.db --show-status|
rx_stats_tos_json|$RX -D $TMP/tos.db --show-stats --json|
tx_status_v0|$TX -D $TMP/tx.db --show-status|$norm_time
tx_status_v1_range2-4|$TX -v -D $TMP/tx.db -n 2-4 --show-status|$norm_time
tx_status_v1_index1|$TX -v -D $TMP/tx.db -n 1 --show-status|$norm_time
tx_status_index4|$TX -D $TMP/tx.db -n 4 --show-status|$norm_time
LIST

# A flow name with control characters heads each block with them written as \xHH, at verbosity 0 and in
# the flow display of verbosity 1.
name=$'t\e]0;x\a\nReceiver #9:'
shown='t\x1B]0;x\x07\x0AReceiver #9:'
mkdir "$TMP/names-rx" "$TMP/names-tx"
"$BIN/zel-rx" -C "$TMP/names-rx" -P "$TMP/p" -D "$TMP/rx.db" -A --add -n 1 -N "$name" -i gbe0 >/dev/null
"$BIN/zel-tx" -C "$TMP/names-tx" -P "$TMP/p" -D "$TMP/tx.db" -A --add -n 1 -N "$name" -i gbe0 >/dev/null
# what | command | the block's header
while IFS='|' read -r what cmd head; do
  [ -n "$what" ] || continue
  $cmd >"$TMP/names.out" 2>&1
  check "$what: header" eq "$(sed -n 1p "$TMP/names.out")" "$head"
  check "$what: one block" eq "$(grep -c '^Receiver\|^Transmitter' "$TMP/names.out")" 1
  $cmd -v >"$TMP/names.out" 2>&1
  check "$what -v: name line" eq "$(grep "^ Flow name" "$TMP/names.out")" " Flow name     : $shown"
done <<LIST
rx statistics|$BIN/zel-rx -C $TMP/names-rx -P $TMP/p -D $TMP/rx.db -n 1 --show-stats=1|Receiver #1 ($shown):
rx status|$BIN/zel-rx -C $TMP/names-rx -P $TMP/p -D $TMP/rx.db -n 1 --show-status|Receiver #1 ($shown):
tx status|$BIN/zel-tx -C $TMP/names-tx -P $TMP/p -D $TMP/tx.db -n 1 --show-status|Transmitter #1 ($shown):
LIST

# Percentiles in JSON: p50_us, p95_us, p99_us in a group with stored percentiles, no such keys elsewhere.
check "JSON percentiles only where stored" eq "$(jq -c '[.[] | [.idx, ((.zel // .near_end) | has("p99_us"))]]' \
  "$TMP/rx_stats_pctl_json.out")" "[[1,false],[3,true]]"

# A database written before the percentile columns existed lists as before, at any verbosity and in JSON.
cp "$TMP/rx.db" "$TMP/old.db"
for t in results status; do
  for c in zel ow_near ow_far tw; do
    for p in p50 p95 p99; do sqlite3 "$TMP/old.db" "ALTER TABLE $t DROP COLUMN ${c}_${p}_delay"; done
  done
  for c in dscp_mismatch dscp_last ecn_ce; do sqlite3 "$TMP/old.db" "ALTER TABLE $t DROP COLUMN $c"; done
done
check "old database: the percentile columns are gone" \
  eq "$(sqlite3 "$TMP/old.db" "SELECT count(*) FROM pragma_table_info('results') WHERE name LIKE '%p99%'")" 0
$RX -v -D "$TMP/old.db" --show-status >"$TMP/old_v1.out" 2>&1
check "old database: the status at verbosity 1 as before" same_file "$TMP/old_v1.out" "$EXP/rx_status_v1.out"
$RX -D "$TMP/old.db" --show-stats >"$TMP/old_stats.out" 2>&1
check "old database: the records as before" same_file "$TMP/old_stats.out" "$EXP/rx_stats_all.out"

# The generator's time shown is the time the collector read the block.
shown=$($TX -D "$TMP/tx.db" -n 1 --show-status | sed -n 's/^ Timestamp     : \(..\)\.\(..\)\.\(....\) \(.*\)/\3-\2-\1 \4/p')
shown_s=$(date -u -d "$shown" +%s)
check "generator time is the reading time" test "$shown_s" -ge "$read_start" -a "$shown_s" -le "$read_end"

# An empty range and a count select nothing and all rows.
check "range without rows prints nothing" eq "$($RX -D "$TMP/rx.db" -n 7-9 --show-stats; echo "rc=$?")" "rc=0"
$RX -D "$TMP/rx.db" -n +2 --show-status >"$TMP/count.out" 2>&1
check "a count lists all flows" same_file "$TMP/count.out" "$EXP/rx_status_v0.out"
$RX -D "$TMP/rx.db" --show-stats= >"$TMP/emptysel.out" 2>&1
check "an empty record selector lists every record" same_file "$TMP/emptysel.out" "$EXP/rx_stats_all.out"
# The record selector may also follow as the next word.
$RX -D "$TMP/rx.db" --show-stats -3 >"$TMP/nextword.out" 2>&1
check "record selector -3 as the next word" same_file "$TMP/nextword.out" "$EXP/rx_stats_last3.out"
$RX -D "$TMP/rx.db" -n 5 --show-stats 2 >"$TMP/nextword.out" 2>&1
check "record selector 2 as the next word" same_file "$TMP/nextword.out" "$EXP/rx_stats_index5_record2.out"

# An empty status table: nothing printed, success.
printf 'STATUS {\n}\n' | "$BIN/zel-collect" --tx "$TMP/empty-tx.db"
check "empty generator status table lists nothing" eq "$($TX -D "$TMP/empty-tx.db" --show-status 2>&1; echo "rc=$?")" "rc=0"

# A database file without the tables (an empty file): only the error line.
for u in rx tx; do
  if [ $u = rx ]; then cmd="$RX --show-stats"; table=results; else cmd="$TX --show-status"; table=status; fi
  : >"$TMP/new-$u.db"
  $cmd -D "$TMP/new-$u.db" >"$TMP/new.out" 2>"$TMP/new.err"
  check "$u: missing table exits 1" eq "$?" 1
  check "$u: missing table prints no rows" eq "$(cat "$TMP/new.out")" ""
  check "$u: missing table gives only the error line" eq "$(cat "$TMP/new.err")" "Database error: no such table: $table (1)"
done

# A database file that does not exist in an existing directory: the open fails as for any database that
# cannot be opened, a line says which file is missing, and nothing is left behind.
# name | command
while IFS='|' read -r name cmd; do
  [ -n "$name" ] || continue
  rm -f "$TMP"/absent.db*
  $cmd -D "$TMP/absent.db" >"$TMP/absent.out" 2>"$TMP/absent.err"
  check "$name: missing database exits 14" eq "$?" 14
  check "$name: missing database prints no rows" eq "$(cat "$TMP/absent.out")" ""
  check "$name: missing database says so" eq "$(cat "$TMP/absent.err")" \
    "Database error: unable to open database file (14)
Error: The database file $TMP/absent.db does not exist"
  check "$name: missing database is left absent" eq "$(ls "$TMP" | grep -c '^absent\.db')" 0
done <<LIST
rx stats|$RX --show-stats=-2
rx status|$RX --show-status
tx status|$TX --show-status
LIST
$RX -i gbe7 -D "$TMP/absent-%i.db" --show-status >/dev/null 2>"$TMP/absent-subst.err"
check "missing substituted database: the error, the missing file, the warning" eq \
  "$(sed -n '1,3p' "$TMP/absent-subst.err")" "Database error: unable to open database file (14)
Error: The database file $TMP/absent-gbe7.db does not exist
Warning: Path $TMP/absent-gbe7.db is inaccessible. Check the interface name."
check "missing substituted database is left absent" test ! -e "$TMP/absent-gbe7.db"

# A missing directory: the warning only when the path came out of substitution.
ifaces="gbe0 gbe1"
[ -e /etc/zel/zel-rx.conf ] && ifaces='.*'
$RX -i gbe7 -D "$TMP/nodir-%i/rx.db" --show-stats >"$TMP/nodir.out" 2>"$TMP/nodir.err"
check "missing substituted directory exits 14" eq "$?" 14
check "missing substituted directory: error line" eq "$(sed -n 1p "$TMP/nodir.err")" "Database error: unable to open database file (14)"
check "missing substituted directory: warning" eq "$(sed -n 2p "$TMP/nodir.err")" "Warning: Path $TMP/nodir-gbe7/rx.db is inaccessible. Check the interface name."
check "missing substituted directory: interface names" grep -qx "         The configured interface names are: $ifaces\." <(sed -n 3p "$TMP/nodir.err")
check "missing substituted directory: nothing more" eq "$(wc -l <"$TMP/nodir.err")" 3
$TX -i gbe7 -D "$TMP/nodir-%i/tx.db" --show-status >/dev/null 2>"$TMP/nodir-tx.err"
check "zel-tx: missing substituted directory warns too" grep -q "^Warning: Path $TMP/nodir-gbe7/tx.db is inaccessible" "$TMP/nodir-tx.err"
$RX -D "$TMP/nodir/rx.db" --show-status >/dev/null 2>"$TMP/plain.err"
check "missing plain directory: only the error line" eq "$(cat "$TMP/plain.err")" "Database error: unable to open database file (14)"

# A database locked by another connection: the listing waits with its message, then shows everything, at
# verbosity 1 with the percentiles it looks up beside the rows.
mkfifo "$TMP/lockctl"
# name | database | options | expected
while IFS='|' read -r name db opts want; do
  [ -n "$name" ] || continue
  rm -f "$TMP"/lock.db*
  cp "$TMP/$db" "$TMP/lock.db"
  sqlite3 "$TMP/lock.db" <"$TMP/lockctl" >"$TMP/lock.out" 2>&1 &
  LOCKPID=$!
  exec 5>"$TMP/lockctl"
  printf 'PRAGMA busy_timeout=10000;\nPRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM results;\n' >&5
  locked=no
  for _ in $(seq 400); do
    sqlite3 "$TMP/lock.db" 'SELECT count(*) FROM results' >/dev/null 2>&1 5>&- </dev/null || { locked=yes; break; }
    sleep 0.05
  done
  check "$name: the other connection holds the lock" eq "$locked" yes
  $RX -D "$TMP/lock.db" $opts >"$TMP/lock-rx.out" 2>"$TMP/lock-rx.err" 5>&- </dev/null &
  RXPID=$!
  check "$name: the listing says it waits" wait_for "$TMP/lock-rx.err" '^Open --- database is busy. Waiting...$'
  check "$name: the listing is still waiting" kill -0 "$RXPID"
  exec 5>&-
  wait "$LOCKPID"
  LOCKPID=""
  wait "$RXPID"
  check "$name: the listing ends with 0 after the lock" eq "$?" 0
  RXPID=""
  check "$name: one waiting message" eq "$(cat "$TMP/lock-rx.err")" "Open --- database is busy. Waiting..."
  check "$name: all records after the wait" same_file "$TMP/lock-rx.out" "$EXP/$want"
done <<LIST
statistics|rx.db|--show-stats|rx_stats_all.out
statistics at verbosity 1|pctl.db|-v --show-stats|rx_stats_pctl_v1.out
LIST

checks_done
