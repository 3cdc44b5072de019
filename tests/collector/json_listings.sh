#!/bin/bash
# The JSON form (--json, -j) of every listing of zel-rx and zel-tx over the databases that zel-collect built
# from the recorded streams: golden outputs, each read back with jq for its values, nulls and the keys and
# types of every object (one schema per listing); 64-bit counts past 2^32; a flow name with quotes and a
# control byte; the same array at any verbosity; failures with nothing on standard output.
set -u
BIN=${ZEL_BIN:?}
FIX=${ZEL_SRC:?}/tests/collector
EXP=$FIX/expected
TMP=$(mktemp -d /tmp/zeljson.XXXXXX)
trap 'rm -rf "$TMP"' EXIT
export TZ=XYZ-2 # JSON times are UTC whatever the zone
. "$ZEL_SRC/tests/lib/check.sh"
jqt() { jq -e "$2" "$1" >/dev/null; } # file, filter that must be true
command -v jq >/dev/null || { echo "FAIL: jq is not installed" >&2; exit 1; }

RX="$BIN/zel-rx -C $FIX/rxconf -P $TMP/zelrxd.pid -D $TMP/rx.db"
TX="$BIN/zel-tx -C $FIX/txconf -P $TMP/zelgend.pid -D $TMP/tx.db"
"$BIN/zel-collect" --rx "$TMP/rx.db" <"$FIX/analyzer_stream.txt" || { echo "FAIL: collector" >&2; exit 1; }
read_start=$(date +%s)
"$BIN/zel-collect" --tx "$TMP/tx.db" <"$FIX/generator_stream.txt" || { echo "FAIL: collector" >&2; exit 1; }
read_end=$(date +%s)
# The generator's rows carry the time of reading, which no golden output can hold.
norm_time='s/"time":"[^"]*"/"time":"(time of reading)"/'

# name | command | filter
while IFS='|' read -r name cmd filter; do
  [ -n "$name" ] || continue
  $cmd >"$TMP/$name.json" 2>"$TMP/$name.err"
  rc=$?
  check "$name exits 0" eq "$rc" 0
  check "$name prints nothing on standard error" eq "$(cat "$TMP/$name.err")" ""
  check "$name is one JSON array" jqt "$TMP/$name.json" 'type == "array"'
  cp "$TMP/$name.json" "$TMP/$name.raw"
  [ -n "$filter" ] && sed -i "$filter" "$TMP/$name.json"
  check "$name output" same_file "$TMP/$name.json" "$EXP/$name.json"
done <<LIST
rx_show|$RX --json|
rx_show_v1_range3|$RX -v -j -n 3|
rx_stats_all|$RX -D $TMP/rx.db --show-stats --json|
rx_stats_last1|$RX -D $TMP/rx.db --show-stats=-1 -j|
rx_stats_index5_record2|$RX -D $TMP/rx.db -n 5 --show-stats=2 --json|
rx_status|$RX -D $TMP/rx.db --show-status -j|
tx_show|$TX -j|
tx_status|$TX -D $TMP/tx.db --show-status --json|$norm_time
tx_status_index4|$TX -D $TMP/tx.db -n 4 --show-status -j|$norm_time
LIST

# Verbosity changes the text form only: the arrays stay the same, with nothing before them.
for v in -v "-v -v"; do
  $RX $v -D "$TMP/rx.db" --show-stats --json >"$TMP/v.json" 2>&1
  check "zel-rx $v --show-stats gives the same array" same_file "$TMP/v.json" "$EXP/rx_stats_all.json"
  $TX $v --json >"$TMP/v.json" 2>&1
  check "zel-tx $v show gives the same array" same_file "$TMP/v.json" "$EXP/tx_show.json"
done

