# Reload after a change by zel-rx and zel-tx: SIGHUP through a PID file to a live process that counts them,
# -A and -R, damaged PID files (in a private PID namespace and session), and a real runsv supervising a
# tiny service through its control FIFO, including a stopped supervisor.
. "$ZEL_SRC/tests/net/lib.sh"
command -v runsv >/dev/null || zel_skip_or_fail "runsv (runit) is missing"
command -v setsid >/dev/null || zel_skip_or_fail "setsid is missing"

rx() { timeout 10 "$ZEL_BIN/zel-rx" "$@"; }
tx() { timeout 10 "$ZEL_BIN/zel-tx" "$@"; }
D=$ZEL_TMP/rx
X=$ZEL_TMP/tx
mkdir -p "$D" "$X"

# --- PID file of a live process ------------------------------------------------------------------------
zel_hup_counter "$ZEL_TMP/d.pid" "$ZEL_TMP/c.out"

out=$(rx -C "$D" -P "$ZEL_TMP/d.pid" -vv --add -n 0 2>&1)
zel_check "add signals the daemon" zel_wait_line "$ZEL_TMP/c.out" '^hup 1$' 5
zel_check "... with the step line" grep -qx 'Sending SIGHUP to the daemon... OK' <<<"$out"
rx -C "$D" -P "$ZEL_TMP/d.pid" -A --add -n 1 >/dev/null
zel_check "-A: status 0, nothing signalled" zel_hup_barrier
zel_check "-A: still one SIGHUP" zel_eq "$(zel_hups)" 1
rx -C "$D" -P "$ZEL_TMP/d.pid" -A -R -n 1 -t 7 >/dev/null
zel_check "-A with -R signals" zel_wait_line "$ZEL_TMP/c.out" '^hup 2$' 5
rx -C "$D" -P "$ZEL_TMP/d.pid" -R >/dev/null
rx -C "$D" -P "$ZEL_TMP/d.pid" -n 1 -t 0 >/dev/null 2>&1
rx -C "$D" -P "$ZEL_TMP/d.pid" --add -n 0 >/dev/null 2>&1
zel_check "a show with -R, a failed validation and a failed add signal nothing" zel_hup_barrier
zel_check "... still two" zel_eq "$(zel_hups)" 2
tx -C "$X" -P "$ZEL_TMP/d.pid" --add -n +2 >/dev/null
zel_check "zel-tx add signals" zel_wait_line "$ZEL_TMP/c.out" '^hup 3$' 5
rx -C "$D" -P "$ZEL_TMP/d.pid" --del -n 1 >/dev/null
zel_check "delete signals" zel_wait_line "$ZEL_TMP/c.out" '^hup 4$' 5
printf '%s\n' "$ZEL_HUP_PID" >"$ZEL_TMP/d.pid"
rx -C "$D" -P "$ZEL_TMP/d.pid" -n 0 -t 9 >/dev/null 2>"$ZEL_TMP/nl.err"
zel_check "a PID followed by a line end: nonzero status" test $? -ne 0
zel_check "... the restart error" grep -q '^Error: Unable to restart the daemon: Invalid argument$' "$ZEL_TMP/nl.err"
zel_check "... nothing signalled" zel_hup_barrier
zel_check "... still four" zel_eq "$(zel_hups)" 4
zel_check "... but the change stays" grep -q 'Period        : 9 s' <<<"$(rx -C "$D" -v -n 0)"

# --- damaged PID files, in a PID namespace of their own and a session of their own --------------------
setsid -w unshare --pid --fork --kill-child --mount-proc bash "$ZEL_SRC/tests/flowutil/pidfile_cases.sh" >"$ZEL_TMP/cases.out" 2>&1
rc=$?
sed 's/^/  [pidns] /' "$ZEL_TMP/cases.out"
zel_check "damaged PID files signal nothing (private PID namespace)" zel_eq "$rc" 0
zel_check "the outer counter got nothing from them" zel_hup_barrier
zel_check "... still four" zel_eq "$(zel_hups)" 4

