#!/usr/bin/env bash
# The shipped systemd units: systemd itself accepts them (systemd-analyze verify, the templates instantiated
# for gbe0, the programs' paths pointed at this build), and their reload and start-up commands, expanded as
# systemd expands them, do what the units promise: SIGHUP to the daemon named by its PID file, and an
# existing configuration directory for zelgend; a daemon that fails fails its unit (also through the pipe
# into its collector), which systemd then tries again a few times only, not forever.
# Usage: systemd_units.sh CONFIGURED_UNIT_DIR SBINDIR BINDIR (the installed paths the units were made with)
set -u
units=${1:?usage: systemd_units.sh CONFIGURED_UNIT_DIR SBINDIR BINDIR} sbindir=${2:?} bindir=${3:?}
tmp=$(mktemp -d /tmp/zel-units.XXXXXX)
standin=""
trap '[ -n "$standin" ] && kill "$standin" 2>/dev/null; rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAILED: $*" >&2; fails=$((fails + 1)); }

if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is missing" >&2
  exit 77
fi
mkdir -p "$tmp/units"
for u in zelrxd@ zelgend@; do
  sed "s#$sbindir/#$ZEL_BIN/#g; s#$bindir/#$ZEL_BIN/#g" "$units/$u.service" >"$tmp/units/${u}gbe0.service"
done
for u in twamp-reflector ixu-discovery; do
  sed "s#$sbindir/#$ZEL_BIN/#g; s#$bindir/#$ZEL_BIN/#g" "$units/$u.service" >"$tmp/units/$u.service"
done
out=$(cd "$tmp/units" && SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no ./*.service 2>&1)
st=$?
[ "$st" = 0 ] && [ -z "$out" ] || fail "systemd-analyze verify (status $st): $out"

# value KEY UNIT: the command of one key, with systemd's own expansions for instance gbe0 (%i, and $$ for $).
value() { sed -n "s/^$1=//p" "$units/$2" | sed 's/%i/gbe0/g; s/\$\$/$/g'; }
# A stand-in daemon that notes each SIGHUP, behind the PID file where the daemons write theirs.
mkdir -p "$tmp/run"
for d in zelrxd zelgend; do
  bash -c "trap 'echo hup >>\"$tmp/$d.hups\"' HUP; echo ready >\"$tmp/$d.ready\"; while :; do sleep 0.05; done" &
  standin=$!
  for _ in $(seq 100); do [ -e "$tmp/$d.ready" ] && break; sleep 0.05; done
  printf '%s' "$standin" >"$tmp/run/$d-gbe0.pid"
  cmd=$(value ExecReload "$d@.service")
  [ -n "$cmd" ] || fail "$d@.service has no ExecReload"
  (export ZEL_PIDDIR=$tmp/run; eval "$cmd") || fail "$d@.service: ExecReload failed: $cmd"
  for _ in $(seq 100); do [ -s "$tmp/$d.hups" ] && break; sleep 0.05; done
  [ "$(cat "$tmp/$d.hups" 2>/dev/null)" = hup ] || fail "$d@.service: ExecReload sent no single SIGHUP to the daemon"
  kill "$standin" 2>/dev/null
  wait "$standin" 2>/dev/null
  standin=""
done
cmd=$(value ExecStartPre zelgend@.service)
(export ZEL_TXCONFDIR=$tmp/tx/gbe0; eval "$cmd") && [ -d "$tmp/tx/gbe0" ] ||
  fail "zelgend@.service: ExecStartPre does not make the configuration directory"
# Each daemon's start, with stand-ins for the daemon and the collector: the report stream reaches the
# collector, and the daemon's failure is the command's failure.
mkdir -p "$tmp/standin"
printf '#!/bin/sh\necho "report from $0 on $1"\nexit "${STANDIN_STATUS:-0}"\n' >"$tmp/standin/daemon"
printf '#!/bin/sh\necho "$*" >"%s/collect.args"\ncat >"%s/collected"\n' "$tmp" "$tmp" >"$tmp/standin/zel-collect"
chmod +x "$tmp/standin/daemon" "$tmp/standin/zel-collect"
for d in zelrxd:rx zelgend:tx; do
  name=${d%:*} kind=${d#*:}
  ln -sf daemon "$tmp/standin/$name"
  cmd=$(value ExecStart "$name@.service" | sed "s#$sbindir/#$tmp/standin/#g; s#$bindir/#$tmp/standin/#g")
  rm -f "$tmp/collected" "$tmp/collect.args"
  (export STANDIN_STATUS=0; eval "$cmd") || fail "$name@.service: ExecStart fails with a daemon that ends well"
  [ "$(cat "$tmp/collected" 2>/dev/null)" = "report from $tmp/standin/$name on gbe0" ] &&
    [ "$(cat "$tmp/collect.args" 2>/dev/null)" = "--$kind /var/log/zel/$name-gbe0.db" ] ||
    fail "$name@.service: the report stream does not reach zel-collect --$kind /var/log/zel/$name-gbe0.db"
  (export STANDIN_STATUS=1; eval "$cmd") && fail "$name@.service: a daemon that fails leaves ExecStart successful"
done
# key UNIT KEY: the value of a key (the last one given).
key() { sed -n "s/^$2=//p" "$units/$1" | tail -1; }
for u in zelrxd@ zelgend@ twamp-reflector ixu-discovery; do
  [ "$(key "$u.service" Restart)" = on-failure ] || fail "$u.service restarts after a clean end too"
  interval=$(key "$u.service" StartLimitIntervalSec) burst=$(key "$u.service" StartLimitBurst)
  delay=$(key "$u.service" RestartSec)
  # systemd gives up once burst starts fall within the interval: restarts delay seconds apart must do so.
  [[ $interval =~ ^[0-9]+$ && $burst =~ ^[0-9]+$ && $delay =~ ^[0-9]+$ ]] && ((burst * delay < interval)) ||
    fail "$u.service: restarts every ${delay:-?} s are never stopped by its start limit (${burst:-?} in ${interval:-?} s)"
done
# Each daemon's start pipes it into its collector, database by interface.
grep -q "zelrxd \"\$\$1\" | exec .*zel-collect --rx \"/var/log/zel/zelrxd-\$\$1.db\"' zelrxd %i$" \
  "$units/zelrxd@.service" || fail "zelrxd@.service does not pipe zelrxd into zel-collect --rx"
grep -q "zelgend \"\$\$1\" | exec .*zel-collect --tx \"/var/log/zel/zelgend-\$\$1.db\"' zelgend %i$" \
  "$units/zelgend@.service" || fail "zelgend@.service does not pipe zelgend into zel-collect --tx"

if ((fails)); then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "the 4 units verify, reload with SIGHUP through the PID file, prepare the generator's directory, fail with" \
  "the daemon and stop restarting"
