#!/usr/bin/env bash
# The shipped runit service directories, run by runsv: the daemon is the supervised process itself, so
# zel-rx and zel-tx reload it through supervise/control; the log service stores the daemon's reports with
# zel-collect in the database the utilities read.
# Usage: demo_runit_reload.sh CONFIGURED_RUNIT_DIR (the build's copy, scripts configured)
. "$ZEL_SRC/tests/net/lib.sh"
runit_src=${1:?usage: demo_runit_reload.sh CONFIGURED_RUNIT_DIR}
command -v runsv >/dev/null || zel_skip_or_fail "runsv is missing (runit is in scripts/packages)"
for p in zelrxd zelgend zel-rx zel-tx zel-collect; do
  [ -x "$ZEL_BIN/$p" ] || zel_skip_or_fail "$p is not built"
done
zel_setup_pair
mac_b=$(zel_mac B)

# A service directory as a device would hold it: the shipped scripts and conf, the conf pointing into the
# test's directory.
make_service() { # PARENT NAME CONF-LINES...
  local dir=$1/$2
  mkdir -p "$dir/log"
  cp "$runit_src/$2/run" "$runit_src/$2/finish" "$dir/"
  cp "$runit_src/$2/log/run" "$dir/log/"
  cp "$ZEL_SRC/scripts/runit/$2/conf" "$dir/conf"
  shift 2
  printf '%s\n' "PATH=$ZEL_BIN:\$PATH" "$@" >>"$dir/conf"
}
mkdir -p "$ZEL_TMP/rx/gbe0" "$ZEL_TMP/run" "$ZEL_TMP/log"
make_service "$ZEL_TMP/sv" zelrxd-gbe0 OPTS=-v "ZEL_RXCONFDIR=$ZEL_TMP/rx/gbe0" "ZEL_PIDDIR=$ZEL_TMP/run" ZEL_RXSTPER=10 \
  "DB=$ZEL_TMP/log/zelrxd-gbe0.db"
make_service "$ZEL_TMP/sv" zelgend-gbe0 OPTS=-v "ZEL_TXCONFDIR=$ZEL_TMP/tx/gbe0" "ZEL_PIDDIR=$ZEL_TMP/run" ZEL_TXSTPER=1 \
  "DB=$ZEL_TMP/log/zelgend-gbe0.db"

# runsv's standard error is where a supervised daemon's messages go.
zel_bg A runsv-rx runsv "$ZEL_TMP/sv/zelrxd-gbe0"
zel_bg A runsv-tx runsv "$ZEL_TMP/sv/zelgend-gbe0"
zel_wait_line "$ZEL_TMP/runsv-rx.err" '^}' 10 || { echo "FAILED: zelrxd did not start under runsv" >&2; exit 1; }
zel_wait_line "$ZEL_TMP/runsv-tx.err" 'Generation started' 10 ||
  { echo "FAILED: zelgend did not start under runsv" >&2; exit 1; }

# supervised PID: what runsv itself started, from supervise/pid.
sv_pid() { cat "$ZEL_TMP/sv/$1/supervise/pid" 2>/dev/null; }
rx_pid=$(sv_pid zelrxd-gbe0)
tx_pid=$(sv_pid zelgend-gbe0)
zel_check "runsv supervises zelrxd itself (its PID file names runsv's child)" \
  zel_eq "$(cat "$ZEL_TMP/run/zelrxd-gbe0.pid")" "$rx_pid"
zel_check "runsv supervises zelgend itself" zel_eq "$(cat "$ZEL_TMP/run/zelgend-gbe0.pid")" "$tx_pid"

# zel-rx adds a flow and reloads through the control FIFO.
"$ZEL_BIN/zel-rx" -C "$ZEL_TMP/rx/%i" -P "$ZEL_TMP/sv/zelrxd-%i/supervise/control" \
  -D "$ZEL_TMP/log/zelrxd-%i.db" -i gbe0 --add -n 1 -l UDP -t 5 --on >"$ZEL_TMP/zel-rx.out" 2>&1
