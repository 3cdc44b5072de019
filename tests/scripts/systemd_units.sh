#!/usr/bin/env bash
# The shipped systemd units: systemd itself accepts them (systemd-analyze verify, the templates instantiated
# for gbe0, the programs' paths pointed at this build), and their reload and start-up commands, expanded as
# systemd expands them, do what the units promise: SIGHUP to the daemon named by its PID file, and an
# existing configuration directory for zelgend; a daemon that fails fails its unit (also through the pipe
# into its collector), which systemd then tries again a few times only, not forever; ZEL_METRICS in the
# environment files switches the collector's metrics on. Warnings about other packages' units are left aside.
# Usage: systemd_units.sh CONFIGURED_UNIT_DIR SBINDIR BINDIR (the installed paths the units were made with)
set -u
units=${1:?usage: systemd_units.sh CONFIGURED_UNIT_DIR SBINDIR BINDIR} sbindir=${2:?} bindir=${3:?}
tmp=$(mktemp -d /tmp/zel-units.XXXXXX)
standin=""
trap '[ -n "$standin" ] && kill "$standin" 2>/dev/null; rm -rf "$tmp"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"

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
. "$ZEL_SRC/tests/scripts/verify_units.sh"
out=$(verify_own_units "$tmp/units" 2>"$tmp/verify.aside") || fail "systemd-analyze verify: $out"
# Another package's unit in a target that ours meet, with a warning of its own (as a package that runs its
# service as nobody has): left aside, while the same warning in one of ours still fails.
mkdir -p "$tmp/other/multi-user.target.wants" "$tmp/faulty"
printf '[Service]\nUser=nobody\nExecStart=/bin/true\n[Install]\nWantedBy=multi-user.target\n' \
  >"$tmp/other/zel-test-other.service"
ln -s ../zel-test-other.service "$tmp/other/multi-user.target.wants/zel-test-other.service"
out=$(SYSTEMD_UNIT_PATH=$tmp/other: verify_own_units "$tmp/units" 2>"$tmp/verify.aside") ||
  fail "systemd-analyze verify fails on another package's unit's warning: $out"
grep -q "zel-test-other.service:.*nobody" "$tmp/verify.aside" ||
  fail "the other package's warning was not seen (nothing was left aside): $(cat "$tmp/verify.aside")"
cp "$tmp/units/"*.service "$tmp/faulty/"
sed -i 's/^\[Service\]$/[Service]\nUser=nobody/' "$tmp/faulty/twamp-reflector.service"
out=$(SYSTEMD_UNIT_PATH=$tmp/other: verify_own_units "$tmp/faulty" 2>/dev/null) &&
  fail "a warning about one of our own units is left aside too"
grep -q "twamp-reflector.service:.*nobody" <<<"$out" || fail "our own unit's warning is not named: $out"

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
for d in zelrxd:rx:RX zelgend:tx:TX; do
  IFS=: read -r name kind fam <<<"$d"
  ln -sf daemon "$tmp/standin/$name"
  cmd=$(value ExecStart "$name@.service" | sed "s#$sbindir/#$tmp/standin/#g; s#$bindir/#$tmp/standin/#g")
  rm -f "$tmp/collected" "$tmp/collect.args"
  (export STANDIN_STATUS=0; eval "$cmd") || fail "$name@.service: ExecStart fails with a daemon that ends well"
  [ "$(cat "$tmp/collected" 2>/dev/null)" = "report from $tmp/standin/$name on gbe0" ] &&
    [ "$(cat "$tmp/collect.args" 2>/dev/null)" = "--$kind /var/log/zel/$name-gbe0.db" ] ||
    fail "$name@.service: the report stream does not reach zel-collect --$kind /var/log/zel/$name-gbe0.db"
  (export STANDIN_STATUS=1; eval "$cmd") && fail "$name@.service: a daemon that fails leaves ExecStart successful"
  # ZEL_METRICS from the unit's environment files, passed through as it is written (an empty one is none);
  # the metrics' flow names come from the daemon's configuration directory: "ZEL_METRICS|CONFDIR|arguments".
  while IFS='|' read -r metrics confdir want; do
    rm -f "$tmp/collect.args"
    (export STANDIN_STATUS=0 ZEL_METRICS=$metrics; [ -n "$confdir" ] && export "ZEL_${fam}CONFDIR=$confdir"
      eval "$cmd") >/dev/null || fail "$name@.service: ExecStart fails with ZEL_METRICS=$metrics"
    [ "$(cat "$tmp/collect.args" 2>/dev/null)" = "$want" ] ||
      fail "$name@.service with ZEL_METRICS=$metrics: zel-collect $(cat "$tmp/collect.args" 2>/dev/null), not $want"
  done <<EOF
||--$kind /var/log/zel/$name-gbe0.db
127.0.0.1:9108||--$kind /var/log/zel/$name-gbe0.db --metrics 127.0.0.1:9108 --confdir /etc/zel/$kind/gbe0
:9108||--$kind /var/log/zel/$name-gbe0.db --metrics :9108 --confdir /etc/zel/$kind/gbe0
[::1]:9108|/srv/flows|--$kind /var/log/zel/$name-gbe0.db --metrics [::1]:9108 --confdir /srv/flows
EOF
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
grep -q "zelrxd \"\$\$1\" | exec .*zel-collect --rx \"/var/log/zel/zelrxd-\$\$1.db\"\( [^|]*\)\{0,1\}' zelrxd %i$" \
  "$units/zelrxd@.service" || fail "zelrxd@.service does not pipe zelrxd into zel-collect --rx"
grep -q "zelgend \"\$\$1\" | exec .*zel-collect --tx \"/var/log/zel/zelgend-\$\$1.db\"\( [^|]*\)\{0,1\}' zelgend %i$" \
  "$units/zelgend@.service" || fail "zelgend@.service does not pipe zelgend into zel-collect --tx"

if ((FAILS)); then
  echo "$FAILS check(s) failed" >&2
  exit 1
fi
echo "the 4 units verify, reload with SIGHUP through the PID file, prepare the generator's directory, fail with" \
  "the daemon and stop restarting"
