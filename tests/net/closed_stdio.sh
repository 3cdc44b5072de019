#!/usr/bin/env bash
# Daemons started with standard output or standard error closed: the descriptor a socket would otherwise
# take is held by /dev/null, so none of their reports or messages go onto the wire as frames, and they run
# as usual. zelgend with standard output closed sends only its test frames; zelrxd with both closed and the
# reflector with standard error closed send nothing at all.
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
mac_b=$(zel_mac B)

gen_flow 0 period=100 dmac="$mac_b"
zel_capture B cap-gen -i gbe0 -t 2500
zel_bg A gen sh -c 'exec env ZEL_TXCONFDIR="$1" ZEL_PIDDIR="$2" ZEL_TXSTPER=1 "$3" gbe0 -v >&-' sh \
  "$GEN_DIR" "$ZEL_TMP" "$ZEL_BIN/zelgend"
gen=$ZEL_LAST_PID
zel_wait_exit "${ZEL_PIDS[-2]}" 10
zel_check "zelgend runs with standard output closed" kill -0 "$gen"
kill "$gen"
zel_wait_exit "$gen" 5
echo "frames seen from zelgend: $(grep -c 'len=' "$ZEL_TMP/cap-gen.out"), of which test frames:" \
  "$(grep -c 'len=60 .*hex=.\{24\}88fc' "$ZEL_TMP/cap-gen.out")"
zel_check "zelgend's frames are all test frames" \
  test "$(grep -c 'len=' "$ZEL_TMP/cap-gen.out")" -eq "$(grep -c 'len=60 .*hex=.\{24\}88fc' "$ZEL_TMP/cap-gen.out")"
zel_check "and they came" test "$(grep -c 'len=60 .*hex=.\{24\}88fc' "$ZEL_TMP/cap-gen.out")" -ge 15

mkdir -p "$ZEL_TMP/rxconf" "$ZEL_TMP/run"
"$ZEL_BIN/zel-rxconf" "$ZEL_TMP/rxconf" 1:11:on:l2:1
zel_capture A cap-b -i gbe0 -t 3000
zel_bg B rxd sh -c 'exec env ZEL_RXCONFDIR="$1" ZEL_PIDDIR="$2" ZEL_RXSTPER=10 "$3" -v gbe0 >&- 2>&-' sh \
  "$ZEL_TMP/rxconf" "$ZEL_TMP/run" "$ZEL_BIN/zelrxd"
rxd=$ZEL_LAST_PID
zel_bg B refl sh -c 'exec env TWAMP_RXIFACE=gbe0 "$1" 2>&-' sh "$ZEL_BIN/twamp-reflector"
refl=$ZEL_LAST_PID
zel_wait_exit "${ZEL_PIDS[-3]}" 10
zel_check "zelrxd runs with standard output and standard error closed" kill -0 "$rxd"
zel_check "the reflector runs with standard error closed" kill -0 "$refl"
kill "$rxd" "$refl"
zel_wait_exit "$rxd" 5
zel_wait_exit "$refl" 5
echo "frames seen from zelrxd and the reflector: $(grep -c 'len=' "$ZEL_TMP/cap-b.out")"
head -n 3 "$ZEL_TMP/cap-b.out" | cut -c1-120
zel_check "neither put anything on the wire" test ! -s "$ZEL_TMP/cap-b.out"
zel_done
