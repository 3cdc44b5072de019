#!/usr/bin/env bash
# Flow files that are damaged: cut short in the middle of a line, binary, empty. Both utilities show them as
# flows in error, refuse every change that would leave them in the directory (validation before any write),
# and let the broken ones be deleted; both daemons report each one by name, take up the sound flows beside
# them and keep running. Nothing that was there before is lost.
. "$ZEL_SRC/tests/robust/robust_lib.sh" "$@"
B=$ZEL_BIN
D=$ZEL_TMP/conf
mkdir -p "$D/rx" "$D/tx" "$ZEL_TMP/pid"
"$B/zel-rx" -C "$D/rx" --add -n 1-2 -l L2 -A >/dev/null
"$B/zel-tx" -C "$D/tx" --add -n 1-2 -l L2 -M 02:00:00:00:00:02 -A >/dev/null
for u in rx tx; do
  # Cut short in the middle of its layer line; a binary file with NUL bytes; an empty file.
  head -c "$(($(grep -b '^layer' "$D/$u/0002.conf" | cut -d: -f1) + 9))" "$D/$u/0001.conf" >"$D/$u/0002.conf"
  printf '\177ELF\002\001\001\000\000\000\000\000\000\000\000\000\003\000>\000\001\000\000\000\n\377\376index = 3\n' \
    >"$D/$u/0003.conf"
  : >"$D/$u/0004.conf"
done
snapshot "$D" >"$ZEL_TMP/conf.snap"

for u in rx tx; do
  run show-$u "$B/zel-$u" -C "$D/$u" -v
  zel_check "zel-$u shows the directory" zel_eq "$RC" 0
  zel_check "zel-$u shows the sound flow without error" \
    zel_eq "$(awk '/^0001:$/,/^$/' "$ZEL_TMP/show-$u.out" | grep -c 'Error detected')" 0
  for n in 2 3 4; do
    zel_check "zel-$u shows flow $n in error" \
      grep -q "Error detected: " <(awk "/^000$n:\$/,/^\$/" "$ZEL_TMP/show-$u.out")
  done
  expect "zel-$u refuses to modify beside broken flows" 2 "Error: The configuration is not valid!" \
    "$B/zel-$u" -C "$D/$u" -n 1 --off -A
  for n in 2 3 4; do
    zel_check "zel-$u names broken flow $n" grep -q "^Error detected in 000$n: " "$ZEL_TMP/expect.out"
  done
  expect "zel-$u refuses to add beside broken flows" 2 "Error: The configuration is not valid!" \
    "$B/zel-$u" -C "$D/$u" --add -n 5 -l L2 -A
done
same_snapshot "refused changes left every file as it was" "$D" "$ZEL_TMP/conf.snap"

# The analyzer and the generator read the same directories.
zel_new_ns RNS r
zel_bg "$RNS" rxd env ZEL_PIDDIR="$ZEL_TMP/pid" ZEL_RXCONFDIR="$D/rx" "$B/zelrxd" lo -v
RXD=$ZEL_LAST_PID
zel_check "zelrxd loads the sound flow" zel_wait_line "$ZEL_TMP/rxd.err" '^ID 1 T L2 P 60 S on' 10
for n in 2 3 4; do
  zel_check "zelrxd names broken flow $n" grep -q "^Error in 000$n.conf: " "$ZEL_TMP/rxd.err"
done
zel_new_ns GNS g
zel_bg "$GNS" gend env ZEL_PIDDIR="$ZEL_TMP/pid" ZEL_TXCONFDIR="$D/tx" "$B/zelgend" lo -v
GEND=$ZEL_LAST_PID
zel_check "zelgend sets up the sound flow" zel_wait_line "$ZEL_TMP/gend.err" '^Flow #1 setup in progress' 10
zel_check "zelgend goes on" zel_wait_line "$ZEL_TMP/gend.err" 'Generation started' 10
for n in 2 3 4; do
  zel_check "zelgend names broken flow $n" grep -q "^ERROR: .* (file: 000$n)\$" "$ZEL_TMP/gend.err"
done
zel_check "zelrxd is still running" kill -0 "$RXD"
zel_check "zelgend is still running" kill -0 "$GEND"
same_snapshot "the daemons changed no flow file" "$D" "$ZEL_TMP/conf.snap"

# The way out: deleting the broken flows leaves the sound one as it was.
for u in rx tx; do
  sum=$(sha1sum <"$D/$u/0001.conf")
  run del-$u "$B/zel-$u" -C "$D/$u" --del -n 2-4 -A
  zel_check "zel-$u deletes the broken flows" zel_eq "$RC" 0
  zel_check "zel-$u left only the sound flow" zel_eq "$(ls "$D/$u")" "0001.conf"
  zel_check "zel-$u left the sound flow as it was" zel_eq "$(sha1sum <"$D/$u/0001.conf")" "$sum"
done
zel_done