# Values read back, as a script would.
S=$TMP/rx_stats_all.raw
check "records in the text form's order" eq "$(jq -c '[.[] | [.idx, .record]]' "$S")" "[[1,1],[1,2],[1,3],[1,4],[3,1],[3,2],[3,3],[3,4],[5,1],[5,2]]"
check "time in UTC with Z" eq "$(jq -r '.[0].time' "$S")" "2023-11-14T22:14:20Z"
check "L2 record has the zel group only" eq "$(jq -c '.[0] | [.layer, (keys_unsorted | map(select(test("_way|_end|zel"))))]' "$S")" '["L2",["zel"]]'
check "UDP record: two-way, far end, near end" eq "$(jq -c '.[4] | [.layer, (keys_unsorted | map(select(test("_way|_end|zel"))))]' "$S")" '["UDP",["two_way","far_end","near_end"]]'
check "delay values in microseconds" eq "$(jq -c '.[7].two_way' "$S")" '{"min_us":183,"avg_us":229,"max_us":328,"jitter_us":6.5}'
check "jitter 0 is a number, not null" eq "$(jq -c '.[4].two_way.jitter_us' "$S")" "0"
check "a single-sample interval of UDP: jitter null" eq "$(jq -c '.[5].far_end' "$S")" '{"min_us":112,"avg_us":112,"max_us":112,"jitter_us":null}'
check "a single-sample interval: jitter null" eq "$(jq -c '.[8].near_end' "$S")" '{"min_us":55.125,"avg_us":55.125,"max_us":55.125,"jitter_us":null}'
check "no values: all four null" eq "$(jq -c '.[8].two_way | [.[]] | unique' "$S")" "[null]"
check "lost past 2^31 exact (the text shows -1)" eq "$(jq '.[8].lost' "$S")" "4294967295"
check "flow without entry: name, state, period null" eq "$(jq -c '.[8] | [.name, .state, .period_s, .flow_id]' "$S")" "[null,null,null,40000]"
check "unnamed flow: name null" eq "$(jq -c '.[4] | [.name, .state]' "$S")" '[null,"off"]'
check "status rows have no record" jqt "$TMP/rx_status.raw" 'all(.[]; has("record") | not)'
check "tx flow ID negative as the generator reports it" eq "$(jq '.[2].flow_id' "$TMP/tx_status.raw")" "-25536"
check "tx counters" eq "$(jq -c '.[0] | [.elapsed_ms, .packets, .bytes, .dropped]' "$TMP/tx_status.raw")" "[1,60000,3840000,3]"
t=$(jq -r '.[0].time' "$TMP/tx_status.raw")
t_s=$(date -u -d "${t%Z}" +%s)
check "tx time is the reading time" test "$t_s" -ge "$read_start" -a "$t_s" -le "$read_end"

