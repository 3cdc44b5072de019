#!/usr/bin/env bash
# The demonstration from start to summary: a short run gives every flow its figures, the direct flows
# received exactly what was sent, the two-way flow has its two-way delay, whatever settings files /etc/zel
# holds; the report pages are written and, with -k, kept; the namespaces and the temporary directory are gone
# afterwards, also after an interrupt; without root, programs or namespaces it stops at once with its message.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/flowutil/mounts.sh"
demo=$ZEL_SRC/scripts/demo
# Settings files at /etc/zel (in this test's mount namespace only) that would break every step of the demo
# if it read them: it must not.
mkdir -p "$ZEL_TMP/etc-zel"
for u in zel-rx zel-tx; do
  printf '%s\n' "confdir = /nonexistent/%i" "pid-file = /nonexistent/%i.pid" "db = /nonexistent/%i.db" \
    "maxflows = 1" >"$ZEL_TMP/etc-zel/$u.conf"
done
flowutil_bind_etc_zel "$ZEL_TMP/etc-zel"
# The demo makes its own namespaces; this only checks that the machine can.
zel_new_ns probe probe
export TMPDIR=$ZEL_TMP/tmp
mkdir -p "$TMPDIR"

# A program run with SIGINT at its default, as from a terminal (background jobs of a script ignore it).
run_demo() { # OUT ERR ARGS...
  local out=$1 err=$2
  shift 2
  env --default-signal=INT bash "$demo" "$@" >"$out" 2>"$err"
}

run_demo "$ZEL_TMP/demo.out" "$ZEL_TMP/demo.err" -t 6
st=$?
cat "$ZEL_TMP/demo.out"
[ -s "$ZEL_TMP/demo.err" ] && sed 's/^/stderr: /' "$ZEL_TMP/demo.err"
zel_check "the demo ends with status 0" zel_eq "$st" 0

