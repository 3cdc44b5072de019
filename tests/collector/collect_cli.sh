#!/bin/bash
# zel-collect as a program: its command line and exit statuses, the recorded streams through a pipe, damaged
# lines reported with their numbers, a last line without its line end (not stored), an overlong line, and a
# stop by SIGTERM that keeps what was stored.
set -u
BIN=${ZEL_BIN:?}/zel-collect
FIX=${ZEL_SRC:?}/tests/collector
TMP=$(mktemp -d /tmp/zelcollectcli.XXXXXX)
BGPID=""
LOCKPID=""
cleanup() {
  exec 5>&- 6>&- 2>/dev/null
  [ -n "$BGPID" ] && kill -KILL "$BGPID" 2>/dev/null
  [ -n "$LOCKPID" ] && kill -KILL "$LOCKPID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT
. "$ZEL_SRC/tests/lib/check.sh"
q() { sqlite3 "$1" "$2"; }

# Command line.
"$BIN" -h >"$TMP/help" 2>&1
check "help exits 0" eq "$?" 0
check "help has the manual sections" grep -q '^SYNOPSIS' "$TMP/help"
check "help names both streams" grep -q -- '--tx DATABASE' "$TMP/help"
for args in "" "--rx" "--rx a.db --tx b.db" "--rx a.db extra" "--bogus" "--rx ''"; do
  eval "\"\$BIN\" $args" </dev/null >/dev/null 2>"$TMP/err"
  check "usage error for [$args] exits 2" eq "$?" 2
done
"$BIN" --rx "$TMP/missing/dir/rx.db" </dev/null 2>"$TMP/err"
check "unopenable database exits 1" eq "$?" 1
check "unopenable database is named" grep -q "cannot open database $TMP/missing/dir/rx.db" "$TMP/err"

# The damaged analyzer stream through a pipe.
cat "$FIX/analyzer_malformed.txt" | "$BIN" --rx "$TMP/rx.db" 2>"$TMP/err"
check "damaged stream still ends with 0" eq "$?" 0
check "six skipped lines reported" eq "$(grep -c 'skipped' "$TMP/err")" 6
check "line 8 reported by number" grep -q '^zel-collect: line 8 skipped (malformed number): NUM 5 ID 5' "$TMP/err"
check "good lines around the damage stored" eq "$(q "$TMP/rx.db" 'SELECT group_concat(b) FROM (SELECT idx || ":" || bucket_id AS b FROM results ORDER BY rowid)')" "1:0,4:0,1:1"

# Generator stream: the time is the time of reading.
before=$(date +%s)
"$BIN" --tx "$TMP/tx.db" <"$FIX/generator_stream.txt" 2>"$TMP/err"
check "generator stream ends with 0" eq "$?" 0
after=$(date +%s)
check "generator rows stored" eq "$(q "$TMP/tx.db" 'SELECT group_concat(r) FROM (SELECT idx || ":" || flow_id || ":" || period AS r FROM status ORDER BY idx)')" "1:1:1,2:7:10,4:-25536:100"
t=$(q "$TMP/tx.db" "SELECT min(strftime('%s', time)) || ' ' || max(strftime('%s', time)) FROM status")
check "generator time is the reading time" test "${t% *}" -ge "$before" -a "${t#* }" -le "$after"

# A line longer than the reader takes between good ones, and a last line without its line end (a daemon
# that ended while writing): cut short, its counters would read as others, so it is reported, not stored.
long=$(head -c 5000 /dev/zero | tr '\0' 'x')
line='NUM 2 ID 2 T L2 PER 5 P 1 B 64 D 0'
printf 'STATUS {\n%s\n%s\nNUM 3 ID 3 T UDP PER 5 P 1 B 64 D 0\nNUM 4 ID 4 T UDP PER 5 P 10 B 64 D 1' "$long" "$line" |
  "$BIN" --tx "$TMP/tx2.db" 2>"$TMP/err"
check "overlong line reported" grep -q '^zel-collect: line 2 skipped (line too long): xxxx' "$TMP/err"
check "cut last line reported" grep -qx 'zel-collect: line 5 skipped (no line end: cut short at the end of input): NUM 4 ID 4 T UDP PER 5 P 10 B 64 D 1' "$TMP/err"
check "lines around the overlong one kept, the cut one not" eq "$(q "$TMP/tx2.db" 'SELECT group_concat(idx) FROM (SELECT idx FROM status ORDER BY idx)')" "2,3"

# SIGTERM: what was stored stays, and the collector ends with 0.
mkfifo "$TMP/fifo"
"$BIN" --rx "$TMP/rx3.db" <"$TMP/fifo" 2>"$TMP/err3" &
BGPID=$!
exec 3>"$TMP/fifo"
sed -n 3,6p "$FIX/analyzer_stream.txt" >&3
n=0
for _ in $(seq 100); do
  n=$(q "$TMP/rx3.db" 'SELECT count(*) FROM status' 2>/dev/null || echo 0)
  [ "$n" = 2 ] && break
  sleep 0.05
done
check "block stored while the stream stays open" eq "$n" 2
kill -TERM "$BGPID"
wait "$BGPID"
check "SIGTERM ends the collector with 0" eq "$?" 0
BGPID=""
exec 3>&-
check "stored rows stay after SIGTERM" eq "$(q "$TMP/rx3.db" 'SELECT group_concat(idx) FROM (SELECT idx FROM status ORDER BY idx)')" "1,3"

# A database held by another connection while the stream stays open: the collector says it waits, goes on
# reading, and stores the block once the database is free, before the stream ends.
"$BIN" --rx "$TMP/rx4.db" </dev/null
mkfifo "$TMP/lockctl" "$TMP/stream4"
sqlite3 "$TMP/rx4.db" <"$TMP/lockctl" >/dev/null 2>&1 &
LOCKPID=$!
exec 5>"$TMP/lockctl"
printf 'PRAGMA busy_timeout=10000;\nPRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM status;\n' >&5
locked=no
for _ in $(seq 100); do
  sqlite3 "$TMP/rx4.db" 'SELECT count(*) FROM status' >/dev/null 2>&1 5>&- || { locked=yes; break; }
  sleep 0.05
done
check "the other connection holds the lock" eq "$locked" yes
"$BIN" --rx "$TMP/rx4.db" <"$TMP/stream4" 2>"$TMP/err4" 5>&- &
BGPID=$!
exec 6>"$TMP/stream4"
sed -n 3,6p "$FIX/analyzer_stream.txt" >&6
said=no
for _ in $(seq 100); do
  grep -q '^zel-collect: database is busy' "$TMP/err4" && { said=yes; break; }
  sleep 0.05
done
check "the collector says it waits for the database" eq "$said" yes
exec 5>&-
wait "$LOCKPID"
LOCKPID=""
n=0
for _ in $(seq 100); do
  n=$(q "$TMP/rx4.db" 'SELECT count(*) FROM status' 2>/dev/null 6>&- || echo 0)
  [ "$n" = 2 ] && break
  sleep 0.05
done
check "the block is stored once the database is free, the stream still open" eq "$n" 2
check "the collector still reads" kill -0 "$BGPID"
exec 6>&-
wait "$BGPID"
check "the collector ends with 0 at the end of the stream" eq "$?" 0
BGPID=""
check "one waiting message" eq "$(grep -c 'busy' "$TMP/err4")" 1

# Many blocks while the database stays held: the queue keeps at most 6 MiB of lines, gives up the oldest
# blocks with a line each that counts the blocks kept waiting, and takes the whole stream without holding up
# its writer. 60 blocks of 1500 lines are 52 MB as rows; 7 such blocks fit, so a queue that kept them all
# would pass the memory bound below by far while the bounded one stays well under it.
"$BIN" --tx "$TMP/tx5.db" </dev/null
awk 'BEGIN { for (b = 0; b < 60; b++) { print "STATUS {"; for (i = 0; i < 1500; i++)
  printf "NUM %d ID %d T UDP PER 10 P %d B %d D 0\n", i, i, b, b * 64; print "}" } }' >"$TMP/many.txt"