# One schema per listing: every object has exactly these keys in this order, with these types.
delay='(. == null or (type == "object" and keys_unsorted == ["min_us","avg_us","max_us","jitter_us"] and all(.[]; . == null or type == "number")))'
rx_conf='.idx|type=="number"), (.name == null or (.name|type=="string")), (.flow_id|type=="number"), (.state == null or .state == "on" or .state == "off"), (.layer == null or .layer == "L2" or .layer == "UDP"), (.period_s == null or (.period_s|type=="number")'
rx_counts='(.time|test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$")), ([.elapsed_s,.packets,.bytes,.lost,.duplicates,.reordered] | all(type=="number"))'
groups='(if .layer == "L2" then ["zel"] elif .layer == "UDP" then ["two_way","far_end","near_end"] else [] end) as $g | ($g | length) as $n | (keys_unsorted[-$n:] == $g or $n == 0) and all($g[]; . as $k | $o[$k] | '"$delay"')'
rx_base='["idx","name","flow_id","state","layer","period_s"]'
rx_row_tail='["time","elapsed_s","packets","bytes","lost","duplicates","reordered"]'
tx_base='["idx","name","flow_id","state","layer","period_ms","size","mac","host","family","s_vlan","c_vlan","dscp","ecn"]'
vlan='(. == null or (type == "object" and keys_unsorted == ["id","pri"] and all(.[]; type == "number")))'
tx_conf='(.idx|type=="number"), (.name == null or (.name|type=="string")), (.flow_id == null or (.flow_id|type=="number")), (.state == null or .state == "on" or .state == "off"), (.layer == null or .layer == "L2" or .layer == "UDP"), ([.period_ms, .size] | all(. == null or type == "number")), (.mac == null or (.mac|test("^([0-9a-f]{2}:){5}[0-9a-f]{2}$"))), (.host == null or (.host|type=="string")), (.family == null or .family == 4 or .family == 6), (if .layer == "L2" then .family == null else true end), (.s_vlan|'"$vlan"'), (.c_vlan|'"$vlan"'), ([.dscp, .ecn] | all(. == null or type == "number")), (if .layer == "L2" then .dscp == null and .ecn == null else true end)'
# file | keys before the delay groups | per-object checks
while IFS='|' read -r file keys checks; do
  [ -n "$file" ] || continue
  schema="length > 0 and all(.[]; . as \$o | (keys_unsorted[0:($keys|length)] == $keys) and ([$checks] | all))"
  check "$file schema" jqt "$TMP/$file.raw" "$schema"
  # The schema check can fail: keys out of order, or a number given as text, in the first object.
  jq '.[0] |= (to_entries | reverse | from_entries)' "$TMP/$file.raw" >"$TMP/bad1.json"
  jq '.[0].idx |= tostring' "$TMP/$file.raw" >"$TMP/bad2.json"
  check "$file schema refuses keys out of order" test "$(jq "$schema" "$TMP/bad1.json")" = false
  check "$file schema refuses a number as text" test "$(jq "$schema" "$TMP/bad2.json")" = false
done <<LIST
rx_show|$rx_base + []|(keys_unsorted | length) == 6, ($rx_conf)
rx_stats_all|$rx_base + ["record"] + $rx_row_tail|($rx_conf), (.record|type=="number"), $rx_counts, ($groups)
rx_status|$rx_base + $rx_row_tail|($rx_conf), $rx_counts, ($groups)
tx_show|$tx_base|(keys_unsorted | length) == 14, $tx_conf
tx_status|$tx_base + ["time","elapsed_ms","packets","bytes","dropped"]|(keys_unsorted | length) == 19, $tx_conf, ([.elapsed_ms,.packets,.bytes,.dropped] | all(type=="number"))
LIST

# 64-bit counts past 2^32 (the analyzer's lost, duplicate and reordered counts are 32-bit), and a name with quotes and a control byte.
cp -r "$FIX/rxconf" "$TMP/rxconf"
cp -r "$FIX/txconf" "$TMP/txconf"
name=$'say "hi"\x01\\end'
"$BIN/zel-rx" -C "$TMP/rxconf" -P "$TMP/p" -D "$TMP/big.db" -A --add -n 8 -N "$name" -l udp >/dev/null
"$BIN/zel-tx" -C "$TMP/txconf" -P "$TMP/p" -D "$TMP/bigtx.db" -A --add -n 8 -N "$name" -l udp -H 198.18.0.9 -T 100:3 >/dev/null
{
  echo 'RESULTS {'
  echo 'NUM 8 ID 8 T UDP TS 2200000000 ELA 60 P 6000000000 B 9000000000000 ZELAVGD 0.000 ZELMAXD 0.000 ZELMIND 0.000 ZELJ 0.000 OWNEAVGD 1.5 OWNEMAXD 2.000 OWNEMIND 1.000 OWNEJ 0.250 OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL FL 4294967295 DUP 4000000000 REO 3000000000'
  echo '}'
} | "$BIN/zel-collect" --rx "$TMP/big.db"
printf 'STATUS {\nNUM 8 ID 8 T UDP PER 1 P 9007199254740993 B 576460752303423488 D 4294967296\n}\n' |
  "$BIN/zel-collect" --tx "$TMP/bigtx.db"
