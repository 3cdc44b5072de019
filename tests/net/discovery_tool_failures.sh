#!/usr/bin/env bash
# The control tool failing: missing, answering without "layer: ", or printing nothing. Discovery requests then
# stay unanswered; command requests are answered with result 255.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/net/discovery_env.sh"
disc_setup "devbox-7"
disc_start srv

# A query answer without "layer: ": discovery unanswered, a command gets 255 and the set command's line.
printf 'port busy\n' >"$DISC_TOOL/show.txt"
disc_ask --to "$DISC_IP0" --then-to "$DISC_IP0" --then-code 0 --then-type 6
disc_no_reply "discovery with an answer without layer gets no reply"
disc_ask --to "$DISC_IP1" --code 0 --type 4
disc_reply_is "command with an answer without layer" result=255 kind=1 "info=loopback b layer 1 set"

# The tool prints nothing: discovery unanswered (an empty line on standard error), a command gets 255.
: >"$DISC_TOOL/show.txt"
: >"$DISC_TOOL/configure.txt"
disc_ask --to "$DISC_IP0" --then-to "$DISC_IP0" --then-code 0 --then-type 6
disc_no_reply "discovery with a silent tool gets no reply"
zel_check "the silent query leaves an empty line on standard error" grep -qx '' "$ZEL_TMP/srv.err"
disc_ask --to "$DISC_IP0" --code 0 --type 6
disc_reply_is "command with a silent tool" result=255 kind=1 info=
rm -f "$DISC_TOOL/show.txt" "$DISC_TOOL/configure.txt"

# The tool missing: nothing runs at all.
rm -f /usr/bin/ix-unix-send
zel_check "stand-in tool hidden" test ! -e /usr/bin/ix-unix-send
disc_reset_calls
disc_ask --to "$DISC_IP1" --then-to "$DISC_IP1" --then-code 0 --then-type 6
disc_no_reply "discovery without the tool gets no reply"
zel_check "the failed query is reported on standard error" \
    grep -qx "error: can't execute command" "$ZEL_TMP/srv.err"
disc_ask --to "$DISC_IP1" --code 0 --type 6
disc_reply_is "command without the tool" size=204 code=1 result=255 kind=1 "info=error: can't execute command" \
    "addr=$DISC_IP1" reserved=zero

# The tool back in place: served again.
disc_write_tool /usr/bin/ix-unix-send
disc_ask --to "$DISC_IP1" --code 0 --type 10
disc_reply_is "command with the tool back" result=4 kind=1

zel_check "server still running" kill -0 "$DISC_PID"
zel_done
