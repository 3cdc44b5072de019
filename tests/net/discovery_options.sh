#!/usr/bin/env bash
# The server's command line: -p moves the listen port, -h prints the help and exits with status 1, a port that
# is no number is refused, a port in use ends the server with status 1.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/net/discovery_env.sh"

# -h: the help text byte for byte, status 1, nothing served.
help=$("$ZEL_BIN/ixu-discovery" -h)
rc=$?
zel_check "-h exits with status 1" zel_eq "$rc" 1
zel_check "-h prints the help" zel_eq "$help" "ixu-discovery server

Options:
  -v --- enable verbose mode
  -h --- show this help
  -p <PORT> --- set port for listen"
zel_check "-h ends with a line end" zel_eq "$("$ZEL_BIN/ixu-discovery" -h | tail -c 1 | od -An -c | tr -d ' ')" '\n'

for bad in abc 70000 0 12x; do
    "$ZEL_BIN/ixu-discovery" -p "$bad" >/dev/null 2>"$ZEL_TMP/bad.err"
    rc=$?
    zel_check "-p $bad exits with status 1" zel_eq "$rc" 1
    zel_check "-p $bad is named" grep -qx "invalid port: $bad" "$ZEL_TMP/bad.err"
done

# -p: the server listens on the given port and not on the default one.
disc_setup "devbox-7"
disc_start srv -p 40123
disc_ask --to "$DISC_IP1" --port 40123
disc_reply_is "discovery on port 40123" code=1 result=5 kind=0 "from=$DISC_IP1:40123"
disc_ask --to "$DISC_IP1" --port 32792 --then-to "$DISC_IP1" --then-port 40123
disc_no_reply "nothing answers on 32792 with -p 40123"
# A port that another server holds cannot be bound: the server ends at once.
zel_in "$DISC_NS" timeout 5 "$ZEL_BIN/ixu-discovery" -p 40123 >"$ZEL_TMP/busy.out" 2>"$ZEL_TMP/busy.err"
zel_check "a port in use ends the server with status 1" zel_eq "$?" 1
zel_check "a port in use is named" zel_eq "$(cat "$ZEL_TMP/busy.err")" "bind: Address already in use"
# An unknown option is reported and otherwise ignored.
disc_start srv2 -x -p 40124
zel_check "unknown option is reported" grep -q "invalid option -- 'x'" "$ZEL_TMP/srv2.err"
disc_ask --to "$DISC_IP0" --port 40124
disc_reply_is "server with an unknown option still serves" code=1 result=5

zel_done
