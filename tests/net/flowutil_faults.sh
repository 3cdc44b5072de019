# Faults of zel-rx and zel-tx that once hung, lost data or reported success falsely, one table row each: a
# FIFO given as the PID file, a -E delete up to INT_MAX, a runsv control FIFO that is not there, settings-file
# paths too long for a path, flow files named with the name "." or with a name longer than an entry holds,
# and database times after January 2038. The settings file is replaced inside a private mount namespace.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/flowutil/mounts.sh"
command -v sqlite3 >/dev/null || zel_skip_or_fail "sqlite3 is missing"

T=$ZEL_TMP
E=$T/etc-zel
mkdir -p "$E"
flowutil_bind_etc_zel "$E"
# rx and tx: the utilities with a PID file and a database of their own (a later -P or -D overrides them).
mkdir -p "$T/bin"
for u in rx tx; do
  printf '#!/bin/sh\nexec "%s/zel-%s" -P "%s/none.pid" -D "%s/none.db" "$@"\n' "$ZEL_BIN" "$u" "$T" "$T" >"$T/bin/$u"
  chmod +x "$T/bin/$u"
done
PATH=$T/bin:$PATH
export TZ=UTC

# fresh NAME TOOL RANGE: a flow directory $D with the flows of RANGE, added by TOOL.
fresh() { D=$T/$1; rm -rf "$D" && mkdir -p "$D" && "$2" -C "$D" -A --add -n "$3" >/dev/null; }
# copy_flow INDEX NAME: a hand-made file for flow INDEX named NAME, from flow 0's file.
copy_flow() {
  sed -e "s/^index = .*/index = $1/" -e "s/^name = .*/name = $2/" "$D"/0000*.conf >"$D/$(printf %04d "$1")-$2.conf"
}
periods_of() { rx -C "$D" -v | sed -n 's/^ Period *: //p' | tr '\n' ' '; }

