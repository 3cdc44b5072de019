#!/usr/bin/env bash
# twamp-reflector's start-up: its default settings, its messages when the raw socket cannot be made (and the
# failed call's error number as its exit status), and going on when its port is already held.
. "$ZEL_SRC/tests/net/lib.sh"
zel_setup_pair

# Defaults: port 20000 on eth0, which this namespace does not have.
zel_bg B defaults env -u TWAMP_UDPPORT -u TWAMP_RXIFACE "$ZEL_BIN/twamp-reflector"
zel_check "ends without eth0" zel_wait_exit "$ZEL_LAST_PID" 5
zel_check "exit status ENODEV" zel_eq "$ZEL_STATUS" 19
zel_check "start-up messages" zel_eq "$(cat "$ZEL_TMP/defaults.err")" \
  "WORKAROUND: Notifying Linux that we use UDP port 20000...
setsockopt SO_BINDTODEVICE: No such device
Can't create raw socket for eth0"

zel_bg B empty env TWAMP_UDPPORT=20002 TWAMP_RXIFACE= "$ZEL_BIN/twamp-reflector"
zel_check "ends with an empty interface name" zel_wait_exit "$ZEL_LAST_PID" 5
zel_check "empty name: exit status ENODEV" zel_eq "$ZEL_STATUS" 19
zel_check "empty name: messages" zel_eq "$(tail -2 "$ZEL_TMP/empty.err")" "bind RAW: No such device
Can't create raw socket for "

# A port that is already held is reported, and the reflector starts all the same.
zel_bg B first env TWAMP_UDPPORT=20001 TWAMP_RXIFACE=gbe0 "$ZEL_BIN/twamp-reflector"
zel_wait_line "$ZEL_TMP/first.err" '^Started TWAMP Light Reflector on port 20001\.$' 5
zel_bg B second env TWAMP_UDPPORT=20001 TWAMP_RXIFACE=gbe0 "$ZEL_BIN/twamp-reflector"
zel_check "second one starts" zel_wait_line "$ZEL_TMP/second.err" '^Started' 5
zel_check "held port reported" zel_eq "$(cat "$ZEL_TMP/second.err")" \
  "WORKAROUND: Notifying Linux that we use UDP port 20001...
Notifying failed, but it's ok: something is already using this port.
Started TWAMP Light Reflector on port 20001."
zel_check "first one had the port" zel_eq "$(cat "$ZEL_TMP/first.err")" \
  "WORKAROUND: Notifying Linux that we use UDP port 20001...
Started TWAMP Light Reflector on port 20001."
zel_done
