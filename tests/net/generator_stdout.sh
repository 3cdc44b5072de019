#!/usr/bin/env bash
# The reader of the report stream goes away: the generator keeps sending (the STATUS blocks written while
# nobody reads are lost, nothing else) and its flows' numbers go on.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)
gen_flow 0 period=1 dmac="$mac_b"

mkfifo "$ZEL_TMP/out.fifo"
# The reader takes the first line of the first STATUS block and ends.
zel_bg A reader head -n 1 "$ZEL_TMP/out.fifo"
reader=$ZEL_LAST_PID
zel_bg A gen sh -c 'exec env ZEL_TXCONFDIR="$1" ZEL_PIDDIR="$2" ZEL_TXSTPER=1 "$3" gbe0 -v >"$4"' sh \
  "$GEN_DIR" "$ZEL_TMP" "$ZEL_BIN/zelgend" "$ZEL_TMP/out.fifo"
gen=$ZEL_LAST_PID
zel_wait_line "$ZEL_TMP/gen.err" '^Generation started!' 10
zel_wait_exit "$reader" 10
zel_check "the reader read the first line" zel_eq "$(cat "$ZEL_TMP/reader.out")" "STATUS {"
# Blocks are written every second; over the capture at least two of them go into the broken pipe.
zel_capture B cap -i gbe0 -e 88fc -t 2500
zel_wait_exit "${ZEL_PIDS[-1]}" 10
zel_check "generator still running after its reader went away" kill -0 "$gen"
n=$(gen_keys "$ZEL_TMP/cap.out" | wc -l)
echo "frames after the reader went away: $n"
zel_check "frames keep coming after the reader went away" test "$n" -ge 1000
# The same run of numbers goes on (a loaded machine may lose a frame between the two sides, never reorder).
zel_check "numbers go on, never start again" \
  awk '{ if (seen && $3 <= last) { print "got " $3 " after " last; exit 1 } seen = 1; last = $3 }
       END { exit last > 2000 ? 0 : 1 }' <(gen_keys "$ZEL_TMP/cap.out")
kill "$gen"
zel_done
