#!/usr/bin/env bash
# One command-line convention across the programs: --help and --version of every program (standard output,
# status 0, one version line naming the program's own version and the package's), -h and -V where they keep
# another stream or status, status 2 for a command line the toolset's own tools do not accept, and the
# warnings of zel-rx and zel-tx about flows that no receiver would count as meant (one line each on standard
# error, the change made, the status unchanged). Everything runs in namespaces of the test's own, so that a
# program that started instead of answering reaches nothing on the host; in a private mount namespace the
# resolver has no name server, so a name that does not resolve fails at once.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
zel_setup_pair
: >"$ZEL_TMP/resolv.conf"
mount --bind "$ZEL_TMP/resolv.conf" /etc/resolv.conf 2>/dev/null ||
  echo "note: /etc/resolv.conf kept; a name that does not resolve may take the resolver's time" >&2
B=$ZEL_BIN
PKG=$(sed -n 's/^project(zel VERSION \([0-9.]*\).*/\1/p' "$ZEL_SRC/CMakeLists.txt")
[ -n "$PKG" ] || zel_skip_or_fail "no package version in $ZEL_SRC/CMakeLists.txt"

# run NAME CMD...: in side A with a deadline (a program that starts serving ends as 124); RC, NAME.out/.err.
run() {
  local name=$1
  shift
  zel_in A timeout 5 "$@" >"$ZEL_TMP/$name.out" 2>"$ZEL_TMP/$name.err" </dev/null
  RC=$?
}
re() { grep -qE -- "$2" <<<"$1" || { echo "  [$1] does not match /$2/" >&2; return 1; }; }

# --- --help and --version of every program -------------------------------------------------------------
# program | its own version (- for the package's) | the first line of its help
PROGRAMS=(
  "zelrxd|0.0.9|^zelrxd <iface> --- The ZEL analyzer daemon$"
  "zelgend|0.1.0|^Usage: zelgend <iface> \[-vhV\]$"
  "zel-rx|0.1.6|^Usage: zel-rx \[ options \] "
  "zel-tx|0.1.6|^Usage: zel-tx \[ options \] "
  "twamp-reflector|-|^Usage: twamp-reflector "
  "ixu-discovery|-|^ixu-discovery server$"
  "zel-collect|-|^NAME$"
  "zel-report|-|^Usage: zel-report "
  "zel-ping|-|^Usage: zel-ping "
  "zel-top|-|^Usage: zel-top "
  "zel-sat|-|^Usage: zel-sat rfc2544 "
)
for row in "${PROGRAMS[@]}"; do
  IFS='|' read -r prog own first <<<"$row"
  [ "$own" = - ] && own=$PKG
  run help "$B/$prog" --help
  zel_check "$prog --help: status 0, nothing on standard error" zel_eq "$RC $(cat "$ZEL_TMP/help.err")" "0 "
  zel_check "$prog --help: the usage on standard output" re "$(head -1 "$ZEL_TMP/help.out")" "$first"
  run version "$B/$prog" --version
  zel_check "$prog --version: status 0, nothing on standard error" zel_eq "$RC $(cat "$ZEL_TMP/version.err")" "0 "
  zel_check "$prog --version: one line" zel_eq "$(wc -l <"$ZEL_TMP/version.out")" 1
  zel_check "$prog --version: program, own version, package version" \
    re "$(cat "$ZEL_TMP/version.out")" "^$prog - [^,]+, version ${own//./\\.} \(zel ${PKG//./\\.}\)$"
done

# -h and -V keep their own stream and status where theirs differ from the long forms'.
# arguments | status | the stream that carries the text | a line it must have
SHORT=(
  "zelrxd -h|0|err|^  -V --- print version$"
  "zelrxd -V|0|err|^zelrxd, version 0\.0\.9$"
  "ixu-discovery -h|1|out|^  -p <PORT> --- set port for listen$"
)
for row in "${SHORT[@]}"; do
  IFS='|' read -r args status stream line <<<"$row"
  read -r -a argv <<<"$args"
  run short "$B/${argv[0]}" "${argv[@]:1}"
  other=out
  [ "$stream" = out ] && other=err
  zel_check "$args: status $status" zel_eq "$RC" "$status"
  zel_check "$args: on standard $stream" grep -qE -- "$line" "$ZEL_TMP/short.$stream"
  zel_check "$args: nothing on the other stream" test ! -s "$ZEL_TMP/short.$other"
