#!/usr/bin/env bash
# The source of an IPv6 flow follows the interface's IPv6 addresses while zelgend runs: without a global
# address its frames leave from the unspecified address; once the address is added they leave from it, the
# IPv6 flow alone starting again (an IPv4 flow beside it keeps its sequence).
. "$ZEL_SRC/tests/net/generator_lib.sh"
zel_setup_pair
zel_ipv6_pair || zel_skip_or_fail "IPv6 cannot be enabled on the namespace pair"
mac_b=$(zel_mac B)
ip -n "$ZEL_NS_A" addr del "$ZEL_IP6_A/64" dev gbe0
gen_flow 1 id=1 layer=udp period=10 size=128 dmac="$mac_b" host="$ZEL_IP6_B"
gen_flow 2 id=2 layer=udp period=10 size=128 dmac="$mac_b" host=198.18.0.2
zel_capture B cap -i gbe0 -u 20000 -t 20000
gen_start gen
# Source address (bytes 22 to 37) of the IPv6 frames, in arrival order.
sources() { cap_hex <"$ZEL_TMP/cap.out" | awk 'substr($0, 25, 4) == "86dd" { print substr($0, 45, 32) }'; }
unspecified=00000000000000000000000000000000
global=20010db8000000000000000000000001
zel_wait_count "$ZEL_TMP/cap.out" 'hex=' 20 10
zel_check "without a global address the frames leave from ::" zel_eq "$(sources | sort -u)" "$unspecified"
ip -n "$ZEL_NS_A" addr add "$ZEL_IP6_A/64" dev gbe0 nodad
end=$((SECONDS + 10))
until sources | grep -q "$global" || ((SECONDS >= end)); do sleep 0.05; done
zel_check "... frames from $ZEL_IP6_A arrive" test "$(sources | grep -c "$global")" -gt 0
zel_check "the IPv6 flows alone were set up again" grep -q '^Interface IPv6 addresses changed. Reconfiguring IPv6 flows...$' "$ZEL_TMP/gen.err"
zel_check "... no rebuild of every flow" bash -c "! grep -q 'Interface data (IP/MAC) changed' '$ZEL_TMP/gen.err'"
zel_check "... the IPv4 flow kept its sequence" zel_eq "$(gen_keys "$ZEL_TMP/cap.out" | awk '$1 == "UDP" && $2 == 2 { if ($3 != n) bad++; n++ } END { print bad + 0 }')" 0
zel_done