"$BIN/zel-rx" -C "$TMP/rxconf" -P "$TMP/p" -D "$TMP/big.db" --show-stats --json >"$TMP/big.json"
check "64-bit counts exact" eq "$(jq -c '.[0] | [.packets, .bytes, .lost, .duplicates, .reordered]' "$TMP/big.json")" "[6000000000,9000000000000,4294967295,4000000000,3000000000]"
check "name with quotes, backslash and a control byte read back" eq "$(jq -j '.[0].name' "$TMP/big.json")" "$name"
check "the control byte is escaped" grep -qF '"name":"say \"hi\"\u0001\\end"' "$TMP/big.json"
check "a time after January 2038" eq "$(jq -r '.[0].time' "$TMP/big.json")" "2039-09-18T23:06:40Z"
"$BIN/zel-tx" -C "$TMP/txconf" -P "$TMP/p" -D "$TMP/bigtx.db" --show-status --json >"$TMP/bigtx.json"
# jq keeps integers beyond 2^53 only as doubles, so the widest one is checked in the text itself.
check "tx 64-bit counts exact" grep -qF '"packets":9007199254740993,"bytes":576460752303423488,"dropped":4294967296' "$TMP/bigtx.json"
check "tx name read back" eq "$(jq -j '.[0].name' "$TMP/bigtx.json")" "$name"
check "tx VLAN and host" eq "$(jq -c '.[0] | [.s_vlan, .c_vlan, .host]' "$TMP/bigtx.json")" '[{"id":100,"pri":3},null,"198.18.0.9"]'
"$BIN/zel-rx" -C "$TMP/rxconf" -P "$TMP/p" -D "$TMP/big.db" -j -n 8 >"$TMP/n8.json"
check "configuration listing of the odd name" eq "$(jq -j '.[0].name' "$TMP/n8.json")" "$name"

# Empty listings are empty arrays; failures print their text error and leave standard output empty.
check "empty range: []" eq "$($RX -D "$TMP/rx.db" -n 7-9 --show-stats -j; echo "rc=$?")" "[]"$'\n'"rc=0"
printf 'STATUS {\n}\n' | "$BIN/zel-collect" --tx "$TMP/empty-tx.db"
check "empty status table: []" eq "$($TX -D "$TMP/empty-tx.db" --show-status -j; echo "rc=$?")" "[]"$'\n'"rc=0"
# name | command | status | standard error
while IFS='|' read -r name cmd want_rc want_err; do
  [ -n "$name" ] || continue
  $cmd >"$TMP/f.out" 2>"$TMP/f.err"
  check "$name: status $want_rc" eq "$?" "$want_rc"
  check "$name: nothing on standard output" eq "$(cat "$TMP/f.out")" ""
  check "$name: error text" eq "$(cat "$TMP/f.err")" "$want_err"
done <<LIST
missing flow|$RX -j -n 9|2|Error: Flow #9 not found!
missing table|$RX -j -D $TMP/empty-tx.db --show-stats|1|Database error: no such table: results (1)
a change|$RX -j -n 1 -t 5|128|Error: --json is for the listings only (show, --show-stats, --show-status).
LIST
# A database file that is not there: the failed open, the missing file named, and nothing created.
$TX -j -D "$TMP/rx.db.none" --show-status >"$TMP/f.out" 2>"$TMP/f.err"
check "tx missing database: status 14" eq "$?" 14
check "tx missing database: nothing on standard output" eq "$(cat "$TMP/f.out")" ""
check "tx missing database: error text" eq "$(cat "$TMP/f.err")" "Database error: unable to open database file (14)
Error: The database file $TMP/rx.db.none does not exist"
check "tx missing database: left absent" test ! -e "$TMP/rx.db.none"

checks_done
