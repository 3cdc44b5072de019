#!/usr/bin/env bash
# Start-up of zelgend: help and option handling, the exit status of each failing step, the PID file (named
# after the program's own base name, in /run/zel by default, overwriting an older one whole, left behind when
# the configuration directory is missing), refused settings, and start-up with no slots or extra arguments.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_new_ns NS s
gen=$ZEL_BIN/zelgend

# run OUT-NAME CMD...: runs in the namespace with a deadline; status in RC, output in $ZEL_TMP/OUT-NAME.out/.err
run() {
  local name=$1
  shift
  timeout 10 ip netns exec "$NS" "$@" >"$ZEL_TMP/$name.out" 2>"$ZEL_TMP/$name.err"
  RC=$?
}

help_text=$(printf 'Usage: zelgend <iface> [-vhV]\n\nOptions:\n')
for args in "" "-h" "--help" "lo -h"; do
  # shellcheck disable=SC2086
  run help "$gen" $args
  zel_check "help for [$args] exits 0" zel_eq "$RC" 0
  zel_check "help for [$args] starts with the usage header" zel_eq "$(head -c ${#help_text} "$ZEL_TMP/help.out")" "$help_text"
  zel_check "help for [$args] lists -v" grep -q -- '-v, --verbose.*verbose mode' "$ZEL_TMP/help.out"
  zel_check "help for [$args] lists -h" grep -q -- 'print the brief help page and exit.' "$ZEL_TMP/help.out"
  zel_check "help for [$args] ends with an empty line" zel_eq "$(tail -c 2 "$ZEL_TMP/help.out" | od -An -c | tr -d ' ')" '\n\n'
done

# -V prints the version and start-up goes on: without an interface that means the help page.
run version "$gen" -V
zel_check "-V then no interface exits 0" zel_eq "$RC" 0
zel_check "-V prints name, description and version" grep -q 'zelgend.*ZEL generator.*0\.1\.0' "$ZEL_TMP/version.out"
zel_check "-V goes on to the help page" grep -q '^Usage: zelgend <iface> \[-vhV\]$' "$ZEL_TMP/version.out"

run bad "$gen" -x lo
zel_check "unknown option exits 255" zel_eq "$RC" 255
run bad "$gen" --no-such-option lo
zel_check "unknown long option exits 255" zel_eq "$RC" 255

# An empty name is no interface either (the socket would be bound to none and send nowhere).
for dev in nosuch0 ""; do
  run nodev env ZEL_PIDDIR="$ZEL_TMP" ZEL_TXCONFDIR="$GEN_DIR" "$gen" "$dev"
  zel_check "missing interface [$dev] exits 1" zel_eq "$RC" 1
  zel_check "missing interface [$dev] reports the raw socket" zel_eq "$(tail -1 "$ZEL_TMP/nodev.err")" "Can't create raw socket for $dev"
  zel_check "missing interface [$dev] leaves no PID file" test ! -e "$ZEL_TMP/zelgend-$dev.pid"
done

# Missing configuration directory: status 2, after the PID file was written. Started through a link, the
# link's base name names the PID file.
ln -s "$gen" "$ZEL_TMP/zelgen-alias"
run nodir env ZEL_PIDDIR="$ZEL_TMP/piddir" ZEL_TXCONFDIR="$ZEL_TMP/absent" "$ZEL_TMP/zelgen-alias" lo
zel_check "missing configuration directory exits 2" zel_eq "$RC" 2
zel_check "missing configuration directory message" zel_eq "$(cat "$ZEL_TMP/nodir.err")" \
  "Directory with configs ($ZEL_TMP/absent) doesn't exist"
zel_check "PID directory created" test -d "$ZEL_TMP/piddir"
pid_text=$(cat "$ZEL_TMP/piddir/zelgen-alias-lo.pid" 2>/dev/null)
zel_check "PID file holds a process id without newline" grep -qxE '[0-9]+' <<<"$pid_text"
zel_check "PID file has no newline" zel_eq "$(tail -c 1 "$ZEL_TMP/piddir/zelgen-alias-lo.pid" | od -An -c | tr -d ' ')" "${pid_text: -1}"
# Without ZEL_PIDDIR the PID file is /run/zel/zelgend-lo.pid, in a directory the daemon makes; a PID file left
# from a longer process id is overwritten whole. /run is a tmpfs of the runs' own mount namespace here.
run defpid unshare --mount --propagation private sh -c '
  mount -t tmpfs zelrun /run || exit 99
  for i in 1 2; do
    env -u ZEL_PIDDIR ZEL_TXCONFDIR=/nonexistent/zel "$1" lo 2>/dev/null & pid=$!
    wait $pid
    echo "$? $pid $(cat /run/zel/zelgend-lo.pid) $(wc -c </run/zel/zelgend-lo.pid)"
    printf 12345678901234567890 >/run/zel/zelgend-lo.pid
  done' sh "$gen"
while read -r st pid text len; do
  zel_check "default PID directory: status 2" zel_eq "$st" 2
  zel_check "default PID directory: /run/zel/zelgend-lo.pid holds the PID alone" zel_eq "$text/$len" "$pid/${#pid}"
done <"$ZEL_TMP/defpid.out"
zel_check "default PID directory: both runs reported" zel_eq "$(wc -l <"$ZEL_TMP/defpid.out")" 2
: >"$ZEL_TMP/plainfile"
run notdir env ZEL_PIDDIR="$ZEL_TMP" ZEL_TXCONFDIR="$ZEL_TMP/plainfile" "$gen" lo
zel_check "a file where the directory should be exits 2" zel_eq "$RC" 2

