# Shared helper of the start-up and file fault tests: the network test harness, a private mount namespace
# (tiny file systems and a clean /etc/zel are mounted there, never on the host), a way to run a program as
# root without the right to bypass file permissions, snapshots that prove a fault lost nothing, and a table
# row that checks a failing run's status and message.
#
# Use:  . "$ZEL_SRC/tests/robust/robust_lib.sh" "$@"
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
[ "$(id -u)" = 0 ] || zel_skip_or_fail "fault tests need root (mounts, capabilities)"
command -v setpriv >/dev/null || zel_skip_or_fail "setpriv is missing"
# A settings file of the host would change what the utilities do.
[ -d /etc/zel ] && mount -t tmpfs zelrobust /etc/zel

# Root without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH: permission bits hold for it as for anybody, so a
# directory of mode 000 is unreadable, while the rest of root's rights (raw sockets) stay.
NOCAP=(setpriv --bounding-set -dac_override,-dac_read_search --inh-caps -dac_override,-dac_read_search)

# snapshot DIR: every entry with its type, mode and size, and every file's checksum.
snapshot() {
  (cd "$1" && find . -printf '%p %y %m %s\n' | sort && find . -type f -exec sha1sum {} + | sort)
}

# run NAME CMD...: runs with a deadline; status in RC, output in $ZEL_TMP/NAME.out and NAME.err.
run() {
  local name=$1
  shift
  timeout 20 "$@" >"$ZEL_TMP/$name.out" 2>"$ZEL_TMP/$name.err"
  RC=$?
}

# expect WHAT STATUS MESSAGE CMD...: the run ends with STATUS and its standard error holds MESSAGE as a whole
# line.
expect() {
  local what=$1 status=$2 message=$3
  shift 3
  run expect "$@"
  zel_check "$what: status $status" zel_eq "$RC" "$status"
  zel_check "$what: message" grep -qFx -- "$message" "$ZEL_TMP/expect.err"
  [ "$RC" = "$status" ] && grep -qFx -- "$message" "$ZEL_TMP/expect.err" ||
    sed 's/^/    | /' "$ZEL_TMP/expect.err" >&2
}

# same_snapshot WHAT DIR SNAPSHOT-FILE: nothing in DIR changed.
same_snapshot() {
  local what=$1 dir=$2 before=$3
  snapshot "$dir" >"$ZEL_TMP/after.snap"
  zel_check "$what" cmp -s "$before" "$ZEL_TMP/after.snap"
  cmp -s "$before" "$ZEL_TMP/after.snap" || diff "$before" "$ZEL_TMP/after.snap" | sed 's/^/    /' >&2
}