# --- runsv control FIFO --------------------------------------------------------------------------------
SV=$ZEL_TMP/sv
mkdir -p "$SV"
# runsv stops its service with TERM and CONT back to back. In a sanitizer build, a CONT that arrives while
# LeakSanitizer stops the exiting process's threads for its check leaves that check waiting for ever, and with
# it runsv; the stand-in has no leaks worth the check.
cat >"$SV/run" <<RUN
#!/bin/sh
ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
exec "$ZEL_BIN/zel-hup-counter" >>"$ZEL_TMP/sv.out" 2>&1
RUN
chmod +x "$SV/run"
runsv "$SV" >"$ZEL_TMP/runsv.log" 2>&1 &
RUNSV=$!
ZEL_PIDS+=("$RUNSV")
zel_wait_line "$ZEL_TMP/sv.out" '^ready$' 10 || exit 1
for _ in $(seq 100); do [ -p "$SV/supervise/control" ] && break; sleep 0.05; done
zel_check "runsv made its control FIFO" test -p "$SV/supervise/control"
out=$(rx -C "$D" -P "$SV/supervise/control" -vv --add -n 5 2>&1)
zel_check "add through the control FIFO: status 0" zel_eq "$?" 0
zel_check "... the step line" grep -qx 'Sending SIGHUP to the daemon... OK' <<<"$out"
zel_check "... the service got SIGHUP from runsv" zel_wait_line "$ZEL_TMP/sv.out" '^hup 1$' 10
tx -C "$X" -P "$SV/supervise/control" -n 0 -t 50 >/dev/null
zel_check "zel-tx modify through the control FIFO" zel_wait_line "$ZEL_TMP/sv.out" '^hup 2$' 10

kill -TERM "$RUNSV"
zel_wait_exit "$RUNSV" 10
zel_check "runsv stopped" test "$?" -eq 0
start=$SECONDS
rx -C "$D" -P "$SV/supervise/control" --add -n 6 >/dev/null 2>"$ZEL_TMP/stopped.err"
rc=$?
zel_check "a stopped supervisor: nonzero status ($rc), no hang" test "$rc" -ne 0 -a "$rc" -ne 124
zel_check "... at once" test $((SECONDS - start)) -lt 5
zel_check "... the restart error" grep -q '^Error: Unable to restart the daemon: No such device or address$' "$ZEL_TMP/stopped.err"
zel_check "... naming the FIFO" grep -qF "No supervisor reads the control FIFO $SV/supervise/control" "$ZEL_TMP/stopped.err"

mkdir -p "$ZEL_TMP/ctl"
rx -C "$D" -P "$ZEL_TMP/ctl/control" --add -n 7 >/dev/null 2>"$ZEL_TMP/noctl.err"
zel_check "a missing control FIFO: the status of ENOENT" zel_eq "$?" 2
zel_check "... the restart error" grep -qx 'Error: Unable to restart the daemon: No such file or directory' "$ZEL_TMP/noctl.err"
zel_check "... naming the path and -A" grep -qF "control FIFO $ZEL_TMP/ctl/control does not exist" "$ZEL_TMP/noctl.err"
zel_check "... nothing created, which would keep runsv from starting the service" test ! -e "$ZEL_TMP/ctl/control"
zel_check "... the change stays" test -e "$D/0007.conf"
printf h >"$ZEL_TMP/ctl/control"
rx -C "$D" -P "$ZEL_TMP/ctl/control" --add -n 8 >/dev/null 2>"$ZEL_TMP/ctl.err"
zel_check "a plain file named control is a PID file: h is no PID" test $? -ne 0
zel_check "... the restart error" grep -q '^Error: Unable to restart the daemon' "$ZEL_TMP/ctl.err"
zel_done