done
# --version among other options still only prints: zelgend's -V goes on with start-up, --version does not.
run genver "$B/zelgend" --version lo
zel_check "zelgend --version lo: the version line only, status 0" \
  zel_eq "$RC $(cat "$ZEL_TMP/genver.out")" "0 zelgend - ZEL generator, version 0.1.0 (zel $PKG)"
run discver "$B/ixu-discovery" -p 40999 --version
zel_check "ixu-discovery --version: no unknown letters named, nothing served" \
  zel_eq "$RC $(cat "$ZEL_TMP/discver.err")" "0 "

# --- usage errors of the toolset's own tools: status 2 ----------------------------------------------------
USAGE=(
  "zel-collect --bogus"
  "zel-collect"
  "zel-collect --rx $ZEL_TMP/u.db extra"
  "zel-collect --rx $ZEL_TMP/u.db --tx $ZEL_TMP/v.db"
  "zel-report --bogus $ZEL_TMP/u.db"
  "zel-report"
  "zel-report --from yesterday $ZEL_TMP/u.db"
  "zel-ping -x $ZEL_IP_B"
  "zel-ping"
  "zel-ping -c 0 $ZEL_IP_B"
  "zel-top --bogus"
  "zel-top -n 0 -D $ZEL_TMP/u.db"
  "zel-sat"
  "zel-sat rfc2544 --trial 0.5s $ZEL_IP_B"
  "zel-sat y1564 $ZEL_IP_B"
  "zel-sat rfc2544 --bogus -D $ZEL_TMP/u.db $ZEL_IP_B"
)
for args in "${USAGE[@]}"; do
  read -r -a argv <<<"$args"
  run usage "$B/${argv[0]}" "${argv[@]:1}"
  zel_check "[$args]: status 2" zel_eq "$RC" 2
  zel_check "[$args]: says why on standard error" test -s "$ZEL_TMP/usage.err"
done
zel_check "no usage error made a database" test ! -e "$ZEL_TMP/u.db" -a ! -e "$ZEL_TMP/v.db"

