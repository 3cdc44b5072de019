#!/usr/bin/env bash
# The shipped systemd units: systemd itself accepts them (systemd-analyze verify, the templates instantiated
# for gbe0, the programs' paths pointed at this build), and their reload and start-up commands, expanded as
# systemd expands them, do what the units promise: SIGHUP to the daemon named by its PID file, and an
# existing configuration directory for zelgend.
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
# Each daemon's start pipes it into its collector, database by interface.
grep -q "zelrxd \"\$\$1\" | exec .*zel-collect --rx \"/var/log/zel/zelrxd-\$\$1.db\"' zelrxd %i$" \
  "$units/zelrxd@.service" || fail "zelrxd@.service does not pipe zelrxd into zel-collect --rx"
grep -q "zelgend \"\$\$1\" | exec .*zel-collect --tx \"/var/log/zel/zelgend-\$\$1.db\"' zelgend %i$" \
  "$units/zelgend@.service" || fail "zelgend@.service does not pipe zelgend into zel-collect --tx"

if ((fails)); then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "the 4 units verify, reload with SIGHUP through the PID file and prepare the generator's directory"
