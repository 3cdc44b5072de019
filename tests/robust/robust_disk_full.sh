#!/usr/bin/env bash
# A full file system under the flow configuration directory, out of space or out of inodes (a tiny tmpfs in
# a private mount namespace): adding and modifying flows fail with ENOSPC and their message, every flow file
# stays as it was and no partial or temporary file is left; once there is room again the same change works.
. "$ZEL_SRC/tests/robust/robust_lib.sh" "$@"
B=$ZEL_BIN
declare -A ADD=([rx]="-l L2" [tx]="-l L2 -M 02:00:00:00:00:02")
NOSPACE="Error: Unable to write the files: No space left on device"

# fill MOUNT KIND: uses up the file system's blocks or its inodes.
fill() {
  local m=$1 kind=$2 i
  if [ "$kind" = blocks ]; then
    dd if=/dev/zero of="$m/fill" bs=4k 2>/dev/null
  else
    mkdir "$m/fill"
    for ((i = 0; i < 200; i++)); do : 2>/dev/null >"$m/fill/$i" || break; done
  fi
}

for kind in blocks inodes; do
  for u in rx tx; do
    m=$ZEL_TMP/$kind-$u
    mkdir -p "$m"
    if [ "$kind" = blocks ]; then opts=size=64k; else opts=size=1m,nr_inodes=16; fi
    mount -t tmpfs -o "$opts" zelfull "$m" || zel_skip_or_fail "cannot mount a tmpfs"
    D=$m/conf
    mkdir "$D"
    # shellcheck disable=SC2086
    "$B/zel-$u" -C "$D" --add -n 1-3 ${ADD[$u]} -A >/dev/null
    snapshot "$D" >"$ZEL_TMP/conf.snap"
    fill "$m" "$kind"
    # shellcheck disable=SC2086
    expect "zel-$u adds with no $kind left" 28 "$NOSPACE" "$B/zel-$u" -C "$D" --add -n 4 ${ADD[$u]} -A
    expect "zel-$u modifies with no $kind left" 28 "$NOSPACE" "$B/zel-$u" -C "$D" -n 1-3 --off -t 7 -A
    expect "zel-$u renames with no $kind left" 28 "$NOSPACE" "$B/zel-$u" -C "$D" -n 2 -N renamed -A
    same_snapshot "zel-$u with no $kind left: every flow file as it was, nothing left behind" "$D" "$ZEL_TMP/conf.snap"
    rm -rf "$m/fill"
    # shellcheck disable=SC2086
    run again "$B/zel-$u" -C "$D" --add -n 4 ${ADD[$u]} -A
    zel_check "zel-$u adds once there is room again" zel_eq "$RC" 0
    zel_check "zel-$u: the new flow and the old ones" zel_eq "$(ls "$D" | tr '\n' ' ')" "0001.conf 0002.conf 0003.conf 0004.conf "
    umount "$m"
  done
done
zel_done
