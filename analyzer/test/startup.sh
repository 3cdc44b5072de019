#!/usr/bin/env bash
# Start-up of the real zelrxd binary: command line, environment bounds and their messages, exit statuses, the
# verbose settings dump, the PID file and daemon mode. The bounds and the dump run on an interface name that
# does not exist, so the receive threads end at once, and with them the daemon (status 1); the runs that need
# it going receive on the loopback interface of a network namespace of the test's own (as root), so nothing
# on the host is touched. The default paths are checked inside a private mount namespace with its own /run.
set -u
if [ -z "${ZEL_IN_NETNS:-}" ] && [ "$(id -u)" == 0 ] && command -v unshare >/dev/null; then
  ZEL_IN_NETNS=1 exec unshare --net bash "$0" "$@"
fi
LIVE_IF=""
if [ -n "${ZEL_IN_NETNS:-}" ] && ip link set lo up 2>/dev/null; then LIVE_IF=lo; fi
BIN=${ZEL_BIN:?}/zelrxd
CONF=${ZEL_BIN}/zel-rxconf
TMP=$(mktemp -d /tmp/zelrxd-start.XXXXXX)
PIDS=()
FAILS=0
IF=zelnone0
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill -TERM "$p" 2>/dev/null; done
  rm -rf "$TMP"
}
trap cleanup EXIT