# The summary table: FLOW NAME TYPE PATH SENT RECEIVED LOST ZEL_US OWNE_US OWFE_US TW_US.
summary=$(sed -n '/^=== summary/,$p' "$ZEL_TMP/demo.out")
zel_check "the summary has its header" grep -qE '^FLOW +NAME +TYPE +PATH +SENT +RECEIVED +LOST +ZEL_US +OWNE_US +OWFE_US +TW_US$' <<<"$summary"
row() { awk -v f="$1" '$1 == f' <<<"$summary"; }
num='^-?[0-9]+\.[0-9]{3}$'
check_row() { # FLOW TYPE PATH DELAY-COLUMNS-WITH-VALUES (8..11) [NOT-AVAILABLE-COLUMN] ; SENT = RECEIVED unless two-way
  local r f=$1 type=$2 path=$3 cols=$4 na=${5:-}
  r=$(row "$f")
  [ -n "$r" ] || { echo "  no row $f" >&2; return 1; }
  read -r -a c <<<"$r"
  ((${#c[@]} == 11)) || { echo "  row $f has ${#c[@]} columns: $r" >&2; return 1; }
  [ "${c[2]}" = "$type" ] && [ "${c[3]}" = "$path" ] || { echo "  row $f: $r" >&2; return 1; }
  ((c[4] > 0)) || { echo "  row $f sent nothing: $r" >&2; return 1; }
  if [ "$path" = 'near>far' ]; then
    [ "${c[5]}" = "${c[4]}" ] && [ "${c[6]}" = 0 ] || { echo "  row $f: received != sent: $r" >&2; return 1; }
  else
    ((c[5] > 0)) || { echo "  row $f received nothing: $r" >&2; return 1; }
  fi
  local i
  for i in 7 8 9 10; do
    if [ "$i" = "$na" ]; then
      [ "${c[$i]}" = N/A ] || { echo "  row $f column $((i + 1)) should be N/A: $r" >&2; return 1; }
    elif [[ " $cols " == *" $i "* ]]; then
      [[ ${c[$i]} =~ $num ]] || { echo "  row $f column $((i + 1)) has no value: $r" >&2; return 1; }
    else
      [ "${c[$i]}" = - ] || { echo "  row $f column $((i + 1)) should be empty: $r" >&2; return 1; }
    fi
  done
}
# veth writes no counters into L2 test frames: they are counted, but give no L2 delay.
zel_check "L2 flow near>far: received = sent, L2 delay N/A" check_row 0001 L2 'near>far' '' 7
zel_check "UDP flow near>far: received = sent, one-way delay present" check_row 0002 UDP 'near>far' 8
zel_check "two-way flow: frames back, TW, OWFE and OWNE present" check_row 0003 UDP 'near>far>near' "8 9 10"
tw=$(row 0003 | awk '{ print $11 }')
zel_check "the two-way delay is positive" awk -v t="$tw" 'BEGIN { exit !(t > 0) }'
# zel-ping's probes across the reflector, in the summary.
ms='[0-9]+\.[0-9]{3}'
zel_check "the summary has zel-ping's probes" grep -qE '^zel-ping -c 5 -i 0\.5 198\.18\.0\.2 on near, through the reflector' <<<"$summary"
zel_check "zel-ping's counts" grep -qxE '  5 sent, [1-5] received, [0-9.]+% lost, 0 duplicates, 0 reordered' <<<"$summary"
zel_check "zel-ping's round trips" grep -qxE "  rtt min/avg/max/mdev = $ms/$ms/$ms/$ms ms" <<<"$summary"
zel_check "zel-ping's two-way delays" grep -qxE "  tw min/avg/max = -?$ms/-?$ms/-?$ms ms" <<<"$summary"
zel_check "zel-ping's reply lines are shown" grep -qE '^49 bytes from 198\.18\.0\.2: seq=0 rtt=' "$ZEL_TMP/demo.out"
zel_check "the demo says the figures are consistent" grep -q '^demo: done: every direct flow received exactly what was sent' "$ZEL_TMP/demo.out"

# The utilities' displays are all there.
zel_check "zel-tx --show-status shows the generator's flows" grep -q '^Transmitter #1 (l2-to-far):' "$ZEL_TMP/demo.out"
zel_check "zel-rx --show-stats shows the far analyzer's flows" grep -q '^Receiver #2 (udp-from-near):' "$ZEL_TMP/demo.out"
zel_check "zel-rx --show-stats shows the two-way block on near" grep -q 'Two-way measurements' "$ZEL_TMP/demo.out"
zel_check "the progress counts the seconds down" grep -qE '^demo: +1 s left' "$ZEL_TMP/demo.out"
zel_check "the progress shows the frames sent so far" grep -qE '^demo: +[0-9]+ s left +sent: #1 [1-9][0-9]*  #2 [1-9]' "$ZEL_TMP/demo.out"

# Nothing is left behind.
nothing_left() { # OUT: the namespaces named in the output and the demo's temporary directory are gone
  local names n
  names=$(grep -oE 'zel-demo-(near|far)-[0-9]+' "$1" | sort -u)
  [ -n "$names" ] || { echo "  the demo named no namespace" >&2; return 1; }
  for n in $names; do
    ip netns list | grep -qw "$n" && { echo "  namespace $n is still there" >&2; return 1; }
  done
  if compgen -G "$TMPDIR/zel-demo.*" >/dev/null; then
    echo "  a temporary directory is left" >&2
    return 1
  fi
  return 0
}
zel_check "namespaces and temporary directory are removed after a run" nothing_left "$ZEL_TMP/demo.out"
zel_check "the demo says where the report pages were written" \
  grep -qE "^demo: report page of the far analyzer: $TMPDIR/zel-demo\.[^/]+/far-report\.html$" "$ZEL_TMP/demo.out"

# With -k the temporary directory stays, with both report pages; the demo says where.
run_demo "$ZEL_TMP/keep.out" "$ZEL_TMP/keep.err" -t 3 -k
st=$?
zel_check "with -k the demo ends with status 0" zel_eq "$st" 0
page=$(sed -n 's/^demo: report page of the far analyzer: //p' "$ZEL_TMP/keep.out")
zel_check "with -k the far analyzer's page is kept" test -s "$page"
zel_check "the far page charts the two direct flows" \
  zel_eq "$(grep -o '<svg class="chart" id="flow-[0-9]*-frames"' "$page" 2>/dev/null | wc -l)" 2
zel_check "the near page charts the two-way flow's delay" \
  grep -q '<svg class="chart" id="flow-3-delay-tw"' "${page%/*}/near-report.html"
zel_check "with -k the demo says the directory is kept" grep -q "^demo: kept ${page%/*}$" "$ZEL_TMP/keep.err"
rm -rf "${page%/*}"

# Ctrl-C in the middle of the measurement.
env --default-signal=INT bash "$demo" -t 30 >"$ZEL_TMP/int.out" 2>"$ZEL_TMP/int.err" &
pid=$!
ZEL_PIDS+=("$pid")
if zel_wait_line "$ZEL_TMP/int.out" 's left' 30; then
  kill -INT "$pid"
  zel_wait_exit "$pid" 15
  zel_check "an interrupted demo ends with status 130" zel_eq "${ZEL_STATUS:-none}" 130
  zel_check "namespaces and temporary directory are removed after Ctrl-C" nothing_left "$ZEL_TMP/int.out"
else
  cat "$ZEL_TMP/int.err" >&2
  zel_check "the second demo started measuring" false
fi

# Without root: at once, with its message. The user runs a copy in a folder that it may enter: the
# checkout's own folder may be closed to it (one under a mode-700 /root).
if command -v setpriv >/dev/null; then
  chmod 711 "$ZEL_TMP"
  install -d -m 755 "$ZEL_TMP/public" "$ZEL_TMP/public/scripts"
  install -m 755 "$demo" "$ZEL_TMP/public/scripts/demo"
  out=$(setpriv --reuid=65534 --regid=65534 --clear-groups bash "$ZEL_TMP/public/scripts/demo" -t 5 2>&1)
  st=$?
  zel_check "without root the demo ends with status 1" zel_eq "$st" 1
  zel_check "without root the demo says it needs root" grep -q 'must run as root' <<<"$out"
fi
# Programs missing from ZEL_BIN: named, at once.
mkdir -p "$ZEL_TMP/partial-bin"
for p in zelgend twamp-reflector zel-tx zel-rx; do ln -s "$ZEL_BIN/$p" "$ZEL_TMP/partial-bin/$p"; done
out=$(ZEL_BIN=$ZEL_TMP/partial-bin bash "$demo" -t 5 2>&1)
zel_check "with programs missing the demo ends with status 1" zel_eq "$?" 1
zel_check "it names the missing programs" grep -q "missing in $ZEL_TMP/partial-bin: zelrxd zel-collect" <<<"$out"
# Where no namespace can be made: said so, nothing left behind.
mkdir -p "$ZEL_TMP/no-netns"
printf '#!/bin/sh\necho "mount --make-shared /run/netns failed: Operation not permitted" >&2\nexit 1\n' \
  >"$ZEL_TMP/no-netns/ip"
chmod +x "$ZEL_TMP/no-netns/ip"
out=$(PATH=$ZEL_TMP/no-netns:$PATH bash "$demo" -t 5 2>&1)
zel_check "without namespaces the demo ends with status 1" zel_eq "$?" 1
zel_check "it says it cannot create network namespaces" grep -q 'cannot create network namespaces here' <<<"$out"
zel_check "and leaves no temporary directory" eval '! compgen -G "$TMPDIR/zel-demo.*" >/dev/null'
# A bad duration is refused before anything is made.
out=$(bash "$demo" -t 1 2>&1)
zel_check "a duration below 3 s is refused with status 2" zel_eq "$?" 2
zel_done
