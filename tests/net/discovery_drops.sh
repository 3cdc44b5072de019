#!/usr/bin/env bash
# Requests the server must leave unanswered without running the control tool: on an interface that is no test
# port, with a code other than 0 and 2, from the receiving interface's own address, and shorter than 24 bytes;
# and requests whose reply cannot be sent to their return address, which must not end the server.
# Each is followed by a valid request whose reply proves the server has already dealt with the first one.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/net/discovery_env.sh"
disc_setup "devbox-7"
# Our own address as a sender reaches the server only when the interface accepts local sources.
zel_in "$DISC_NS" sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.gbe0.rp_filter=0 \
    net.ipv4.conf.gbe0.accept_local=1
disc_start srv

# Interface tp2 is no test port.
disc_reset_calls
disc_ask --to "$DISC_IP2" --then-to "$DISC_IP0"
disc_no_reply "discovery on tp2 gets no reply"
zel_check "tp2 is reported" grep -q "error: can't interact with inteface tp2" "$ZEL_TMP/srv.err"
disc_ask --to "$DISC_IP2" --code 0 --type 6 --then-to "$DISC_IP0"
disc_no_reply "command on tp2 gets no reply"
zel_check "nothing ran for tp2" zel_eq "$(disc_calls)" $'show|loopback a layer\nshow|loopback a layer'
# With both streams in one log, as a service manager keeps them, each message stands where it happened: the
# report on tp2 behind that request's trace, before the next receive.
ip netns exec "$DISC_NS" "$ZEL_BIN/ixu-discovery" -v -p 40125 >"$ZEL_TMP/merged.log" 2>&1 &
ZEL_PIDS+=("$!")
zel_wait_line "$ZEL_TMP/merged.log" 'recvmsg\.\.\.' 5
disc_ask --to "$DISC_IP2" --port 40125 --then-to "$DISC_IP0"
disc_no_reply "discovery on tp2 gets no reply (one log)"
zel_check "one log: back at the next receive" zel_wait_line "$ZEL_TMP/merged.log" '^OKrecvmsg\.\.\.$' 5
zel_check "one log: messages in the order of events" zel_eq \
    "$(sed -E 's/(from 198\.18\.[0-9]\.2):[0-9]+ /\1:PORT /' "$ZEL_TMP/merged.log"; echo '|')" \
    "recvmsg...receive 204 bytes from 198.18.3.2:PORT interface tp2
local ip $DISC_IP2
dst ip $DISC_IP2
id: ABCD
type: 0
error: can't interact with inteface tp2recvmsg...receive 204 bytes from 198.18.1.2:PORT interface gbe0
local ip $DISC_IP0
dst ip $DISC_IP0
id: ABCD
type: 0
Discoveryget loopback status...run: /usr/bin/ix-unix-send show \"loopback a layer\" 2>&1
Responding...info  
OKrecvmsg...|"

# Codes other than discovery and command, among them 1, another server's reply.
for code in 1 3 255; do
    disc_reset_calls
    disc_ask --to "$DISC_IP1" --code "$code" --then-to "$DISC_IP1"
    disc_no_reply "code $code gets no reply"
    zel_check "code $code is named" grep -q "^code: $code\$" "$ZEL_TMP/srv.out"
    zel_check "nothing ran for code $code" zel_eq "$(disc_calls)" 'show|loopback b layer'
done

# A request that claims the receiving interface's own address as its sender.
disc_reset_calls
disc_ask --from "$DISC_IP0" --to "$DISC_IP0" --then-to "$DISC_IP0"
disc_no_reply "request from gbe0's own address gets no reply"
zel_check "the own address is named" grep -q "^Same IP address: $DISC_IP0\$" "$ZEL_TMP/srv.out"
zel_check "nothing ran for our own address" zel_eq "$(disc_calls)" 'show|loopback a layer'

# Shorter than code and type: ignored; 24 bytes are enough.
for len in 0 1 22 23; do
    disc_ask --to "$DISC_IP0" --len "$len" --then-to "$DISC_IP0"
    disc_no_reply "$len-byte datagram gets no reply"
done
disc_ask --to "$DISC_IP0" --len 24
disc_reply_is "24-byte request" size=204 code=1 result=5 kind=0

# A request whose return address no reply can reach, UDP port 0 or gbe0's broadcast address, is served but its
# reply cannot be sent: the send failure is reported and the server goes on with the next request. No socket
# sends from port 0, so the requests go out as whole frames.
mac0=$(zel_mac "$DISC_NS" gbe0)
raw_request() { # SRC-IP SRC-PORT: the frame of a 204-byte discovery request from c0 to gbe0
    local h
    h=$(zel_in "$DISC_CL" "$ZEL_BIN/zel-inject" -i c0 --print --layer udp --dst-mac "$mac0" --dst-ip "$DISC_IP0" \
        --src-ip "$1" --sport "$2" --dport 32792 --size 250)
    printf '%s%0*d02%0*d' "${h:0:84}" 44 0 362 0  # headers, then code 2 at byte 22 of the request
}
while read -r src sport err; do
    seen=$(stat -c %s "$ZEL_TMP/srv.err")
    zel_in "$DISC_CL" "$ZEL_BIN/zel-inject" -i c0 --hex "$(raw_request "$src" "$sport")"
    disc_ask --to "$DISC_IP0"
    disc_reply_is "request after one from $src:$sport" code=1 result=5 kind=0
    zel_check "reply to $src:$sport not sent" zel_eq "$(tail -c +$((seen + 1)) "$ZEL_TMP/srv.err")" "sendto(): $err"
done <<EOF2
198.18.1.2 0 Invalid argument
198.18.1.255 40000 Permission denied
EOF2

zel_check "server still running" kill -0 "$DISC_PID"
zel_done
