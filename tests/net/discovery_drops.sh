#!/usr/bin/env bash
# Requests the server must leave unanswered without running the control tool: on an interface that is no test
# port, with a code other than 0 and 2, from the receiving interface's own address, and shorter than 24 bytes.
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

zel_check "server still running" kill -0 "$DISC_PID"
zel_done