zel_check "zel-rx --add through supervise/control succeeds" zel_eq "$?" 0
zel_check "zelrxd reloaded and loaded the new flow" \
  zel_wait_line "$ZEL_TMP/runsv-rx.err" '^ID 1 T UDP P 5 S on NEW' 10
zel_check "the reload did not restart zelrxd" zel_eq "$(sv_pid zelrxd-gbe0)" "$rx_pid"
wait_file() { # FILE SECS
  local end=$((SECONDS + $2))
  while ((SECONDS <= end)); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
zel_check "the rx log service created the statistics database" wait_file "$ZEL_TMP/log/zelrxd-gbe0.db" 5

# zel-tx adds a flow the same way; zelgend's reports reach its database through the log service.
"$ZEL_BIN/zel-tx" -C "$ZEL_TMP/tx/%i" -P "$ZEL_TMP/sv/zelgend-%i/supervise/control" \
  -D "$ZEL_TMP/log/zelgend-%i.db" -i gbe0 --add -n 1 -l UDP -s 128 -t 100 -H "$ZEL_IP_B" -M "$mac_b" \
  --on >"$ZEL_TMP/zel-tx.out" 2>&1
zel_check "zel-tx --add through supervise/control succeeds" zel_eq "$?" 0
zel_check "zelgend got the reload" zel_wait_line "$ZEL_TMP/runsv-tx.err" 'SIGHUP received' 10
zel_check "the reload did not restart zelgend" zel_eq "$(sv_pid zelgend-gbe0)" "$tx_pid"
sent_rows() {
  local end=$((SECONDS + 10)) n
  while ((SECONDS <= end)); do
    n=$(sqlite3 -cmd '.timeout 2000' "$ZEL_TMP/log/zelgend-gbe0.db" \
      'SELECT COUNT(*) FROM status WHERE idx = 1 AND sended_packets > 0;' 2>/dev/null)
    [ "$n" = 1 ] && return 0
    sleep 0.2
  done
  return 1
}
zel_check "the tx log service stored zelgend's STATUS lines" sent_rows
out=$("$ZEL_BIN/zel-tx" -C "$ZEL_TMP/tx/%i" -P "$ZEL_TMP/sv/zelgend-%i/supervise/control" \
  -D "$ZEL_TMP/log/zelgend-%i.db" -i gbe0 --show-status 2>&1)
zel_check "zel-tx --show-status shows the flow from that database" grep -q '^Transmitter #1' <<<"$out"

# sv hup, the operator's way, reaches the same daemon.
n_before=$(grep -c 'SIGHUP received' "$ZEL_TMP/runsv-tx.err")
printf h >"$ZEL_TMP/sv/zelgend-gbe0/supervise/control"
zel_check "sv hup reloads zelgend" zel_wait_count "$ZEL_TMP/runsv-tx.err" 'SIGHUP received' $((n_before + 1)) 10

# A daemon that cannot start: the finish script says why and holds off the next start.
mkdir -p "$ZEL_TMP/bad"
make_service "$ZEL_TMP/sv.bad" zelrxd-gbe0 "ZEL_RXCONFDIR=$ZEL_TMP/rx/gbe0" "ZEL_PIDDIR=$ZEL_TMP/bad" ZEL_RXSTPER=5 \
  "DB=$ZEL_TMP/bad/zelrxd-gbe0.db"
zel_bg A runsv-bad runsv "$ZEL_TMP/sv.bad/zelrxd-gbe0"
zel_check "the finish script reports a daemon that cannot start" \
  zel_wait_line "$ZEL_TMP/runsv-bad.err" '^zelrxd-gbe0: zelrxd exited with status 1; starting it again in 5 s$' 10
zel_check "with the daemon's own message" grep -q 'Incorrect status period 5' "$ZEL_TMP/runsv-bad.err"
zel_done