run nopid env ZEL_PIDDIR=/proc/no-such-dir ZEL_TXCONFDIR="$GEN_DIR" "$gen" lo
zel_check "PID file that cannot be created exits 1" zel_eq "$RC" 1
zel_check "PID file failure reported" grep -q '^fopen PID: ' "$ZEL_TMP/nopid.err"

for bad in "ZEL_TXFLOWS=65536" "ZEL_TXFLOWS=-1" "ZEL_TXSTPER=0" "ZEL_TXSTPER=soon"; do
  run refused env ZEL_PIDDIR="$ZEL_TMP/refused" ZEL_TXCONFDIR="$GEN_DIR" "$bad" "$gen" lo
  zel_check "$bad refused with status 1" zel_eq "$RC" 1
  zel_check "$bad refused with its reason" grep -q "^ERROR: ${bad%%=*} must be" "$ZEL_TMP/refused.err"
  zel_check "$bad refused before the PID file" test ! -e "$ZEL_TMP/refused/zelgend-lo.pid"
done

# Memory figures mean nothing under the address sanitizer.
sanitized=no
ldd "$gen" 2>/dev/null | grep -qE 'lib(a|t)san' && sanitized=yes

# A slot table that cannot be had ends the start with status 12 (here: an address space limit below the
# table's 600 MB of frame buffers).
[ $sanitized = no ] && run nomem env ZEL_PIDDIR="$ZEL_TMP/nomem" ZEL_TXCONFDIR="$GEN_DIR" ZEL_TXFLOWS=65535 \
  bash -c 'ulimit -v 300000 && exec "$0" lo' "$gen"
[ $sanitized = no ] && zel_check "slot table allocation failure exits 12" zel_eq "$RC" 12
[ $sanitized = no ] && zel_check "slot table allocation failure reported" grep -qx 'ERROR: Can.t allocate 65535 flow slots' "$ZEL_TMP/nomem.err"

# No slots: every file is skipped and the daemon runs on; the extra argument is ignored.
gen_flow 0 period=1000
gen_flow 5 period=1000
zel_bg "$NS" noslots env ZEL_PIDDIR="$ZEL_TMP" ZEL_TXCONFDIR="$GEN_DIR" ZEL_TXFLOWS=0 "$gen" -v lo extra
zel_wait_line "$ZEL_TMP/noslots.err" '^Generation started!' 10
zel_check "index 0 skipped with no slots" grep -qx 'ERROR: Index  0 is more than 0, skipped' "$ZEL_TMP/noslots.err"
zel_check "index 5 skipped with no slots" grep -qx 'ERROR: Index  5 is more than 0, skipped' "$ZEL_TMP/noslots.err"
zel_check "served the first interface" test -e "$ZEL_TMP/zelgend-lo.pid"
zel_check "PID file names the running daemon" zel_eq "$(cat "$ZEL_TMP/zelgend-lo.pid")" "$ZEL_LAST_PID"
zel_check "still running" kill -0 "$ZEL_LAST_PID"
zel_check "verbose progress in order" zel_eq "$(grep -v '^ERROR' "$ZEL_TMP/noslots.err" | tr '\n' '|')" \
  "Reading configs from $GEN_DIR|Flows setup in progress...|Flows setup ended!|Generation started!|"
# A second generator for the same interface finds the PID file locked by the first and ends with the PID
# file's status; the first one's file stays as it was.
run second env ZEL_PIDDIR="$ZEL_TMP" ZEL_TXCONFDIR="$GEN_DIR" ZEL_TXFLOWS=0 "$gen" lo
zel_check "a second generator on the interface exits 1" zel_eq "$RC" 1
zel_check "... saying who holds the PID file" zel_eq "$(cat "$ZEL_TMP/second.err")" \
  "fopen PID: $ZEL_TMP/zelgend-lo.pid is locked by process $ZEL_LAST_PID: the daemon runs already"
zel_check "... the first one's PID file kept" zel_eq "$(cat "$ZEL_TMP/zelgend-lo.pid")" "$ZEL_LAST_PID"
zel_check "... and the first one still running" kill -0 "$ZEL_LAST_PID"
kill "$ZEL_LAST_PID"

# A symbolic link where the PID file belongs is not followed: its target is left alone.
mkdir -p "$ZEL_TMP/sym"
printf keep >"$ZEL_TMP/sym/target"
ln -s "$ZEL_TMP/sym/target" "$ZEL_TMP/sym/zelgend-lo.pid"
run sym env ZEL_PIDDIR="$ZEL_TMP/sym" ZEL_TXCONFDIR="$GEN_DIR" "$gen" lo
zel_check "a symbolic link as the PID file exits 1" zel_eq "$RC" 1
zel_check "... not followed" zel_eq "$(cat "$ZEL_TMP/sym.err")" "fopen PID: Too many levels of symbolic links"
zel_check "... its target untouched" zel_eq "$(cat "$ZEL_TMP/sym/target")" keep

# The largest table costs address space, not memory: with two flows in use it stays small.
zel_bg "$NS" big env ZEL_PIDDIR="$ZEL_TMP/big" ZEL_TXCONFDIR="$GEN_DIR" ZEL_TXFLOWS=65535 "$gen" -v lo
zel_wait_line "$ZEL_TMP/big.err" '^Generation started!' 10
rss=$(awk '/^VmRSS/ { print $2 }' /proc/"$ZEL_LAST_PID"/status)
size=$(awk '/^VmSize/ { print $2 }' /proc/"$ZEL_LAST_PID"/status)
echo "65535 slots, 2 flows: VmRSS ${rss} kB, VmSize ${size} kB"
zel_check "65535 slots reserved" test "$size" -gt 600000
[ $sanitized = no ] && zel_check "65535 slots with 2 flows stay below 16 MB resident" test "$rss" -lt 16384
zel_done