# A directory path of exactly N characters under $T/long (made), and one longer that begins with it.
path_of_length() {
  local p=$T/long n=$1
  while [ $((${#p} + 201)) -lt "$n" ]; do p=$p/$(printf 'd%.0s' $(seq 200)); done
  p=$p/$(printf 'e%.0s' $(seq $((n - ${#p} - 1))))
  echo "$p"
}
CUT=$(path_of_length 1023)
mkdir -p "$CUT"
LONG=$CUT/flows # 1029 characters; cut to 1023 it is $CUT
TOOLONG=$'Error: Unable to substitute a path name: File name too long'
settings() { printf '%s\n' "$@" >"$E/zel-rx.conf"; }

# The statistics and status databases, one row each, stamped 1 June 2039.
delays="zel_avg_delay, zel_max_delay, zel_min_delay, zel_jitter, ow_near_avg_delay, ow_near_max_delay,
  ow_near_min_delay, ow_near_jitter, ow_far_avg_delay, ow_far_max_delay, ow_far_min_delay, ow_far_jitter,
  tw_avg_delay, tw_max_delay, tw_min_delay, tw_jitter"
sqlite3 "$T/rx.db" "CREATE TABLE results (idx, flow_id, layer, bucket_id, elapsed, received, received_bytes,
  $delays, loss, dup, reordered, time); CREATE TABLE status (idx, flow_id, layer, elapsed, received,
  received_bytes, $delays, loss, dup, reordered, time);
  INSERT INTO results (idx, flow_id, layer, bucket_id, elapsed, received, received_bytes, loss, dup, reordered, time)
  VALUES (0, 0, 2, 0, 60, 10, 640, 0, 0, 0, '2039-06-01 12:00:00');
  INSERT INTO status (idx, flow_id, layer, elapsed, received, received_bytes, loss, dup, reordered, time)
  VALUES (0, 0, 2, 5, 10, 640, 0, 0, 0, '2039-06-01 12:00:05');"
sqlite3 "$T/tx.db" "CREATE TABLE status (idx, flow_id, layer, period, sended_packets, sended_bytes,
  dropped_packets, time); INSERT INTO status VALUES (0, 0, 0, 1000, 10, 640, 0, '2039-06-01 12:00:09');"

X70=$(printf 'x%.0s' $(seq 70))
mkdir -p "$T/sv/supervise"
mkfifo "$T/daemon.pid"

# Rows: what | set-up | command | status | the last line of standard error ("" for none) | check afterwards.
# Every command runs under a 10 s timeout: 124 would be a hang. Its output is in $T/out and $T/err.
while IFS='|' read -r what setup cmd want_rc want_err after; do
  [ -n "$what" ] || continue
  : >"$E/zel-rx.conf"
  eval "$setup"
  eval "timeout 10 $cmd" >"$T/out" 2>"$T/err"
  rc=$?
  zel_check "$what: status $want_rc" zel_eq "$rc" "$want_rc"
  zel_check "$what: standard error" zel_eq "$(tail -n 1 "$T/err")" "$(eval "echo \"$want_err\"")"
  [ -z "$after" ] || zel_check "$what: $after" eval "$after"
done <<'ROWS'
rx: a FIFO as the PID file is refused|fresh fifo rx 0|"$ZEL_BIN/zel-rx" -C "$D" -P "$T/daemon.pid" -n 0 -t 5|22|Error: The PID file $T/daemon.pid is no regular file (a FIFO is taken only as runsv's \"control\")|grep -qx 'Error: Unable to restart the daemon: Invalid argument' "$T/err" && test "$(periods_of)" = "5 s "
tx: a FIFO as the PID file is refused|fresh fifotx tx 0|"$ZEL_BIN/zel-tx" -C "$D" -P "$T/daemon.pid" -n 0 -t 50|22|Error: The PID file $T/daemon.pid is no regular file (a FIFO is taken only as runsv's \"control\")|grep -qx 'Error: Unable to restart the daemon: Invalid argument' "$T/err"
-E delete of 9-2147483647 ends|fresh intmax rx 0-12|rx -C "$D" -A -E --del -n 9-2147483647|0||test "$(ls "$D" | tr '\n' ' ')" = "0000.conf 0001.conf 0002.conf 0003.conf 0004.conf 0005.conf 0006.conf 0007.conf 0008.conf "
... it says each flow it deletes|fresh intmax2 rx 0-12|rx -C "$D" -A -E --del -n 11-2147483647|0||test "$(cat "$T/out")" = $'Deleting flow #11 ...\nDeleting flow #12 ...'
modify of 9-2147483647 stops at the first missing flow|fresh intmax3 rx 0-9|rx -C "$D" -A -n 9-2147483647 -t 3|1|Error: Flow with index 10 not found!|test "$(periods_of)" = "60 s 60 s 60 s 60 s 60 s 60 s 60 s 60 s 60 s 60 s "
a missing runsv control FIFO is not created|fresh noctl rx 0|"$ZEL_BIN/zel-rx" -D "$T/none.db" -C "$D" -P "$T/sv/supervise/control" --add -n 1|2|Error: The control FIFO $T/sv/supervise/control does not exist (runsv makes it when it starts the service); nothing was created. Use -A to change the flows without a reload.|test ! -e "$T/sv/supervise/control" && test -e "$D/0001.conf"
... and -A changes the flows without it|fresh noctl2 rx 0|"$ZEL_BIN/zel-rx" -D "$T/none.db" -C "$D" -P "$T/sv/supervise/control" -A --add -n 1|0||test ! -e "$T/sv/supervise/control" && test -e "$D/0001.conf"
a confdir from the settings file too long for a path|settings "confdir = $LONG"|rx -A --add -n 0|12|$TOOLONG|test -z "$(ls "$CUT")"
... is refused as the same path given with -C|:|rx -C "$LONG" -A --add -n 0|12|$TOOLONG|test -z "$(ls "$CUT")"
a pid-file from the settings file too long for a path|fresh longpid rx 0; settings "pid-file = $LONG"|"$ZEL_BIN/zel-rx" -D "$T/none.db" -C "$D" --add -n 1|12|$TOOLONG|test ! -e "$D/0001.conf"
a db from the settings file too long for a path|fresh longdb rx 0; settings "db = $LONG"|"$ZEL_BIN/zel-rx" -P "$T/none.pid" -C "$D" --show-status|12|$TOOLONG|test ! -s "$T/out"
a path of 1023 characters from the settings file is taken|settings "confdir = $CUT"|rx -A --add -n 0|0||test -e "$CUT/0000.conf" && rm "$CUT/0000.conf"
rx: delete of a flow file named with the name "."|fresh dot rx 0; copy_flow 13 .|rx -C "$D" -A --del -n 13|0||test "$(ls "$D")" = 0000.conf
tx: delete of a flow file named with the name "."|fresh dottx tx 0; copy_flow 13 .|tx -C "$D" -A --del -n 13|0||test "$(ls "$D")" = 0000.conf
rx: delete of a flow file whose name is longer than an entry holds|fresh long rx 0; copy_flow 5 "$X70"|rx -C "$D" -A --del -n 5|0||test "$(ls "$D")" = 0000.conf
tx: delete of a flow file whose name is longer than an entry holds|fresh longtx tx 0; copy_flow 5 "$X70"|tx -C "$D" -A --del -n 5|0||test "$(ls "$D")" = 0000.conf
... of two such files, the one flow deleted fails and erases nothing|fresh long2 rx 0; copy_flow 5 "${X70}a"; copy_flow 6 "${X70}b"; cp "$D/0006-${X70}b.conf" "$D/0005-${X70}b.conf"|rx -C "$D" -A --del -n 5-6|2|Error: The configuration is not valid!|test "$(ls "$D" | wc -l)" = 4
rx --show-stats: a time in 2039|fresh stats rx 0|rx -C "$D" -D "$T/rx.db" --show-stats|0||grep -qx ' Timestamp     : 01.06.2039 12:00:00' "$T/out"
rx --show-status: a time in 2039|fresh status rx 0|rx -C "$D" -D "$T/rx.db" --show-status|0||grep -qx ' Timestamp     : 01.06.2039 12:00:05' "$T/out"
tx --show-status: a time in 2039|fresh txstatus tx 0|tx -C "$D" -D "$T/tx.db" --show-status|0||grep -qx ' Timestamp     : 01.06.2039 12:00:09' "$T/out"
ROWS
zel_done
