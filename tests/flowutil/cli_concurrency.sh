# Changing runs of zel-rx and zel-tx on one directory at the same time take turns and lose nothing: parallel
# adds by count give exactly that many distinct flows, parallel modifies of different flows all land, a
# delete racing a modify stays deleted; a run that has to wait says so once; listings never wait; and a
# reader that reads the directory like the daemons' reload never sees a list of two writes.
. "$(dirname "$0")/cli_lib.sh"

WAIT_LINE='Lock --- configuration directory is busy. Waiting...'
N=20

# brief_count DIR: the number of flows a listing shows; bad_entries DIR: entries with an error code.
brief_count() { rx -C "$1" | grep -c '^[0-9]'; }
bad_entries() { rx -C "$1" -v | grep -c '^Error detected' || true; }

# run_parallel PREFIX CMD...: N runs of CMD at once; CMD may use $i (1..N). Statuses in $T/PREFIX.rc.*.
run_parallel() {
  local prefix=$1 i
  shift
  for i in $(seq "$N"); do
    (eval "$*" >"$T/$prefix.out.$i" 2>"$T/$prefix.err.$i"; echo $? >"$T/$prefix.rc.$i") &
  done
  wait
}
all_zero() { test "$(cat "$T/$1".rc.* | sort -u)" = 0; }
# At most one waiting line per run, and nothing else on standard error.
waits_said_once() { ! cat "$T/$1".err.* | grep -v -x -F "$WAIT_LINE" | grep -q . &&
  for f in "$T/$1".err.*; do test "$(grep -c . "$f")" -le 1 || return 1; done; }

# --- adds by count -------------------------------------------------------------------------------------
for tool in rx tx; do
  D=$(newdir "adds-$tool")
  run_parallel "add-$tool" "$tool -C '$D' -A --add -n +1"
  check "$tool: $N parallel adds of one flow all succeed" all_zero "add-$tool"
  check "$tool: ... each announced its own index" test "$(cat "$T/add-$tool".out.* | sort -u | wc -l)" = "$N"
  check "$tool: ... exactly $N flow files" test "$(ls "$D" | wc -l)" = "$N"
  check "$tool: ... with the indexes 0 to $((N - 1))" test "$(ls "$D" | sed 's/\..*//' | tr '\n' ' ')" = \
    "$(seq -f %04g 0 $((N - 1)) | tr '\n' ' ')"
  check "$tool: ... no waiting run said it more than once" waits_said_once "add-$tool"
  check "$tool: ... and no lock file is left" test ! -e "$D/.lock"
done
check "rx: the flows read without error" test "$(bad_entries "$T/adds-rx")" = 0
check "rx: every announced index is a flow" test "$(cat "$T"/add-rx.out.* | sed 's/[^0-9]//g' | sort -n | tr '\n' ' ')" = \
  "$(seq 0 $((N - 1)) | tr '\n' ' ')"

# --- modifies of different flows -----------------------------------------------------------------------
D=$(newdir modify)
rx -C "$D" -A --add -n 1-$N >/dev/null
run_parallel mod "rx -C '$D' -A -n \$i -t \$((100 + i))"
check "$N parallel modifies of different flows all succeed" all_zero mod
periods() { for i in $(seq "$N"); do rx -C "$D" -v -n "$i" | sed -n 's/^ Period *: \([0-9]*\) s$/\1/p'; done | tr '\n' ' '; }
check "... every change landed" test "$(periods)" = "$(seq 101 $((100 + N)) | tr '\n' ' ')"

# --- a delete racing a modify of another flow ----------------------------------------------------------
D=$(newdir race)
ok=1
for round in $(seq 10); do
  rm -f "$D"/*.conf
  rx -C "$D" -A --add -n 0-9 >/dev/null
  rx -C "$D" -A --del -n 3 >"$T/del.out" 2>&1 &
  rx -C "$D" -A -n 4 -t $((60 + round)) >"$T/modr.out" 2>&1 &
  wait
  if [ -e "$D/0003.conf" ] || [ "$(brief_count "$D")" != 9 ] ||
    ! rx -C "$D" -v -n 4 | grep -qx " Period        : $((60 + round)) s"; then
    ok=0
    echo "  round $round: $(ls "$D" | tr '\n' ' ')" >&2
  fi
done
check "a delete racing a modify stays deleted, and the modify lands (10 rounds)" test "$ok" = 1

# --- waiting for a held lock, and listings that do not -------------------------------------------------
D=$(newdir held)
rx -C "$D" -A --add -n 0 >/dev/null
: >"$D/.lock"
exec 8<"$D/.lock"
flock -x 8 # the test holds the lock; no run may inherit descriptor 8, or it would hold it too
rx -C "$D" -A --add -n 1 >"$T/held.out" 2>"$T/held.err" 8<&- &
ADD=$!
for _ in $(seq 100); do grep -q . "$T/held.err" && break; sleep 0.05; done
check "a run that finds the lock held says that it waits" test "$(cat "$T/held.err")" = "$WAIT_LINE"
check "... and waits" kill -0 "$ADD"
expect "a listing meanwhile does not wait" 0 $'0000 (F: 0000 L:  L2) ON \n' '' timeout 5 "$ZEL_BIN/zel-rx" -P "$T/p" -D "$T/d" -C "$D" 8<&-
exec 8<&-
wait "$ADD"
check "once the lock is free the run goes on and succeeds" test $? = 0
check "... said it once" test "$(cat "$T/held.err")" = "$WAIT_LINE"
check "... added its flow" test -e "$D/0001.conf"
check "... and removed the lock file" test ! -e "$D/.lock"

# --- a reader like the daemons' reload, while flows are renamed ----------------------------------------
D=$(newdir watched)
rx -C "$D" -A --add -n 0-9 -N a >/dev/null
"$ZEL_BIN/zel-conf-watch" "$D" 10 "$T/watch.stop" >"$T/watch.out" 2>&1 &
WATCH=$!
for _ in $(seq 100); do grep -q ready "$T/watch.out" && break; sleep 0.05; done
renamed=0
for k in $(seq 40); do
  kill -0 "$WATCH" 2>/dev/null || break
  rx -C "$D" -A -n 0-9 -N "n$((k % 2))" >/dev/null && renamed=$((renamed + 1))
done
: >"$T/watch.stop"
wait "$WATCH"
rc=$?
check "40 renames of ten flows succeed" test "$renamed" = 40
check "a reader reading all the while never saw a duplicate index or a mix of two writes" test "$rc" = 0
sed 's/^/  [watch] /' "$T/watch.out"
check "... and it read more than once" grep -qE '^reads ([2-9]|[0-9]{2,})' "$T/watch.out"

done_checks
