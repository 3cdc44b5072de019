#!/usr/bin/env bash
# The demonstration over IPv6 (-6): its UDP flows and zel-ping's probes go between 2001:db8::1 and
# 2001:db8::2, every direct flow receives exactly what was sent and the two-way flow has its two-way delay.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
demo=$ZEL_SRC/scripts/demo
# The demo makes its own namespaces; this only checks that the machine can.
zel_new_ns probe probe
export TMPDIR=$ZEL_TMP/tmp
mkdir -p "$TMPDIR"
bash "$demo" -6 -t 3 >"$ZEL_TMP/demo.out" 2>"$ZEL_TMP/demo.err"
st=$?
[ "$st" = 0 ] || { cat "$ZEL_TMP/demo.out"; sed 's/^/stderr: /' "$ZEL_TMP/demo.err"; }
zel_check "the demo over IPv6 ends with status 0" zel_eq "$st" 0
zel_check "it says the UDP flows go over IPv6" grep -qx "demo: the UDP flows and zel-ping's probes go over IPv6" "$ZEL_TMP/demo.out"
zel_check "zel-ping's replies come from the far device's IPv6 address" \
  grep -qE '^49 bytes from 2001:db8::2: seq=0 rtt=' "$ZEL_TMP/demo.out"
summary=$(sed -n '/^=== summary/,$p' "$ZEL_TMP/demo.out")
for flow in "0002  udp-to-far" "0003  udp-two-way"; do
  row=$(grep "^$flow " <<<"$summary")
  read -r _ _ _ _ sent received lost _ <<<"$row"
  zel_check "$flow: frames sent" test "${sent:-0}" -gt 0
  zel_check "$flow: all of them received" zel_eq "$received:$lost" "$sent:0"
done
zel_check "the two-way flow has its two-way delay" \
  grep -qE '^0003  udp-two-way .* [0-9]+\.[0-9]{3} +[0-9]+\.[0-9]{3}$' <<<"$summary"
zel_check "the demo says the figures are consistent" \
  grep -q '^demo: done: every direct flow received exactly what was sent' "$ZEL_TMP/demo.out"
zel_done