# --- warnings of zel-rx and zel-tx --------------------------------------------------------------------------
# gbe0 of side A has the MTU 1500: the largest frame is 1518 bytes, 1522 with one VLAN tag, and 1518 again
# with two (the kernel allows one tag beyond the MTU only).
# name | utility | flows made first | the change | interface | status | standard error (\n between lines)
W_ID0="Warning: flow %s has flow ID 0, which no receiver counts."
W_SHARE="Warning: flows %s and %s share flow ID %s; a receiver cannot tell them apart."
W_HOST="Warning: flow %s: destination host \"%s\" does not resolve; the generator cannot send the flow."
W_SIZE="Warning: flow %s has frame size %s B, above the %s B that gbe0 can send (MTU 1500 plus header)."
w() { # FORMAT ARGS...
  local f=$1
  shift
  # shellcheck disable=SC2059
  printf "$f" "$@"
}
H="-H $ZEL_IP_B"
M="-M 02:00:00:00:00:02"
WARN=(
  "rx: UDP flow ID 0|rx||--add -n 0 -l udp|gbe0|0|$(w "$W_ID0" 0000)"
  "rx: UDP flow 1|rx||--add -n 1 -l udp|gbe0|0|"
  "rx: an L2 flow of ID 0 is counted|rx||--add -n 0 -l l2|gbe0|0|"
  "rx: a modify to ID 0|rx|--add -n 3 -l udp|-n 3 -F 0|gbe0|0|$(w "$W_ID0" 0003)"
  "rx: a modify away from ID 0|rx|--add -n 0 -l udp|-n 0 -F 5|gbe0|0|"
  "rx: two flows of one ID|rx|--add -n 1 -l udp|--add -n 2 -l udp -F 1|gbe0|0|$(w "$W_SHARE" 0001 0002 1)"
  "rx: a range of one ID, once per flow|rx||--add -n 1-3 -l l2 -F 7|gbe0|0|$(w "$W_SHARE" 0001 0002 7)\n$(w "$W_SHARE" 0001 0003 7)"
  "rx: IDs counted up from a base share none|rx||--add -n 1-3 -l udp -F 11+|gbe0|0|"
  "rx: a refused change warns of nothing|rx||--add -n 0 -l udp -t 0|gbe0|2|Error: The configuration is not valid!"
  "tx: UDP flow ID 0|tx||--add -n 0 -l udp $H|gbe0|0|$(w "$W_ID0" 0000)"
  "tx: a host that does not resolve|tx||--add -n 1 -l udp -H nohost.invalid|gbe0|0|$(w "$W_HOST" 0001 nohost.invalid)"
  "tx: an L2 flow needs no host|tx||--add -n 1 -l l2 $M|gbe0|0|"
  "tx: the largest untagged frame|tx||--add -n 1 -l udp $H -s 1518|gbe0|0|"
  "tx: one byte more|tx||--add -n 1 -l udp $H -s 1519|gbe0|0|$(w "$W_SIZE" 0001 1519 1518)"
  "tx: one VLAN tag, 4 bytes more|tx||--add -n 1 -l l2 $M -T 5:1 -s 1522|gbe0|0|"
  "tx: one VLAN tag, one byte more|tx||--add -n 1 -l l2 $M -Q 5:1 -s 1523|gbe0|0|$(w "$W_SIZE" 0001 1523 1522)"
  "tx: two VLAN tags, no more than none|tx||--add -n 1 -l l2 $M -T 5:1 -Q 6:1 -s 1519|gbe0|0|$(w "$W_SIZE" 0001 1519 1518)"
  "tx: a modify of the frame size|tx|--add -n 1 -l udp $H|-n 1 -s 9000|gbe0|0|$(w "$W_SIZE" 0001 9000 1518)"
  "tx: an interface that is not here is not checked|tx||--add -n 1 -l udp $H -s 9000|nosuch0|0|"
  "tx: one ID across layers|tx|--add -n 1 -l l2 $M|--add -n 2 -l udp $H -F 1|gbe0|0|$(w "$W_SHARE" 0001 0002 1)"
  "tx: every warning of one flow, in order|tx|--add -n 1 -l udp $H|--add -n 0 -l udp -H nohost.invalid -s 2000 -F 1|gbe0|0|$(w "$W_SHARE" 0000 0001 1)\n$(w "$W_HOST" 0000 nohost.invalid)\n$(w "$W_SIZE" 0000 2000 1518)"
)
n=0
for row in "${WARN[@]}"; do
  IFS='|' read -r name util setup change iface status want <<<"$row"
  n=$((n + 1))
  dir=$ZEL_TMP/w$n
  mkdir -p "$dir"
  if [ -n "$setup" ]; then
    eval "set -- $setup"
    zel_in A "$B/zel-$util" -C "$dir" -i "$iface" -A "$@" >/dev/null 2>&1
  fi
  before=$(cd "$dir" && ls && cat -- * 2>/dev/null | md5sum)
  eval "set -- $change"
  run warn "$B/zel-$util" -C "$dir" -i "$iface" -A "$@"
  printf -v want_text '%b' "$want"
  zel_check "$name: status $status" zel_eq "$RC" "$status"
  zel_check "$name: standard error" zel_eq "$(cat "$ZEL_TMP/warn.err")" "$want_text"
  zel_check "$name: no warning on standard output" eval "! grep -q Warning '$ZEL_TMP/warn.out'"
  after=$(cd "$dir" && ls && cat -- * 2>/dev/null | md5sum)
  if [ "$status" = 0 ]; then
    zel_check "$name: the change was made" test "$after" != "$before"
  else
    zel_check "$name: nothing was written" zel_eq "$after" "$before"
  fi
done

zel_done
