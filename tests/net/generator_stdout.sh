#!/usr/bin/env bash
# The reader of the report stream goes away: the generator keeps sending (the STATUS blocks written while
# nobody reads are lost, nothing else) and its flows' numbers go on. Then a reader that stays but stops
# reading, with reports larger than the pipe holds: the sending goes on at its rate all the same, and once
# the reader reads again it gets whole blocks, the newest with the counters of its own second.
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
  awk '{ if (seen && $3 <= last) { print "got " $3 " after " last; bad = 1; exit 1 } seen = 1; last = $3 }
       END { if (bad) exit 1; exit last > 2000 ? 0 : 1 }' <(gen_keys "$ZEL_TMP/cap.out")
kill "$gen"
zel_wait_exit "$gen" 5

# 3000 more flows of period 1000 make each block some 130 kB, more than the pipe holds.
zel_clone_flows "$GEN_DIR/0000.conf" 1 3000 1000
mkfifo "$ZEL_TMP/stall.fifo"
# The reader opens the pipe and reads nothing until the test lets it, then everything.
zel_bg A stalled sh -c 'exec 3<"$1"; while [ ! -e "$2" ]; do sleep 0.05; done; exec cat <&3' sh \
  "$ZEL_TMP/stall.fifo" "$ZEL_TMP/go"
zel_bg A gen2 sh -c 'exec env ZEL_TXCONFDIR="$1" ZEL_PIDDIR="$2" ZEL_TXSTPER=1 ZEL_TXFLOWS=4096 "$3" gbe0 -v >"$4"' \
  sh "$GEN_DIR" "$ZEL_TMP" "$ZEL_BIN/zelgend" "$ZEL_TMP/stall.fifo"
gen=$ZEL_LAST_PID
zel_wait_line "$ZEL_TMP/gen2.err" '^Generation started!' 10
# From 1.5 s on the first block has filled the pipe; flow 0 sends a frame every millisecond regardless.
sleep 1.5
zel_capture B cap2 -i gbe0 -e 88fc -t 2000
zel_wait_exit "${ZEL_PIDS[-1]}" 10
n0=$(gen_keys "$ZEL_TMP/cap2.out" | awk '$2 == 0' | wc -l)
echo "frames of flow 0 in 2 s while the reader did not read: $n0"
zel_check "flow 0 keeps its rate while the reader does not read" test "$n0" -ge 1500
sleep 0.5
touch "$ZEL_TMP/go"
zel_wait_count "$ZEL_TMP/stalled.out" '^}$' 3 15
kill "$gen"
zel_wait_exit "$gen" 5
zel_wait_exit "${ZEL_PIDS[-3]}" 5  # the reader, at the end of the stream
# Every block whole: its opening line, 3001 flow lines in index order, its closing line (what follows the
# last closing line, which the end of the generator may have cut, is left out).
head -n "$(grep -n '^}$' "$ZEL_TMP/stalled.out" | tail -n 1 | cut -d: -f1)" "$ZEL_TMP/stalled.out" >"$ZEL_TMP/whole.out"
zel_check "only whole blocks" awk '
  /^STATUS \{$/ { if (open) { bad = 1; exit 1 }; open = 1; n = 0; next }
  /^}$/ { if (!open || n != 3001) { bad = 1; exit 1 }; open = 0; blocks++; next }
  /^NUM / { if (!open || $2 != n) { bad = 1; exit 1 }; n++; next }
  { bad = 1; exit 1 }
  END { if (bad) exit 1; exit open || blocks < 3 }' "$ZEL_TMP/whole.out"
# Each block is the counters of its own tick: flow 0 (period 1) at a whole number of seconds, each other
# flow (period 1000) at that number. The blocks of the seconds in which the reader did not read gave way to
# the newest of them: after the first block (second 1) comes one of second 3 or later.
zel_check "each block the counters of one second, the stalled seconds' blocks replaced by the newest" awk '
  $1 == "NUM" && $2 == 0 { if ($10 % 1000 || $10 <= last || $14 != 0) { bad = 1; exit 1 }; last = $10; s = $10 / 1000; p[++b] = s; next }
  $1 == "NUM" { if ($10 != s) { bad = 1; exit 1 } }
  END { if (bad) exit 1; exit p[1] != 1 || p[2] < 3 }' "$ZEL_TMP/whole.out"
echo "flow 0 in the blocks read:" $(awk '$1 == "NUM" && $2 == 0 { print $10 }' "$ZEL_TMP/whole.out")
zel_done
