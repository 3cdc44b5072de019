# End to end with the analyzer: zel-rx adds a flow to the directory of a running zelrxd (in a namespace) and
# signals it through its PID file; the new flow appears in the next STATUS block, with the ID and layer
# zel-rx gave it. (The analyzer reports at most every 10 s, so the test waits for one or two blocks.)
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair

CONF=$ZEL_TMP/conf
RUN=$ZEL_TMP/run
mkdir -p "$CONF/gbe0" "$RUN"
# The utility's paths with "%i", as on the device; the daemon gets the resolved ones.
rx() { timeout 10 "$ZEL_BIN/zel-rx" -C "$CONF/%i" -P "$RUN/zelrxd-%i.pid" -i gbe0 "$@"; }
rx --add -n 0 -l l2 -t 1 -A >/dev/null || { echo "FAIL: first flow" >&2; exit 1; }

zel_bg B rxd env ZEL_RXCONFDIR="$CONF/gbe0" ZEL_PIDDIR="$RUN" ZEL_RXSTPER=10 "$ZEL_BIN/zelrxd" -v gbe0
zel_wait_line "$ZEL_TMP/rxd.err" '^}$' 5 || { echo "FAIL: zelrxd did not load its flows" >&2; exit 1; }
zel_wait_line "$RUN/zelrxd-gbe0.pid" '^[0-9]+$' 5 || exit 1

# status_after N REGEX: waits for a STATUS block that begins after line N of the stream and has a
# matching flow line.
status_after() {
  local from=$1 re=$2 end=$((SECONDS + 25))
  while ((SECONDS <= end)); do
    awk -v from="$from" -v re="$re" 'NR > from && $0 == "STATUS {" { inside = 1; next }
      $0 == "}" { if (inside && hit) { found = 1; exit } inside = 0; hit = 0; next }
      inside && $0 ~ re { hit = 1 } END { exit !found }' "$ZEL_TMP/rxd.out" && return 0
    sleep 0.05
  done
  echo "no STATUS block with /$re/ after line $from" >&2
  tail -n 20 "$ZEL_TMP/rxd.out" >&2
  return 1
}
lines() { wc -l <"$ZEL_TMP/rxd.out"; }

mark=$(lines)
out=$(rx --add -n 1 -F 4242 -l udp -t 1 2>&1)
zel_check "zel-rx --add succeeded" zel_eq "$out" "Adding flow #1 ..."
zel_check "the daemon traced the reload" zel_wait_count "$ZEL_TMP/rxd.err" '^}$' 2 5
zel_check "the new flow is in a later STATUS block" status_after "$mark" '^NUM 1 ID 4242 T UDP '
zel_check "... beside the first flow" status_after "$mark" '^NUM 0 ID 0 T L2 '

# The daemon reloading in a loop while zel-rx renames its flows (each rename replaces both files and signals
# as well) never reads a renamed flow's old and new file together, which it would trace as an error.
pid=$(cat "$RUN/zelrxd-gbe0.pid")
before=$(grep -c '^}$' "$ZEL_TMP/rxd.err")
(while [ ! -e "$ZEL_TMP/hup.stop" ]; do kill -HUP "$pid" 2>/dev/null; sleep 0.002; done) &
HUPPER=$!
ZEL_PIDS+=("$HUPPER")
renamed=0
for k in $(seq 30); do rx -n 0-1 -N "r$((k % 2))" >/dev/null && renamed=$((renamed + 1)); done
: >"$ZEL_TMP/hup.stop"
wait "$HUPPER"
zel_check "30 renames of both flows succeed" zel_eq "$renamed" 30
zel_check "... the daemon reloaded all the while" test $(($(grep -c '^}$' "$ZEL_TMP/rxd.err") - before)) -ge 10
zel_check "... and never read a bad or duplicate flow" zel_eq "$(grep '^Error' "$ZEL_TMP/rxd.err")" ""
zel_done
