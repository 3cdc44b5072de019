# Helpers of the zel-sat network tests, on top of lib.sh: a path through a router namespace whose two
# egresses are shaped by tbf, so that the shaper drops what exceeds its rate on either leg (a shaper on the
# reflector's own egress would push back on the reflector's socket instead of dropping).
#
# Use:  . "$ZEL_SRC/tests/net/lib.sh"; . "$ZEL_SRC/tests/net/sat_lib.sh"
#       sat_path RATE [LATENCY]  (tc rate, e.g. 50mbit; the queue's latency, default 5ms):
#                          A 198.18.0.1 -- R -- B 198.18.1.2, the reflector on B
#       sat_run NAME ARGS  (zel-sat on A, foreground; output in $ZEL_TMP/NAME.out and .err, SAT_STATUS)

SAT_IP_B=198.18.1.2

sat_path() {
  local rate=$1 latency=${2:-5ms} dev
  zel_new_ns ZEL_NS_A a
  zel_new_ns ZEL_NS_R r
  zel_new_ns ZEL_NS_B b
  zel_link "$ZEL_NS_A" "$ZEL_NS_R" gbe0 gbe0
  zel_link "$ZEL_NS_R" "$ZEL_NS_B" gbe1 gbe0
  ip -n "$ZEL_NS_A" addr add 198.18.0.1/24 dev gbe0
  ip -n "$ZEL_NS_R" addr add 198.18.0.254/24 dev gbe0
  ip -n "$ZEL_NS_R" addr add 198.18.1.254/24 dev gbe1
  ip -n "$ZEL_NS_B" addr add "$SAT_IP_B/24" dev gbe0
  ip -n "$ZEL_NS_A" route add default via 198.18.0.254
  ip -n "$ZEL_NS_B" route add default via 198.18.1.254
  ip netns exec "$ZEL_NS_R" sysctl -qw net.ipv4.ip_forward=1
  for dev in gbe0 gbe1; do
    ip -n "$ZEL_NS_R" link set "$dev" mtu 1500
    tc -n "$ZEL_NS_R" qdisc add dev "$dev" root tbf rate "$rate" burst 16kb latency "$latency" ||
      zel_skip_or_fail "cannot add a tbf shaper (sch_tbf)"
  done
  zel_bg B refl env TWAMP_UDPPORT=20000 TWAMP_RXIFACE=gbe0 "$ZEL_BIN/twamp-reflector"
  zel_wait_line "$ZEL_TMP/refl.err" '^Started TWAMP Light Reflector on port 20000\.$' 5
}

sat_run() {
  local name=$1
  shift
  timeout 120 ip netns exec "$ZEL_NS_A" "$ZEL_BIN/zel-sat" "$@" >"$ZEL_TMP/$name.out" 2>"$ZEL_TMP/$name.err"
  SAT_STATUS=$?
}