rm -f "$TMP/lockctl" "$TMP/stream5"
mkfifo "$TMP/lockctl" "$TMP/stream5"
sqlite3 "$TMP/tx5.db" <"$TMP/lockctl" >/dev/null 2>&1 &
LOCKPID=$!
exec 5>"$TMP/lockctl"
# A writer's lock (as another collector's transaction takes it): readers go on, writers are refused.
printf 'PRAGMA busy_timeout=10000;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM status;\n' >&5
locked=no
for _ in $(seq 100); do
  sqlite3 "$TMP/tx5.db" 'PRAGMA busy_timeout=0; BEGIN IMMEDIATE; ROLLBACK;' >/dev/null 2>&1 5>&- || { locked=yes; break; }
  sleep 0.05
done
check "many blocks: the other connection holds the lock" eq "$locked" yes
"$BIN" --tx "$TMP/tx5.db" <"$TMP/stream5" 2>"$TMP/err5" 5>&- &
BGPID=$!
exec 6>"$TMP/stream5"
# The writer gets the whole stream into the pipe within the deadline although nothing can be stored.
timeout 60 cat "$TMP/many.txt" >&6
check "many blocks: the writer is never held up" eq "$?" 0
full=0
for _ in $(seq 600); do
  full=$(grep -c '^zel-collect: queue full' "$TMP/err5")
  [ "$full" = 53 ] && break
  sleep 0.05
done
check "many blocks: the 53 oldest blocks are given up, each said" eq "$full" 53
check "many blocks: the message counts the blocks kept" grep -qx 'zel-collect: queue full (6144 KiB): block of line 78105 given up, 1500 lines lost; 7 blocks kept waiting for the database' "$TMP/err5"
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$BGPID/status")
# (AddressSanitizer keeps freed memory in quarantine and adds its own, so the figure means nothing there.)
if grep -q __asan_init "$BIN"; then
  echo "skipped under AddressSanitizer: the collector's memory stays bounded (peak ${peak} kB)"
else
  check "many blocks: the collector's memory stays bounded (peak ${peak} kB)" test "$peak" -lt 24576
fi
check "many blocks: nothing stored while the database is held" kill -0 "$LOCKPID"
exec 5>&-
wait "$LOCKPID"
LOCKPID=""
exec 6>&-
wait "$BGPID"
check "many blocks: the end of the stream reports lost lines (3)" eq "$?" 3
BGPID=""
check "many blocks: the kept blocks are stored, the newest last" eq "$(q "$TMP/tx5.db" 'SELECT count(*) || "," || min(sended_packets) || "," || max(sended_packets) FROM status')" "1500,59,59"
check "many blocks: the lost lines are counted at the end" grep -qx 'zel-collect: 79500 lines were given up while the queue was full' "$TMP/err5"

checks_done