ok() { echo "ok: $1"; }
bad() { echo "FAILED: $1" >&2; FAILS=$((FAILS + 1)); }
wait_for() { # FILE REGEX SECONDS
  local end=$((SECONDS + $3))
  while ((SECONDS <= end)); do grep -qE -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

USAGE="zelrxd <iface> --- The ZEL analyzer daemon
Options:
  -d --- daemonize
  -v --- increase verbosity
  -V --- print version
  -h --- print this help

Environment
  ZEL_ETHERTYPE --- Use this Ethertype for receive L2 packets
  ZEL_UDPPORT --- Use this UDP port for receive ZEL traffic
  ZEL_PIDDIR --- Path to directory with daemon PID files
  ZEL_RXCONFDIR --- Path to directory with per-flow configuration files
  ZEL_RXSTPER --- Status report period in seconds
  ZEL_RXFLOWS --- Maximum ZEL flows count
  ZEL_RXNTPTHR --- Maximum acceptable out of sync time value without warning, ms"

SP="Status period should be more or equal than"
# Failing start-ups: name | environment | arguments | status | standard error, exactly.
FAIL_CASES=(
  "no interface|||1|Interface for receiving is not specified!"
  "-v alone||-v|1|Interface for receiving is not specified!"
  "-d alone||-d|1|Interface for receiving is not specified!"
  "status period 9|ZEL_RXSTPER=9|$IF|1|Incorrect status period 9! $SP 10 seconds."
  "status period not a number|ZEL_RXSTPER=abc|$IF|1|Incorrect status period 0! $SP 10 seconds."
  "status period negative|ZEL_RXSTPER=-30|$IF|1|Incorrect status period -30! $SP 10 seconds."
  "status period empty|ZEL_RXSTPER=|$IF|1|Incorrect status period 0! $SP 10 seconds."
  "status period kept to 32 bits|ZEL_RXSTPER=2147483648|$IF|1|Incorrect status period -2147483648! $SP 10 seconds."
  "flows 65536|ZEL_RXFLOWS=65536|$IF|1|Incorrect maximum flows count 0! Maximum flows count should be more than 0."
  "flows 0|ZEL_RXFLOWS=0|$IF|1|Incorrect maximum flows count 0! Maximum flows count should be more than 0."
  "NTP threshold 0.009|ZEL_RXNTPTHR=0.009|$IF|1|Incorrect NTP threshold value 0.009! $SP 0.01 milliseconds."
  "NTP threshold text|ZEL_RXNTPTHR=abc|$IF|1|Incorrect NTP threshold value 0.000! $SP 0.01 milliseconds."
  "first bound only|ZEL_RXSTPER=9 ZEL_RXFLOWS=0 ZEL_RXNTPTHR=0|$IF|1|Incorrect status period 9! $SP 10 seconds."
  "second bound before third|ZEL_RXFLOWS=0 ZEL_RXNTPTHR=0|$IF|1|Incorrect maximum flows count 0! Maximum flows count should be more than 0."
  "percentiles neither 0 nor 1|ZEL_RXPCTL=yes|$IF|1|Incorrect percentile setting yes! ZEL_RXPCTL should be 0 or 1."
  "type-of-service counts neither 0 nor 1|ZEL_RXTOS=2|$IF|1|Incorrect type-of-service setting 2! ZEL_RXTOS should be 0 or 1."
  "version||-V|0|zelrxd, version 0.0.9"
  "version with interface||$IF -V|0|zelrxd, version 0.0.9"
  "help||-h|0|$USAGE"
)
for row in "${FAIL_CASES[@]}"; do
  IFS='|' read -r name envs args want_status want_err <<<"$row"
  # The usage text spans lines: take everything after the fourth separator.
  want_err=${row#*|*|*|*|}
  # shellcheck disable=SC2086
  env -i PATH="$PATH" $envs "$BIN" $args >"$TMP/out" 2>"$TMP/err" </dev/null
  st=$?
  got=$(cat "$TMP/err")
  if [ "$st" == "$want_status" ] && [ "$got" == "$want_err" ] && [ ! -s "$TMP/out" ]; then
    ok "$name"
  else
    bad "$name: status $st (want $want_status), stderr [$got] want [$want_err]"
  fi
done

# An unknown option: the system library's diagnostic, then the usage text, status 1.
"$BIN" -x "$IF" >"$TMP/out" 2>"$TMP/err"
st=$?
if [ "$st" == 1 ] && [ "$(tail -n 15 "$TMP/err")" == "$USAGE" ] && grep -q "invalid option" "$TMP/err"; then
  ok "unknown option"
else
  bad "unknown option: status $st, stderr $(cat "$TMP/err")"
fi

# Start-ups that go on: the verbose dump, checked exactly, then the daemon is stopped.
# name | environment | arguments | dump lines that differ from the defaults (after the interface etc.)
run_dump() { # NAME ENV ARGS EXPECTED-DUMP
  local name=$1 envs=$2 args=$3 want=$4 p
  mkdir -p "$TMP/$name"
  # shellcheck disable=SC2086
  env -i PATH="$PATH" ZEL_PIDDIR="$TMP/$name/run" ZEL_RXCONFDIR="$TMP/$name/conf" $envs "$BIN" $args \
    >"$TMP/$name/out" 2>"$TMP/$name/err" </dev/null &
  p=$!
  PIDS+=("$p")
  if ! wait_for "$TMP/$name/err" '^Daemonize: ' 5; then
    bad "$name: no settings dump: $(cat "$TMP/$name/err")"
    return
  fi
  kill -TERM "$p" 2>/dev/null
  wait "$p" 2>/dev/null
  local got
  got=$(head -n 9 "$TMP/$name/err")
  if [ "$got" == "$want" ]; then ok "$name"; else bad "$name: dump [$got] want [$want]"; fi
}
dump() { # ETHERTYPE PORT PERIOD FLOWS THRESHOLD NAME
  printf '%s\n' "ZEL Ethertype: $1" "ZEL UDP port: $2" "ZEL Rx interface: $IF" \
    "Configuration files directory: $TMP/$6/conf" "Path to PID file: $TMP/$6/run/zelrxd-$IF.pid" \
    "ZEL Rx status report period: $3 s" "ZEL Rx flows: $4" "ZEL Rx NTP threshold: $5 ms" "Daemonize: disabled"
}
run_dump defaults "" "-v $IF" "$(dump 0x88fc 20000 30 10000 0.200 defaults)"
run_dump v_after "" "$IF -v" "$(dump 0x88fc 20000 30 10000 0.200 v_after)"
run_dump v_twice "" "-v -v $IF" "$(dump 0x88fc 20000 30 10000 0.200 v_twice)"
run_dump bounds_low "ZEL_RXSTPER=10 ZEL_RXNTPTHR=0.01 ZEL_RXFLOWS=1" "-v $IF" "$(dump 0x88fc 20000 10 1 0.010 bounds_low)"
run_dump flows_70000 "ZEL_RXFLOWS=70000" "-v $IF" "$(dump 0x88fc 20000 30 4464 0.200 flows_70000)"
run_dump ethertype_0x "ZEL_ETHERTYPE=0x9000 ZEL_UDPPORT=30000" "-v $IF" "$(dump 0x9000 30000 30 10000 0.200 ethertype_0x)"
run_dump ethertype_bare "ZEL_ETHERTYPE=9000" "-v $IF" "$(dump 0x9000 20000 30 10000 0.200 ethertype_bare)"
run_dump later_operand "" "-v other0 $IF" "$(dump 0x88fc 20000 30 10000 0.200 later_operand)"
# Values are taken as far as they are numbers and kept to their widths: no error check, no bound.
run_dump digits_then_text "ZEL_RXSTPER=10abc" "-v $IF" "$(dump 0x88fc 20000 10 10000 0.200 digits_then_text)"
run_dump sixteen_bits "ZEL_UDPPORT=70000 ZEL_ETHERTYPE=0x188fc" "-v $IF" "$(dump 0x88fc 4464 30 10000 0.200 sixteen_bits)"
run_dump thirty_two_bits "ZEL_RXSTPER=4294967306 ZEL_RXFLOWS=-1 ZEL_RXNTPTHR=1e-2" "-v $IF" "$(dump 0x88fc 20000 10 65535 0.010 thirty_two_bits)"

# The PID directory is created (one level, mode 0775 less the umask) when missing.
# Without -v nothing is printed but the receive threads' socket failures; the PID file holds the PID, no line end.
mkdir -p "$TMP/pid"
env -i PATH="$PATH" ZEL_PIDDIR="$TMP/pid/run" ZEL_RXCONFDIR="$TMP/pid/conf" "$BIN" "$IF" \
  >"$TMP/pid/out" 2>"$TMP/pid/err" &
p=$!
PIDS+=("$p")
pidfile="$TMP/pid/run/zelrxd-$IF.pid"
if wait_for "$pidfile" '.' 5 && [ "$(cat "$pidfile")" == "$p" ] && [ "$(wc -l <"$pidfile")" == 0 ]; then
  ok "PID file path and content"
else
  bad "PID file: $(ls -R "$TMP/pid" 2>&1) [$(cat "$pidfile" 2>&1)] want [$p]"
fi
wait_for "$TMP/pid/err" "Can't create raw socket for $IF" 5 && ! grep -q '^ZEL ' "$TMP/pid/err" &&
  ok "quiet without -v; receive threads report their socket" || bad "quiet start: $(cat "$TMP/pid/err")"
# Neither receive socket opens on an interface that does not exist: after both threads said so, the daemon
# ends with status 1 instead of running with nothing to do.
for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$p" 2>/dev/null; then
  bad "still running on an interface that does not exist"
  kill -TERM "$p"
else
  wait "$p"
  st=$?
  [ "$st" == 1 ] && [ "$(grep -c "^Can't create raw socket for $IF\$" "$TMP/pid/err")" == 2 ] &&
    ok "no receive socket at all: both messages, then status 1" ||
    bad "no receive socket: status $st, stderr $(cat "$TMP/pid/err")"
fi
# A second daemon for the same interface finds the PID file locked by the first: it ends with the PID file's
# status before it detaches, and the first one's file stays as it was. The first one needs an interface that
# exists, to keep running.
if [ -n "$LIVE_IF" ]; then
  mkdir -p "$TMP/lock"
  env -i PATH="$PATH" ZEL_PIDDIR="$TMP/lock/run" ZEL_RXCONFDIR="$TMP/lock/conf" "$BIN" "$LIVE_IF" \
    >"$TMP/lock/out" 2>"$TMP/lock/err" &
  p=$!
  PIDS+=("$p")
  pidfile="$TMP/lock/run/zelrxd-$LIVE_IF.pid"
  wait_for "$pidfile" '.' 5 || bad "no PID file of the first daemon"
  for args in "$LIVE_IF" "-d $LIVE_IF"; do
    # shellcheck disable=SC2086
    env -i PATH="$PATH" ZEL_PIDDIR="$TMP/lock/run" ZEL_RXCONFDIR="$TMP/lock/conf" "$BIN" $args >"$TMP/out" 2>"$TMP/err"
    st=$?
    want="fopen PID: $pidfile is locked by process $p: the daemon runs already"
    [ "$st" == 1 ] && [ "$(cat "$TMP/err")" == "$want" ] && [ "$(cat "$pidfile")" == "$p" ] && kill -0 "$p" &&
      ok "a second daemon [$args] refused, the first one's PID file kept" ||
      bad "second daemon [$args]: status $st, [$(cat "$TMP/err")] want [$want], PID file [$(cat "$pidfile")]"
  done
  kill -TERM "$p"
else
  echo "SKIP: the second daemon's refusal needs root for a network namespace of its own" >&2
fi

# The PID file is named after the program's base name.
ln -s "$BIN" "$TMP/myrxd"
env -i PATH="$PATH" "$TMP/myrxd" -V 2>"$TMP/err"
[ "$(cat "$TMP/err")" == "myrxd, version 0.0.9" ] && ok "version names the base name" || bad "base name: $(cat "$TMP/err")"
mkdir -p "$TMP/base"
env -i PATH="$PATH" ZEL_PIDDIR="$TMP/base" ZEL_RXCONFDIR="$TMP/base" "$TMP/myrxd" "$IF" 2>/dev/null &
p=$!
PIDS+=("$p")
wait_for "$TMP/base/myrxd-$IF.pid" '.' 5 && ok "PID file named after the base name" || bad "no $TMP/base/myrxd-$IF.pid"
kill -TERM "$p"

# A PID file that cannot be created.
touch "$TMP/plainfile"
env -i PATH="$PATH" ZEL_PIDDIR="$TMP/plainfile/sub" "$BIN" "$IF" >"$TMP/out" 2>"$TMP/err"
st=$?
[ "$st" == 1 ] && [ "$(cat "$TMP/err")" == "fopen PID: Not a directory" ] && ok "PID file failure" ||
  bad "PID file failure: status $st, $(cat "$TMP/err")"

# A symbolic link where the PID file belongs is not followed: its target is left alone. With -d this is
# found before the daemon detaches, so the starting process ends with the failure.
mkdir -p "$TMP/sym"
printf keep >"$TMP/sym/target"
ln -s "$TMP/sym/target" "$TMP/sym/zelrxd-$IF.pid"
for args in "$IF" "-d $IF"; do
  # shellcheck disable=SC2086
  env -i PATH="$PATH" ZEL_PIDDIR="$TMP/sym" ZEL_RXCONFDIR="$TMP/sym" "$BIN" $args >"$TMP/out" 2>"$TMP/err"
  st=$?
  [ "$st" == 1 ] && [ "$(cat "$TMP/err")" == "fopen PID: Too many levels of symbolic links" ] &&
    [ "$(cat "$TMP/sym/target")" == keep ] && ok "a symbolic link as the PID file refused [$args]" ||
    bad "symbolic link [$args]: status $st, $(cat "$TMP/err"), target [$(cat "$TMP/sym/target")]"
done

# Daemon mode: the PID file names the process that goes on, standard output still reaches the starter, and a
# relative configuration directory is taken from "/".
if [ -z "$LIVE_IF" ]; then
  echo "SKIP: daemon mode and the default paths need root for a network namespace of their own" >&2
elif [ -x "$CONF" ]; then
  IF=$LIVE_IF
  mkdir -p "$TMP/d/conf"
  "$CONF" "$TMP/d/conf" 1:1:on:l2:1
  (cd "$TMP" && env -i PATH="$PATH" ZEL_PIDDIR="$TMP/d" ZEL_RXCONFDIR="${TMP#/}/d/conf" "$BIN" -d -v "$IF" \
    >"$TMP/d/out" 2>"$TMP/d/err")
  st=$?
  [ "$st" == 0 ] && ok "-d: the starting process ends with 0" || bad "-d status $st"
  grep -q '^Daemonize: enabled$' "$TMP/d/err" && ok "-d in the dump" || bad "-d dump: $(cat "$TMP/d/err")"
  if wait_for "$TMP/d/zelrxd-$IF.pid" '.' 5; then
    dp=$(cat "$TMP/d/zelrxd-$IF.pid")
    PIDS+=("$dp")
    kill -0 "$dp" 2>/dev/null && ok "-d: PID file names the running daemon" || bad "-d: $dp is not running"
    wait_for "$TMP/d/out" '^NUM 1 ID 1 T L2 ' 6 && ok "-d keeps standard output; relative directory from /" ||
      bad "-d output: $(cat "$TMP/d/out") $(cat "$TMP/d/err")"
    # The process that goes on holds the PID file's lock, so that zel-rx reloads it.
    "$ZEL_BIN/zel-rx" -C "$TMP/d/conf" -P "$TMP/d/zelrxd-$IF.pid" -D "$TMP/d/x.db" --add -n 2 >/dev/null 2>"$TMP/err"
    st=$?
    [ "$st" == 0 ] && wait_for "$TMP/d/err" '^ID 2 T ' 5 && ok "-d: zel-rx reloads the daemon" ||
      bad "-d reload: status $st, $(cat "$TMP/err")"
    kill -TERM "$dp"
  else
    bad "-d: no PID file"
  fi
fi

# The default paths, inside a private mount namespace whose /run is its own.
if [ -n "$LIVE_IF" ]; then
  IF=$LIVE_IF
  got=$(unshare --mount --propagation private bash -c '
    mount -t tmpfs zeltest /run || exit 3
    umask 002
    env -i PATH="$PATH" "$1" -v "$2" 2>/run/err >/dev/null &
    p=$!
    for _ in $(seq 100); do [ -s /run/zel/zelrxd-$2.pid ] && break; sleep 0.05; done
    for _ in $(seq 100); do grep -q "Error when processing" /run/err && break; sleep 0.05; done
    kill -TERM $p
    echo "pid=$([ "$(cat /run/zel/zelrxd-$2.pid)" == "$p" ] && echo match) mode=$(stat -c %a /run/zel)"
    grep -E "^(Configuration|Path|Error)" /run/err' _ "$BIN" "$IF")
  want="pid=match mode=775
Configuration files directory: /etc/zel/rx/$IF
Path to PID file: /run/zel/zelrxd-$IF.pid
Error when processing /etc/zel/rx/$IF"
  [ "$got" == "$want" ] && ok "default paths" || bad "default paths: [$got] want [$want]"
fi

if ((FAILS)); then
  echo "$FAILS check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
