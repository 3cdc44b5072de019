#!/usr/bin/env bash
# Loopback command requests against the real server: the type picks the layer word from the fixed table, the
# set command runs for the receiving port, then the state query; the reply carries the new state and the set
# command's first output line.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/net/discovery_env.sh"
disc_setup "devbox-7"
mac0=$(zel_mac "$DISC_NS" gbe0)
disc_start srv

# Type 6 on gbe0: set port a to layer 2, then ask; only the first line of the set output comes back.
printf 'layer 2 configured on a\nsecond line\n' >"$DISC_TOOL/configure.txt"
disc_ask --to "$DISC_IP0" --code 0 --type 6
disc_reply_is "type 6 on gbe0" size=204 signature=RVX code=1 result=2 kind=1 host=devbox-7 "mac=$mac0" \
    "addr=$DISC_IP0" "info=layer 2 configured on a" reserved=zero
zel_check "type 6 sets a to 2, then queries a" zel_eq "$(disc_calls)" \
    $'configure|loopback a layer 2\nshow|loopback a layer'
zel_check "verbose runs the set command" \
    grep -qF 'run: /usr/bin/ix-unix-send configure "loopback a layer 2" 2>&1' "$ZEL_TMP/srv.out"
zel_check "verbose shows the info text" grep -q '^Responding...info  layer 2 configured on a$' "$ZEL_TMP/srv.out"
zel_check "verbose trace is back at the next receive" zel_wait_line "$ZEL_TMP/srv.out" '^OKrecvmsg\.\.\.$' 5
zel_check "verbose trace of a command" zel_eq "$(grep -A4 '^type: 6$' "$ZEL_TMP/srv.out")" \
    'type: 6
Commandrun: /usr/bin/ix-unix-send configure "loopback a layer 2" 2>&1
get loopback status...run: /usr/bin/ix-unix-send show "loopback a layer" 2>&1
Responding...info  layer 2 configured on a
OKrecvmsg...'
rm -f "$DISC_TOOL/configure.txt"

# The rest of the type table, on both ports: type, interface address, port letter, layer word, result.
while read -r type ip port word result; do
    disc_reset_calls
    disc_ask --to "$ip" --code 0 --type "$type"
    disc_reply_is "type $type on port $port" result="$result" kind=1 "info=loopback $port layer $word set"
    zel_check "type $type sets $port to $word" zel_eq "$(disc_calls)" \
        "configure|loopback $port layer $word"$'\n'"show|loopback $port layer"
done <<EOF2
3 $DISC_IP0 a off 5
11 $DISC_IP1 b off 5
4 $DISC_IP1 b 1 1
8 $DISC_IP0 a 3 3
10 $DISC_IP1 b 4 4
5 $DISC_IP0 a off 5
0 $DISC_IP1 b off 5
EOF2

# A request's own bytes never reach the shell: a signature full of shell syntax changes nothing.
disc_reset_calls
disc_ask --to "$DISC_IP0" --code 0 --type 6 --sig ';id;'
disc_reply_is "command with shell syntax in the signature" result=2 kind=1
zel_check "only the fixed command lines ran" zel_eq "$(disc_calls)" \
    $'configure|loopback a layer 2\nshow|loopback a layer'

zel_check "server still running" kill -0 "$DISC_PID"
zel_done
