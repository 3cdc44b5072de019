#!/usr/bin/env bash
# A flow configuration directory that cannot be used: a file where the directory should be, a directory that
# cannot be read, one that cannot be written, and a flow file that cannot be read. The utilities end with the
# failing call's error number and their message and touch nothing; the daemons say what failed, keep running
# with no flow, and take the flows up at the next reload once the directory is sound again.
. "$ZEL_SRC/tests/robust/robust_lib.sh" "$@"
B=$ZEL_BIN
D=$ZEL_TMP/conf
mkdir -p "$D/rx" "$D/tx" "$ZEL_TMP/pid"
"$B/zel-rx" -C "$D/rx" --add -n 1-2 -l L2 -A >/dev/null
"$B/zel-tx" -C "$D/tx" --add -n 1-2 -l L2 -M 02:00:00:00:00:02 -A >/dev/null
snapshot "$D" >"$ZEL_TMP/conf.snap"

# A file where the directory should be.
: >"$ZEL_TMP/plain"
for u in rx tx; do
  expect "zel-$u shows a file as directory" 20 "Error: Unable to list the configuration files: Not a directory" \
    "$B/zel-$u" -C "$ZEL_TMP/plain"
  expect "zel-$u adds to a file as directory" 20 "Error: Unable to read the configs: Not a directory" \
    "$B/zel-$u" -C "$ZEL_TMP/plain" --add -n 1 -A
done
zel_check "the file stayed empty" test ! -s "$ZEL_TMP/plain"

# A directory that cannot be read (mode 000 for a root without the right to bypass permissions).
for u in rx tx; do
  chmod 000 "$D/$u"
  expect "zel-$u shows an unreadable directory" 13 "Error: Unable to list the configuration files: Permission denied" \
    "${NOCAP[@]}" "$B/zel-$u" -C "$D/$u"
  expect "zel-$u modifies in an unreadable directory" 13 "Error: Unable to read the configs: Permission denied" \
    "${NOCAP[@]}" "$B/zel-$u" -C "$D/$u" -n 1 --off -A
  expect "zel-$u deletes in an unreadable directory" 13 "Error: Unable to read the configs: Permission denied" \
    "${NOCAP[@]}" "$B/zel-$u" -C "$D/$u" --del -n 2 -A
  chmod 755 "$D/$u"
done

# A directory that can be read but not written: the change is refused as a whole.
declare -A ADD=([rx]="-l L2" [tx]="-l L2 -M 02:00:00:00:00:02")
for u in rx tx; do
  chmod 555 "$D/$u"
  # shellcheck disable=SC2086
  expect "zel-$u adds in a read-only directory" 13 "Error: Unable to write the files: Permission denied" \
    "${NOCAP[@]}" "$B/zel-$u" -C "$D/$u" --add -n 3 ${ADD[$u]} -A
  expect "zel-$u modifies in a read-only directory" 13 "Error: Unable to write the files: Permission denied" \
    "${NOCAP[@]}" "$B/zel-$u" -C "$D/$u" -n 1-2 --off -A
  expect "zel-$u deletes in a read-only directory" 13 "Error: Unable to erase the files: Permission denied" \
    "${NOCAP[@]}" "$B/zel-$u" -C "$D/$u" --del -n 2 -A
  chmod 755 "$D/$u"
done

# One flow file that cannot be read.
for u in rx tx; do
  chmod 000 "$D/$u/0001.conf"
  expect "zel-$u shows an unreadable flow file" 13 "Error: Unable to read / parse the entry #1: Permission denied" \
    "${NOCAP[@]}" "$B/zel-$u" -C "$D/$u"
  chmod 644 "$D/$u/0001.conf"
done
same_snapshot "no fault changed a flow file" "$D" "$ZEL_TMP/conf.snap"

# The analyzer: a directory it cannot read at start leaves it running with no flow; once readable, a reload
# takes the flows up. It receives on the loopback interface of a namespace of its own, where no frame comes.
chmod 000 "$D/rx"
zel_new_ns RNS r
zel_bg "$RNS" rxd env ZEL_PIDDIR="$ZEL_TMP/pid" ZEL_RXCONFDIR="$D/rx" \
  "${NOCAP[@]}" "$B/zelrxd" lo -v
RXD=$ZEL_LAST_PID
zel_check "zelrxd says which directory failed" zel_wait_line "$ZEL_TMP/rxd.err" "^Error when processing $D/rx\$" 10
chmod 755 "$D/rx"
zel_wait_line "$ZEL_TMP/pid/zelrxd-lo.pid" '^[0-9]+' 5 >/dev/null
kill -HUP "$(cat "$ZEL_TMP/pid/zelrxd-lo.pid")"
zel_check "zelrxd takes the flows up at the next reload" zel_wait_line "$ZEL_TMP/rxd.err" '^ID 2 T L2 P 60 S on' 10
zel_check "zelrxd is still running" kill -0 "$RXD"

# The generator: the same, with its own message; it goes on sending nothing.
chmod 000 "$D/tx"
zel_new_ns GNS g
zel_bg "$GNS" gend env ZEL_PIDDIR="$ZEL_TMP/pid" ZEL_TXCONFDIR="$D/tx" "${NOCAP[@]}" "$B/zelgend" lo -v
GEND=$ZEL_LAST_PID
zel_check "zelgend says the configuration could not be read" zel_wait_line "$ZEL_TMP/gend.err" '^ERROR: Config read error!$' 10
zel_check "zelgend goes on" zel_wait_line "$ZEL_TMP/gend.err" 'Generation started' 10
chmod 755 "$D/tx"
zel_wait_line "$ZEL_TMP/pid/zelgend-lo.pid" '^[0-9]+' 5 >/dev/null
kill -HUP "$(cat "$ZEL_TMP/pid/zelgend-lo.pid")"
zel_check "zelgend takes the flows up at the next reload" zel_wait_line "$ZEL_TMP/gend.err" '^Flow #2 setup in progress' 10
zel_check "zelgend is still running" kill -0 "$GEND"
same_snapshot "the daemons changed no flow file" "$D" "$ZEL_TMP/conf.snap"
zel_done
