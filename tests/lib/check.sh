# Assertions of the shell tests: each check records its result and the run goes on, so that one run reports
# every fault; checks_done ends the test with the tally.
#
# Use:  . "$ZEL_SRC/tests/lib/check.sh"
#       check "what is checked" eq "$got" "$want"
#       checks_done

FAILS=${FAILS:-0}
CHECKS=${CHECKS:-0}

# check WHAT CMD...: "ok: WHAT" when CMD succeeds, "FAILED: WHAT" on standard error when it fails.
check() {
  local what=$1
  shift
  CHECKS=$((CHECKS + 1))
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    FAILS=$((FAILS + 1))
  fi
}

# fail WHAT: records a fault found without check ("cond || fail WHAT").
fail() {
  echo "FAILED: $*" >&2
  FAILS=$((FAILS + 1))
}

# eq GOT WANT: the same text.
eq() { [ "$1" = "$2" ] || { echo "  expected [$2], got [$1]" >&2; return 1; }; }
# has FILE TEXT, hasnt FILE TEXT: a line of the file matches the regular expression TEXT, or none does.
has() { grep -q -- "$2" "$1" || { echo "  no [$2] in $1" >&2; return 1; }; }
hasnt() { ! grep -q -- "$2" "$1" || { echo "  [$2] in $1" >&2; return 1; }; }
# same_file GOT WANT: the same bytes; the difference is shown.
same_file() { diff -u "$2" "$1" >&2; }

# wait_for FILE PATTERN [-F]: waits up to 20 s (a machine busy with sanitizer builds is slow) for a line of
# the file that matches the regular expression, or with -F contains the text.
wait_for() {
  local i
  for i in $(seq 400); do
    grep -q ${3:-} -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# Ends the test: status 0 when no check failed, 1 otherwise.
checks_done() {
  if ((FAILS)); then
    echo "$FAILS check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
