#!/usr/bin/env bash
# zel-ping's exit statuses and messages, one row a case: 0 with a reply, 1 without, 2 for a refused option
# value, an unknown option, a missing or second host and a host that is no IPv4 address; -h and -V.
. "$ZEL_SRC/tests/net/lib.sh"
. "$ZEL_SRC/tests/net/ping_lib.sh"
zel_private_mounts "$@"
# localhost from this test's own hosts file: a fresh root may have none.
printf '127.0.0.1 localhost\n' >"$ZEL_TMP/hosts"
printf 'hosts: files\n' >"$ZEL_TMP/nsswitch.conf"
chmod 644 "$ZEL_TMP/hosts" "$ZEL_TMP/nsswitch.conf"
zel_bind_etc "$ZEL_TMP" hosts nsswitch.conf
zel_setup_pair
ping_prepare
ping_reflector A local -p 20000 || exit 1            # on side A itself: reached as localhost
ping_reflector B silent -p 20001 -d 0,1,2 || exit 1  # answers nothing

# status | where stdout or stderr must have a line matching | the regex | arguments
cases=(
  "0|out|^Usage: zel-ping \[options\] HOST$|-h"
  "0|out|^zel-ping - TWAMP Light two-way probe, version [0-9]+\.[0-9]+\.[0-9]+ \(zel [0-9]+\.[0-9]+\.[0-9]+\)$|-V"
  "0|out|^2 sent, 2 received, 0% lost, 0 duplicates, 0 reordered$|-c 2 -i 0.05 localhost"
  "0|out|^41 bytes from 127\.0\.0\.1: seq=1 rtt=|-c 2 -i 0.05 localhost"
  "1|out|^3 sent, 0 received, 100% lost, 0 duplicates, 0 reordered$|-c 3 -i 0.05 -W 0.2 -p 20001 $ZEL_IP_B"
  "1|out|^rtt min/avg/max/mdev = -/-/-/- ms$|-c 3 -i 0.05 -W 0.2 -p 20001 $ZEL_IP_B"
  "1|err|^zel-ping: $ZEL_IP_B port 20002: port unreachable|-c 2 -i 0.05 -W 0.2 -p 20002 $ZEL_IP_B"
  "2|err|^zel-ping: bad value '0' for -c: COUNT is a whole number from 1 to 4000000$|-c 0 $ZEL_IP_B"
  "2|err|^zel-ping: bad value '2x' for -c: COUNT|-c 2x $ZEL_IP_B"
  "2|err|^zel-ping: bad value '0.0005' for -i: SECONDS is a number of seconds from 0.001 to 86400|-i 0.0005 $ZEL_IP_B"
  "2|err|^zel-ping: bad value '-1' for -W: SECONDS is a number of seconds from 0 to 86400|-W -1 $ZEL_IP_B"
  "2|err|^zel-ping: bad value '70000' for -p: PORT is a whole number from 1 to 65535$|-p 70000 $ZEL_IP_B"
  "2|err|^zel-ping: bad value '13' for -s: BYTES is a whole number from 14 to 65507$|-s 13 $ZEL_IP_B"
  "2|err|^zel-ping: unknown option -x$|-x $ZEL_IP_B"
  "2|err|^zel-ping: unknown option --count=3$|--count=3 $ZEL_IP_B"
  "2|err|^zel-ping: option -c needs a value$|$ZEL_IP_B -c"
  "2|err|^Try 'zel-ping -h' for help\.$|-q"
  "2|err|^zel-ping: no HOST given$|-c 1"
  "2|err|^zel-ping: one HOST only, not also 'localhost'$|$ZEL_IP_B localhost"
  "2|err|^zel-ping: cannot resolve '::1' to an IPv4 address: |-4 -c 1 ::1"
  "2|err|^zel-ping: cannot resolve '$ZEL_IP_B' to an IPv6 address: |-6 -c 1 $ZEL_IP_B"
)
i=0
for row in "${cases[@]}"; do
  IFS='|' read -r want stream re args <<<"$row"
  i=$((i + 1))
  # shellcheck disable=SC2086
  ping_run A "case$i" $args
  zel_check "zel-ping $args: status $want" zel_eq "$PING_STATUS" "$want"
  zel_check "zel-ping $args: $stream has /$re/" grep -qE -- "$re" "$ZEL_TMP/case$i.$stream"
  if [ "$want" = 2 ]; then
    zel_check "zel-ping $args: nothing on standard output" zel_eq "$(cat "$ZEL_TMP/case$i.out")" ""
  fi
done
zel_done
