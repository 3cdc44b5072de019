#!/usr/bin/env bash
# A reload whose set-up waits for the name service (a host name that the name service gives up on only after
# two seconds) is prepared beside the send loop: the other flows' frames go on leaving on their 1 ms grid all
# the while, with no gap and no burst. A SIGHUP that comes while that reload is being prepared, after a
# further edit, gives one more reload, which brings the edit in.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_private_mounts "$@"
# The only name server does not exist on the link: every query waits out its time-out.
zel_name_service $'127.0.0.1 localhost\n' $'nameserver 198.18.0.3\noptions timeout:2 attempts:1\n'

zel_setup_pair
mac_b=$(zel_mac B)
gen_flow 0 layer=udp period=1 dmac="$mac_b" host=198.18.0.2
zel_capture B cap -i gbe0 -u 20000 -t 8000
gen_start gen

gen_flow 1 layer=udp period=1 dmac="$mac_b" host=no-such-host.invalid
t0=$(date +%s%N)
kill -HUP "$GEN_PID"
# Flow 1's set-up comes after the directory was read: from then on the name service is being waited for.
zel_wait_line "$ZEL_TMP/gen.err" '^Flow #1 setup in progress' 5
# Meanwhile: another flow, and another SIGHUP.
gen_flow 2 layer=l2 period=1 dmac="$mac_b"
kill -HUP "$GEN_PID"
zel_wait_line "$ZEL_TMP/gen.err" "^ERROR: Can't resolve host no-such-host.invalid" 10
t1=$(date +%s%N)
zel_wait_count "$ZEL_TMP/gen.err" '^Generation continues' 2 10
zel_wait_exit "${ZEL_PIDS[0]}" 15
kill "$GEN_PID"

echo "name service gave up after $(((t1 - t0) / 1000000)) ms"
zel_check "the name service held the set-up for more than a second" test $((t1 - t0)) -ge 1000000000
zel_check "the SIGHUP during the preparation gave one more reload" \
  zel_eq "$(grep -c '^SIGHUP received' "$ZEL_TMP/gen.err")" 2
zel_check "which set up the flow edited meanwhile" grep -qx 'Flow #2 setup in progress...' "$ZEL_TMP/gen.err"
zel_check "the unresolvable host was tried at each reload" \
  zel_eq "$(grep -c "Can't resolve host" "$ZEL_TMP/gen.err")" 2

# Flow 0: its numbers go on, and its send times stay 1 ms apart throughout: no tick held up, none in a burst.
awk '
  function hx(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
  { h = ""; for (i = 1; i <= NF; i++) if ($i ~ /^hex=/) h = substr($i, 5)
    if (substr(h, 25, 4) != "0800" || substr(h, 69, 4) != "4e20") next
    printf "%d %.4f\n", hx(substr(h, 85, 8)), hx(substr(h, 93, 8)) * 1000 + hx(substr(h, 101, 8)) / 4294967.296 }' \
  "$ZEL_TMP/cap.out" >"$ZEL_TMP/flow0"
n=$(wc -l <"$ZEL_TMP/flow0")
echo "flow 0: $n frames"
zel_check "flow 0 sent all along (at least 5 s of frames)" test "$n" -ge 5000
# A loaded machine may lose a frame between the two sides; the send times below tell a held-up loop.
zel_check "flow 0's numbers go on, never start again" \
  awk '{ if (NR > 1 && $1 <= last) { print "got " $1 " after " last; exit 1 } last = $1 }' "$ZEL_TMP/flow0"
# The tick grid allows for scheduling noise on a busy machine; a held-up loop leaves a gap of the name
# service's time-out and then a burst of as many frames stamped back to back.
zel_check "flow 0's send times: no gap and no burst" \
  awk '{ if (NR > 1) { d = ($2 - last) / ($1 - lastn); if (d > 250 || d < 0) { print "frame " $1 ": " d " ms per frame after the one before"; bad = 1; exit 1 }
                       run = d < 0.05 ? run + 1 : 0; if (run > longest) longest = run }
         last = $2; lastn = $1 }
       END { if (bad) exit 1; if (longest > 500) { print longest " frames in a row stamped within 50 us of each other"; exit 1 } }' "$ZEL_TMP/flow0"
zel_done
