# PID-file contents through the real zel-rx, run by flowutil_reload.sh as PID 1 of a private PID namespace in
# a session of its own, with a SIGHUP-counting process beside the utility that holds the file's lock as a
# daemon does: only a first line that is the counter's process ID and nothing else may signal it, and a
# process that holds no lock is never signalled. Whatever a faulty utility would signal ("0": this process
# group, "-1": every process, a stale file: whoever has the number now) lies inside this namespace and
# session.
. "$ZEL_SRC/tests/net/lib.sh"

# This shell is in the same process group as the counter: a faulty "0" is recorded, not fatal.
trap 'echo "shell got SIGHUP" >>"$ZEL_TMP/shell.hup"' HUP

D=$ZEL_TMP/flows
mkdir -p "$D"
"$ZEL_BIN/zel-rx" -C "$D" -A --add -n 0 >/dev/null || { echo "FAIL: no flow to modify" >&2; exit 1; }
zel_hup_counter "$ZEL_TMP/daemon.pid" "$ZEL_TMP/counter.out"
COUNTER=$ZEL_HUP_PID

N=1
# Rows: what | printf format of the file's contents | arguments (%P: the counter's PID)
while IFS='|' read -r what fmt arg; do
  [ -n "$what" ] || continue
  arg=${arg//%P/$COUNTER}
  # shellcheck disable=SC2059
  printf "$fmt" "$arg" >"$ZEL_TMP/daemon.pid"
  N=$((N + 1))
  timeout --foreground 10 "$ZEL_BIN/zel-rx" -C "$D" -P "$ZEL_TMP/daemon.pid" -D "$ZEL_TMP/zelrxd.db" -n 0 -t "$N" >"$ZEL_TMP/run.out" 2>"$ZEL_TMP/run.err"
  rc=$?
  zel_check "$what: nonzero status ($rc)" test "$rc" -ne 0 -a "$rc" -ne 124
  zel_check "$what: the restart error" grep -q '^Error: Unable to restart the daemon' "$ZEL_TMP/run.err"
  zel_check "$what: a reason line" test "$(wc -l <"$ZEL_TMP/run.err")" -ge 2
  zel_check "$what: nothing signalled" zel_hup_barrier
  zel_check "$what: no SIGHUP counted" zel_eq "$(zel_hups)" 0
  zel_check "$what: this shell got none" test ! -e "$ZEL_TMP/shell.hup"
done <<'ROWS'
zero|%s|0
minus one|%s|-1
plus sign|+%s|%P
leading blank|%s| %P
trailing blank|%s |%P
overflow|%s|99999999999999999999
beyond the largest PID|%s|4194305
empty file|%s|
line end after the PID|%s\n|%P
empty first line|\n%s|%P
first line longer than 63 characters, the PID in the first 63|%063d7|%P
ROWS

# A well-formed PID that is not the lock holder's: a file left behind by a daemon that ended, whose number
# names no process now or any other process. Nothing is signalled; the failed reload's -1 becomes the status
# 255, and the change stays.
NOT_RUNNING="Error: Unable to restart the daemon: No such process
The daemon is not running; the change was saved and takes effect when it starts."
periods() { "$ZEL_BIN/zel-rx" -C "$D" -P "$ZEL_TMP/daemon.pid" -D "$ZEL_TMP/zelrxd.db" -v -n 0 | grep 'Period'; }
sleep 600 &
SLEEPER=$!
ZEL_PIDS+=("$SLEEPER")
: >"$ZEL_TMP/stale.pid"
T=90
# Rows: what | PID file | the PID in it
while IFS='|' read -r what file pid; do
  [ -n "$what" ] || continue
  pid=${pid//%S/$SLEEPER}
  printf '%s' "$pid" >"$file"
  T=$((T + 1))
  timeout --foreground 10 "$ZEL_BIN/zel-rx" -C "$D" -P "$file" -D "$ZEL_TMP/zelrxd.db" -n 0 -t "$T" >/dev/null 2>"$ZEL_TMP/run.err"
  zel_check "$what: status 255" zel_eq "$?" 255
  zel_check "$what: the failed reload and that the daemon is not running" zel_eq "$(cat "$ZEL_TMP/run.err")" "$NOT_RUNNING"
  zel_check "$what: the change saved" zel_eq "$(periods)" " Period        : $T s"
  zel_check "$what: the process with the number lives on" kill -0 "$SLEEPER"
  zel_check "$what: the counter got nothing" zel_hup_barrier
  zel_check "$what: no SIGHUP counted" zel_eq "$(zel_hups)" 0
done <<ROWS
a PID of no process, the file locked by another|$ZEL_TMP/daemon.pid|4000000
a live process that holds no lock, the file locked by another|$ZEL_TMP/daemon.pid|%S
a live process, the file locked by nobody|$ZEL_TMP/stale.pid|%S
the lock holder's PID, but in another file|$ZEL_TMP/stale.pid|$COUNTER
ROWS

printf '%s' "$COUNTER" >"$ZEL_TMP/daemon.pid"
timeout --foreground 10 "$ZEL_BIN/zel-rx" -C "$D" -P "$ZEL_TMP/daemon.pid" -D "$ZEL_TMP/zelrxd.db" -n 0 -t 99 >"$ZEL_TMP/run.out" 2>"$ZEL_TMP/run.err"
zel_check "the counter's PID alone: status 0" zel_eq "$?" 0
zel_check "... one SIGHUP" zel_wait_line "$ZEL_TMP/counter.out" '^hup 1$' 5
zel_check "... and only one" zel_hup_barrier
zel_check "... counted once" zel_eq "$(zel_hups)" 1
zel_done
