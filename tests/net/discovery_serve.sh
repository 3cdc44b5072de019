#!/usr/bin/env bash
# Discovery requests against the real server: the reply carries the host name, the receiving interface's MAC
# and address and the port's loopback state; broadcasts are answered from the interface they came in on.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/net/discovery_env.sh"
disc_setup "devbox-7"
mac0=$(zel_mac "$DISC_NS" gbe0)
mac1=$(zel_mac "$DISC_NS" gbe1)
disc_start srv

# Discovery on gbe1 while the tool answers "layer: off".
disc_ask --to "$DISC_IP1" --sig RVX
disc_reply_is "discovery on gbe1" size=204 signature=RVX code=1 result=5 kind=0 host=devbox-7 \
    "mac=$mac1" "addr=$DISC_IP1" info= reserved=zero "from=$DISC_IP1:32792"
zel_check "discovery asks for port b only" zel_eq "$(disc_calls)" 'show|loopback b layer'
zel_check "verbose names the interface" grep -q ' interface gbe1$' "$ZEL_TMP/srv.out"
zel_check "verbose names the local address" grep -q "^local ip $DISC_IP1\$" "$ZEL_TMP/srv.out"
zel_check "verbose shows the signature and type" grep -q '^id: RVX$' "$ZEL_TMP/srv.out"
zel_check "verbose runs the state query" \
    grep -qF 'run: /usr/bin/ix-unix-send show "loopback b layer" 2>&1' "$ZEL_TMP/srv.out"
# The whole verbose stream of one discovery, byte for byte: "Discovery", "get loopback status..." and "OK"
# have no line end, so what follows each of them goes on in the same line.
zel_check "verbose trace is back at the next receive" zel_wait_line "$ZEL_TMP/srv.out" '^OKrecvmsg\.\.\.$' 5
zel_check "verbose trace of a discovery" zel_eq \
    "$(sed -E 's/(from 198\.18\.2\.2):[0-9]+ /\1:PORT /' "$ZEL_TMP/srv.out"; echo '|')" \
    "recvmsg...receive 204 bytes from 198.18.2.2:PORT interface gbe1
local ip $DISC_IP1
dst ip $DISC_IP1
id: RVX
type: 0
Discoveryget loopback status...run: /usr/bin/ix-unix-send show \"loopback b layer\" 2>&1
Responding...info  
OKrecvmsg...|"

# A layer the tool reports is the result; gbe0 speaks for port a.
printf '3\n' >"$DISC_TOOL/state.a"
disc_reset_calls
disc_ask --to "$DISC_IP0" --sig ''
disc_reply_is "discovery on gbe0 with layer 3 and an empty signature" result=3 kind=0 "mac=$mac0" \
    "addr=$DISC_IP0" host=devbox-7
zel_check "discovery on gbe0 asks for port a" zel_eq "$(disc_calls)" 'show|loopback a layer'

# A broadcast on gbe0's network is answered with gbe0's own address.
disc_ask --to 198.18.1.255 --dev c0
disc_reply_is "broadcast discovery" result=3 "mac=$mac0" "addr=$DISC_IP0"
zel_check "verbose shows the broadcast destination" grep -q '^dst ip 198.18.1.255$' "$ZEL_TMP/srv.out"

# A host name longer than its field is cut to 31 characters.
long=abcdefghijklmnopqrstuvwxyz0123456789ABCD
printf '%s other\n' "$long" >"$ZEL_TMP/hostname"
disc_ask --to "$DISC_IP1"
disc_reply_is "long host name" "host=${long:0:31}" "mac=$mac1" reserved=zero

zel_check "server still running" kill -0 "$DISC_PID"
zel_done
