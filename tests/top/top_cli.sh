#!/bin/bash
# zel-top as a program over databases that zel-collect built from the recorded streams of this folder
# (analyzer_stream.txt, generator_stream.txt), with the flow names of rxconf: two views compared whole, off a
# terminal (no escape byte) and on one (through script's pseudo-terminal: drawn in place, q and Ctrl-C end
# it, the terminal is put back); a view that follows the database as the collector adds to it; and the
# command line's faults.
set -u
BIN=${ZEL_BIN:?}
FIX=${ZEL_SRC:?}/tests/top
TMP=$(mktemp -d /tmp/zeltop.XXXXXX)
LIVE=""
cleanup() {
  [ -n "$LIVE" ] && kill -KILL "$LIVE" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT
export TZ=UTC
. "$ZEL_SRC/tests/lib/check.sh"
# Strips the ANSI sequences and carriage returns of a terminal's output.
plain() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$1"; }

"$BIN/zel-collect" --rx "$TMP/rx.db" <"$FIX/analyzer_stream.txt" || { echo "FAIL: analyzer fixture" >&2; exit 1; }
"$BIN/zel-collect" --tx "$TMP/tx.db" <"$FIX/generator_stream.txt" || { echo "FAIL: generator fixture" >&2; exit 1; }
TOP=("$BIN/zel-top" -D "$TMP/rx.db" -T "$TMP/tx.db" -C "$FIX/rxconf")

# Off a terminal: two views as plain lines, an empty line between them, the paths as given.
(cd "$TMP" && "$BIN/zel-top" -D rx.db -T tx.db -C "$FIX/rxconf" -n 2 -d 0.1 >view.txt 2>err)
check "two views: exit 0" eq "$?" 0
check "nothing on standard error" eq "$(cat "$TMP/err")" ""
check "the views, whole" diff -u "$FIX/expected/view.txt" "$TMP/view.txt"
check "not a single escape byte" eq "$(tr -dc '\033' <"$TMP/view.txt" | wc -c)" 0
check "the databases are not written" eq "$(ls "$TMP" | grep -c '\.db-journal$')" 0

# Without a generator database and without names: no generator columns, "-" for each name.
"$BIN/zel-top" -D "$TMP/rx.db" -n 1 >"$TMP/bare.txt"
check "without -T and -C: exit 0" eq "$?" 0
check "... no generator columns" eq "$(sed -n 2p "$TMP/bare.txt" | grep -c SENT)" 0
check "... no names" eq "$(sed -n 3p "$TMP/bare.txt" | cut -c1-17)" "0001 -           "

# On a terminal with -n: drawn in place where the cursor was, each line cut to the window, the last view
# left on the screen.
if command -v script >/dev/null; then
  # script runs its command with $SHELL: bash, which outlives a child that handles Ctrl-C (a plain sh dies
  # of the same signal before it prints the status).
  export SHELL=/bin/bash
  timeout 30 script -qec "stty cols 100 rows 20; ${TOP[*]} -n 2 -d 0.1; echo exit=\$?" /dev/null \
    </dev/null >"$TMP/tty.txt"
  check "on a terminal: exit 0" has "$TMP/tty.txt" 'exit=0'
  check "... not on the alternate screen" eq "$(grep -c $'\x1b\\[?1049' "$TMP/tty.txt")" 0
  check "... the second view over the first" eq "$(grep -o $'\r\x1b\\[6A' "$TMP/tty.txt" | wc -l)" 1
  check "... the cursor shown again" has "$TMP/tty.txt" $'\x1b\\[?25hexit=0'
  check "... each line cut to the window" eq "$(plain "$TMP/tty.txt" | grep '^0002' | sort -u)" \
    "$(sed -n 4p "$FIX/expected/view.txt" | cut -c1-100)"
  # Until q or Ctrl-C: on the alternate screen, each view drawn from the top, all put back at the end.
  for key in q $'\003'; do
    name=$([ "$key" = q ] && echo q || echo Ctrl-C)
    # The key arrives once the first view is drawn; the terminal's modes before and after must agree.
    (wait_for "$TMP/key.txt" 'FLOW NAME' -F && printf '%s' "$key") |
      timeout 30 script -qfec "stty -g; ${TOP[*]} -d 0.1; echo exit=\$?; stty -g" /dev/null >"$TMP/key.txt"
    check "$name ends the view: exit 0" has "$TMP/key.txt" 'exit=0'
    check "... drawn on the alternate screen from the top" has "$TMP/key.txt" $'\x1b\\[?1049h\x1b\\[?25l\x1b\\[H'
    check "... and left, the cursor shown again" has "$TMP/key.txt" $'\x1b\\[?25h\x1b\\[?1049lexit=0'
    modes=$(plain "$TMP/key.txt" | grep -E '^[0-9a-f]+(:[0-9a-f]+)+$')
    check "... the terminal is put back" eq "$(wc -l <<<"$modes") $(sort -u <<<"$modes" | wc -l)" "2 1"
  done
else
  echo "skip: script is missing; the terminal checks need it"
fi

# The view follows the database: a record the collector adds shows in a later view; Ctrl-C ends it.
"$BIN/zel-top" -D "$TMP/rx.db" -d 0.1 >"$TMP/live.txt" 2>&1 &
LIVE=$!
check "a live view starts" wait_for "$TMP/live.txt" '0003 -' -F
line="NUM 3 ID 7 T UDP TS 1798362160 ELA 60 P 600 B 38400 ZELAVGD 0.000 ZELMAXD 0.000 ZELMIND 0.000 ZELJ 0.000"
line+=" OWNEAVGD 5.000 OWNEMAXD 7.000 OWNEMIND 5.000 OWNEJ 0.200 OWFEAVGD NULL OWFEMAXD NULL OWFEMIND NULL OWFEJ"
line+=" NULL TWAVGD NULL TWMAXD NULL TWMIND NULL TWJ NULL FL 2 DUP 0 REO 0"
printf 'RESULTS {\n%s\n}\n' "$line" | "$BIN/zel-collect" --rx "$TMP/rx.db"
check "... shows the new record" wait_for "$TMP/live.txt" \
  "0003 -            UDP       10.0    5.12k      2   0.332         600         2     0.332" -F
kill -INT "$LIVE"
wait "$LIVE"
check "... and Ctrl-C ends it with 0" eq "$?" 0
LIVE=""

# The command line's faults and the databases it cannot read.
"$BIN/zel-top" --help >"$TMP/help.txt" 2>"$TMP/err"
check "--help: exit 0" eq "$?" 0
check "... the usage on standard output" has "$TMP/help.txt" '^Usage: zel-top'
check "--version" eq "$("$BIN/zel-top" --version | cut -d' ' -f1)" zel-top
for args in "-n 0" "-d 0" "-d x" "-q" "extra" "-D"; do
  # shellcheck disable=SC2086
  "$BIN/zel-top" -D "$TMP/rx.db" $args >"$TMP/out" 2>"$TMP/err"
  check "zel-top $args: exit 2" eq "$?" 2
  check "... with a message and nothing on standard output" eq "$(wc -c <"$TMP/out") $(grep -c 'zel-top: ' "$TMP/err")" "0 1"
done
"$BIN/zel-top" -n 1 >/dev/null 2>"$TMP/err"
check "no interface and no database: exit 2" eq "$?" 2
check "... names -i" has "$TMP/err" '-i IFACE'
"$BIN/zel-top" -D "$TMP/none.db" -n 1 >/dev/null 2>"$TMP/err"
check "a missing database: exit 1" eq "$?" 1
check "... the message names it" has "$TMP/err" "$TMP/none.db: No such file or directory"
check "... and it is not created" test ! -e "$TMP/none.db"
"$BIN/zel-top" -D "$TMP/rx.db" -T "$TMP/none-tx.db" -n 1 >/dev/null 2>"$TMP/err"
check "a missing generator database given with -T: exit 1" eq "$?" 1
check "... not created either" test ! -e "$TMP/none-tx.db"
"$BIN/zel-top" -D "$TMP/tx.db" -n 1 >/dev/null 2>"$TMP/err"
check "a generator database as the analyzer's: exit 1" eq "$?" 1
check "... the message says so" has "$TMP/err" "$TMP/tx.db: not an analyzer statistics database"
"$BIN/zel-top" -i "zeltop-none-$$" -n 1 >/dev/null 2>"$TMP/err"
check "the default path of an interface: exit 1" eq "$?" 1
check "... the message names the path" has "$TMP/err" "/var/log/zel/zelrxd-zeltop-none-$$.db"

checks_done
