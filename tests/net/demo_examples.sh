#!/usr/bin/env bash
# The shipped examples work as shipped: the settings files, laid at /etc/zel inside a private mount
# namespace, give the utilities their documented paths and maxflows, and the commented flow files of both
# families, at the paths those settings name, read and validate cleanly with the real utilities.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"
. "$ZEL_SRC/tests/flowutil/mounts.sh"
for p in zel-rx zel-tx; do
  [ -x "$ZEL_BIN/$p" ] || zel_skip_or_fail "$p is not built"
done
ex=$ZEL_SRC/scripts/examples
E=$ZEL_TMP/etc-zel
mkdir -p "$E/rx/gbe0" "$E/tx/gbe0"
cp "$ex/zel-rx.conf" "$ex/zel-tx.conf" "$E/"
cp "$ex/rx/0001-udp-from-near.conf" "$E/rx/gbe0/"
cp "$ex/tx/0001-udp-to-far.conf" "$E/tx/gbe0/"
flowutil_bind_etc_zel "$E"
paths() { "$@" 2>/dev/null | grep -E '^(Base configuration|Configuration|PID-file|Statistics database) path'; }

declare -A add_params=([rx]="-l UDP" [tx]="-l UDP -H 198.18.0.2")
for fam in rx:zelrxd tx:zelgend; do
  u=zel-${fam%%:*} d=${fam#*:} k=${fam%%:*}
  read -r -a params <<<"${add_params[$k]}"
  zel_check "$u: the example settings give the documented paths" zel_eq "$(paths "$ZEL_BIN/$u" -vv -i gbe0)" \
    "Base configuration path: /etc/zel/$u.conf
Configuration path: /etc/zel/$k/gbe0
PID-file path: /var/run/zel/$d-gbe0.pid
Statistics database path: /var/log/zel/$d-gbe0.db"
  out=$("$ZEL_BIN/$u" -i gbe0 -v 2>&1)
  st=$?
  zel_check "$u reads the example flow file" zel_eq "$st" 0
  zel_check "$u finds no error in it" eval '! grep -q "Error" <<<"$out"'
  # Adding a flow validates the whole directory, the example file with it; maxflows 1000 bounds the index.
  zel_check "$u validates the example beside a new flow" zel_eq "$("$ZEL_BIN/$u" -i gbe0 -A --add -n 999 "${params[@]}" \
    >/dev/null 2>&1; echo $?)" 0
  zel_check "$u: maxflows 1000 from the example refuses index 1000" zel_eq "$("$ZEL_BIN/$u" -i gbe0 -A --add \
    -n 1000 >/dev/null 2>&1; echo $?)" 128
done
zel_check "the receiver example is flow 1, UDP, on, named" \
  zel_eq "$("$ZEL_BIN/zel-rx" -i gbe0 -n 1 2>&1)" "0001 (F: 0001 L: UDP) ON  [udp-from-near]"
out=$("$ZEL_BIN/zel-tx" -i gbe0 -n 1 -v 2>&1)
zel_check "the generator example is a 128-byte UDP flow every 10 ms to 198.18.0.2" \
  eval 'grep -q "udp-to-far" <<<"$out" && grep -q "198.18.0.2" <<<"$out" && grep -qE "128" <<<"$out" && grep -qE "10 ms" <<<"$out"'
zel_done
