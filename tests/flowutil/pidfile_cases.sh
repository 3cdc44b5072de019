# PID-file contents through the real zel-rx, run by flowutil_reload.sh as PID 1 of a private PID namespace in
# a session of its own, with a SIGHUP-counting process beside the utility: only a first line that is the
# counter's process ID and nothing else may signal it. Whatever a faulty utility would signal ("0": this
# process group, "-1": every process) lies inside this namespace and session.
. "$ZEL_SRC/tests/net/lib.sh"

# This shell is in the same process group as the counter: a faulty "0" is recorded, not fatal.
trap 'echo "shell got SIGHUP" >>"$ZEL_TMP/shell.hup"' HUP

D=$ZEL_TMP/flows
mkdir -p "$D"
"$ZEL_BIN/zel-rx" -C "$D" -A --add -n 0 >/dev/null || { echo "FAIL: no flow to modify" >&2; exit 1; }
"$ZEL_BIN/zel-hup-counter" >"$ZEL_TMP/counter.out" 2>&1 &
COUNTER=$!
ZEL_PIDS+=("$COUNTER")
zel_wait_line "$ZEL_TMP/counter.out" '^ready$' 5 || exit 1
MARKS=0

# After a run, a SIGUSR1 barrier: the counter takes pending signals lowest number first, so any SIGHUP the
# run sent is printed before the mark.
barrier() {
  MARKS=$((MARKS + 1))
  kill -USR1 "$COUNTER"
  zel_wait_line "$ZEL_TMP/counter.out" "^mark $MARKS\$" 5
}
hups() { grep -c '^hup' "$ZEL_TMP/counter.out"; }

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
  zel_check "$what: nothing signalled" barrier
  zel_check "$what: no SIGHUP counted" zel_eq "$(hups)" 0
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

# A well-formed PID of no process: kill fails, and its -1 becomes the status 255.
printf '%s' 4000000 >"$ZEL_TMP/daemon.pid"
timeout --foreground 10 "$ZEL_BIN/zel-rx" -C "$D" -P "$ZEL_TMP/daemon.pid" -D "$ZEL_TMP/zelrxd.db" -n 0 -t 98 >/dev/null 2>"$ZEL_TMP/run.err"
zel_check "a PID of no process: status 255" zel_eq "$?" 255
zel_check "... the system error text" zel_eq "$(cat "$ZEL_TMP/run.err")" "Error: Unable to restart the daemon: No such process"

printf '%s' "$COUNTER" >"$ZEL_TMP/daemon.pid"
timeout --foreground 10 "$ZEL_BIN/zel-rx" -C "$D" -P "$ZEL_TMP/daemon.pid" -D "$ZEL_TMP/zelrxd.db" -n 0 -t 99 >"$ZEL_TMP/run.out" 2>"$ZEL_TMP/run.err"
zel_check "the counter's PID alone: status 0" zel_eq "$?" 0
zel_check "... one SIGHUP" zel_wait_line "$ZEL_TMP/counter.out" '^hup 1$' 5
zel_check "... and only one" barrier
zel_check "... counted once" zel_eq "$(hups)" 1
zel_done
