#!/usr/bin/env bash
# zel-ping over IPv6 against the suite's twamp-reflector, run by an unprivileged user: an IPv6 address, a
# scoped link-local address (fe80::...%gbe0), names of either or both families with -4 and -6 (the names from
# an /etc/hosts replaced inside a private mount namespace), and the errors of a family the host lacks and of a
# link-local address without its scope.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/net/ping_lib.sh"
zel_setup_pair
zel_ipv6_pair || zel_skip_or_fail "IPv6 cannot be enabled on the namespace pair"
ping_prepare
printf '%s\n' "127.0.0.1 localhost" "$ZEL_IP_B both" "$ZEL_IP6_B both" "$ZEL_IP6_B only6" >"$ZEL_TMP/hosts"
chmod 644 "$ZEL_TMP/hosts"
mount --bind "$ZEL_TMP/hosts" /etc/hosts || zel_skip_or_fail "cannot bind a hosts file of the test's own"
zel_reflector 20000

ms='[0-9]+\.[0-9]{3}'
# name | arguments | address the replies come from
while IFS='|' read -r name args from; do
  # shellcheck disable=SC2086
  ping_run A "$name" -c 3 -i 0.05 $args
  zel_check "$name: three replies, status 0" zel_eq "$PING_STATUS" 0
  zel_check "$name: nothing on standard error" zel_eq "$(cat "$ZEL_TMP/$name.err")" ""
  for seq in 0 1 2; do
    zel_check "$name: reply line $seq from $from" grep -qxF "49 bytes from $from: seq=$seq" \
      <(sed -n "$((seq + 1))p" "$ZEL_TMP/$name.out" | sed -E 's/ rtt=.*//')
  done
  zel_check "$name: replies whole, with the reflector's TTL" \
    zel_eq "$(grep -cE "^49 bytes from .*: seq=[0-9] rtt=$ms ms tw=-?$ms ms ttl=255$" "$ZEL_TMP/$name.out")" 3
  zel_check "$name: summary counts" grep -qx "3 sent, 3 received, 0% lost, 0 duplicates, 0 reordered" "$ZEL_TMP/$name.out"
done <<ROWS
global|$ZEL_IP6_B|$ZEL_IP6_B
link-local|$ZEL_LL_B%gbe0|$ZEL_LL_B%gbe0
name-default|both|$ZEL_IP_B
name-4|-4 both|$ZEL_IP_B
name-6|-6 both|$ZEL_IP6_B
only6-default|only6|$ZEL_IP6_B
ROWS
zel_check "global: summary title names the host" grep -qx -- "--- $ZEL_IP6_B zel-ping statistics ---" "$ZEL_TMP/global.out"

# Errors: status 2 with the reason.
while IFS='|' read -r name args err; do
  # shellcheck disable=SC2086
  ping_run A "$name" -c 1 $args
  zel_check "$name: status 2" zel_eq "$PING_STATUS" 2
  zel_check "$name: $err" grep -q -- "$err" "$ZEL_TMP/$name.err"
done <<ROWS
only6-4|-4 only6|^zel-ping: cannot resolve 'only6' to an IPv4 address: 
v4-6|-6 $ZEL_IP_B|^zel-ping: cannot resolve '$ZEL_IP_B' to an IPv6 address: 
no-scope|$ZEL_LL_B|^zel-ping: connect to $ZEL_LL_B: Invalid argument$
ROWS
zel_done
