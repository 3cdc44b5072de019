#!/usr/bin/env bash
# The runit log services of the two daemons start zel-collect on the service's database, and with
# ZEL_METRICS=ADDR:PORT in the service's conf also serve the metrics there, the flow names read from the
# daemon's configuration directory; without it (or empty) no metrics. zel-collect is a stand-in that notes
# its arguments, found first on the script's own PATH.
# Usage: runit_log.sh CONFIGURED_RUNIT_DIR (the build's copy)
set -u
runit=${1:?usage: runit_log.sh CONFIGURED_RUNIT_DIR}
tmp=$(mktemp -d /tmp/zel-runitlog.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"

mkdir -p "$tmp/standin"
printf '#!/bin/sh\necho "$*" >"%s/collect.args"\n' "$tmp" >"$tmp/standin/zel-collect"
chmod +x "$tmp/standin/zel-collect"
n=0
for d in zelrxd:rx:RX zelgend:tx:TX; do
  IFS=: read -r name kind fam <<<"$d"
  # "conf lines (separated by ;)|zel-collect's arguments"; the database is kept in the test's folder.
  while IFS='|' read -r conf want; do
    n=$((n + 1))
    svc=$tmp/$n/$name-gbe3
    mkdir -p "$svc/log"
    sed "s#^PATH=#PATH=$tmp/standin:#" "$runit/$name-gbe0/log/run" >"$svc/log/run"
    chmod +x "$svc/log/run"
    { cat "$ZEL_SRC/scripts/runit/$name-gbe0/conf"; echo "DB=$tmp/$n/db/$name-gbe3.db"; tr ';' '\n' <<<"$conf"; } \
      >"$svc/conf"
    rm -f "$tmp/collect.args"
    (cd "$svc/log" && env -i PATH=/usr/bin:/bin ./run) || fail "$name log/run with conf [$conf] failed"
    got=$(cat "$tmp/collect.args" 2>/dev/null)
    [ "$got" = "--$kind $tmp/$n/db/$name-gbe3.db${want:+ $want}" ] ||
      fail "$name log/run with conf [$conf]: zel-collect $got, not --$kind DB $want"
    [ -d "$tmp/$n/db" ] || fail "$name log/run made no folder for its database"
  done <<CASES
|
ZEL_METRICS=|
ZEL_METRICS=127.0.0.1:9108|--metrics 127.0.0.1:9108 --confdir /etc/zel/$kind/gbe3
ZEL_METRICS=:9109|--metrics :9109 --confdir /etc/zel/$kind/gbe3
ZEL_METRICS=[::1]:9108;ZEL_${fam}CONFDIR=/srv/flows|--metrics [::1]:9108 --confdir /srv/flows
CASES
done

if ((FAILS)); then
  echo "$FAILS check(s) failed" >&2
  exit 1
fi
echo "the log services of zelrxd and zelgend start zel-collect with and without ZEL_METRICS ($n cases)"
