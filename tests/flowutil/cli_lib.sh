# Shared helper of the command-line tests of zel-rx and zel-tx: a private temporary directory, and table
# rows that run a utility and compare its exit status, standard output and standard error exactly.
#
# Use:  . "$ZEL_SRC/tests/flowutil/cli_lib.sh"
#       expect "what" STATUS "stdout" "stderr" rx -C "$D" --add -n +3
# An expected text of "@any" is not compared; "@re:REGEX" must match somewhere (grep -E).
# The settings files are fixed paths: when the host has one, the test runs under an empty /etc/zel in a
# private mount namespace (root), or is skipped, so that no host setting leaks into the expectations.

set -u
ZEL_BIN=${ZEL_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/bin}
ZEL_SRC=${ZEL_SRC:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}

if [ -e /etc/zel/zel-rx.conf ] || [ -e /etc/zel/zel-tx.conf ]; then
  if [ -z "${ZEL_CLI_MNTNS:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
    ZEL_CLI_MNTNS=1 exec unshare --mount --propagation private \
      bash -c 'mount -t tmpfs zelcli /etc/zel && exec bash "$0" "$@"' "$0" "$@"
  fi
  [ -n "${ZEL_CLI_MNTNS:-}" ] || { echo "SKIP: the host has a settings file in /etc/zel" >&2; exit 77; }
fi

T=$(mktemp -d /tmp/zelcli.XXXXXX)
trap 'rm -rf "$T"' EXIT
. "$ZEL_SRC/tests/lib/check.sh"

# Every row names a PID file and a database (a later -P or -D overrides them): the default paths hold "%i",
# and a run without -i reports each such path.
rx() { "$ZEL_BIN/zel-rx" -P "$T/zelrxd.pid" -D "$T/zelrxd.db" "$@"; }
tx() { "$ZEL_BIN/zel-tx" -P "$T/zelgend.pid" -D "$T/zelgend.db" "$@"; }

# Compares one captured stream with its expectation; prints both on a mismatch.
same_text() {
  local label=$1 want=$2 file=$3
  case $want in
  @any) return 0 ;;
  @re:*)
    grep -qE -- "${want#@re:}" "$file" && return 0
    echo "  $label does not match /${want#@re:}/:" >&2
    sed 's/^/    | /' "$file" >&2
    return 1
    ;;
  esac
  printf '%s' "$want" >"$T/.want"
  cmp -s "$T/.want" "$file" && return 0
  echo "  $label differs (- expected, + got):" >&2
  diff -u "$T/.want" "$file" | tail -n +3 | sed 's/^/    /' >&2
  return 1
}

# expect WHAT STATUS STDOUT STDERR CMD...
expect() {
  local what=$1 want_rc=$2 want_out=$3 want_err=$4
  shift 4
  local rc ok=1
  "$@" >"$T/.out" 2>"$T/.err"
  rc=$?
  CHECKS=$((CHECKS + 1))
  if [ "$rc" != "$want_rc" ]; then
    echo "  status $rc, expected $want_rc" >&2
    ok=0
  fi
  same_text stdout "$want_out" "$T/.out" || ok=0
  same_text stderr "$want_err" "$T/.err" || ok=0
  if ((ok)); then
    echo "ok: $what"
  else
    echo "FAILED: $what   [$*]" >&2
    FAILS=$((FAILS + 1))
  fi
}

# A fingerprint of a directory's names and contents, to show that a run left it as it was.
dir_sum() { (cd "$1" && find . -type f | LC_ALL=C sort | xargs -r sha256sum) 2>/dev/null | sha256sum; }

# newdir NAME: a fresh, empty flow directory under the test's temporary directory.
newdir() { rm -rf "${T:?}/$1" && mkdir -p "$T/$1" && echo "$T/$1"; }

done_checks() {
  if ((FAILS)); then
    echo "$FAILS of $CHECKS check(s) failed" >&2
    exit 1
  fi
  echo "all $CHECKS checks passed"
  exit 0
}
