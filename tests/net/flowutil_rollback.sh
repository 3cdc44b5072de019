# A changing run of zel-rx or zel-tx that fails part way through writing or erasing leaves the flow directory
# as it was. The failure comes from a read-only bind mount over one flow file, inside a private mount
# namespace, so that the write or erase of that one file fails after others have been done.
. "$ZEL_SRC/tests/net/lib.sh"
zel_private_mounts "$@"

rx() { timeout 10 "$ZEL_BIN/zel-rx" "$@"; }
tx() { timeout 10 "$ZEL_BIN/zel-tx" "$@"; }
dir_sum() { (cd "$1" && find . -type f | LC_ALL=C sort | xargs -r sha256sum) | sha256sum; }
pin() { mount --bind "$1" "$1" && mount -o remount,ro,bind "$1"; }
trap 'for f in "$ZEL_TMP"/*/0001*.conf; do mountpoint -q "$f" && umount "$f"; done; zel_cleanup' EXIT

D=$ZEL_TMP/rx
mkdir -p "$D"
rx -C "$D" -A --add -n 0-2 -t 5 >/dev/null
pin "$D/0001.conf" || zel_skip_or_fail "cannot make a read-only bind mount"
S=$(dir_sum "$D")

# Rows: what | arguments
while IFS='|' read -r what args; do
  [ -n "$what" ] || continue
  eval "set -- $args"
  rx -C "$D" -A "$@" >"$ZEL_TMP/out" 2>"$ZEL_TMP/err"
  rc=$?
  zel_check "$what: nonzero status ($rc)" test "$rc" -ne 0 -a "$rc" -ne 124
  zel_check "$what: the step's error" grep -qE '^Error: Unable to (write|erase) the files' "$ZEL_TMP/err"
  zel_check "$what: the directory is as it was" zel_eq "$(dir_sum "$D")" "$S"
done <<'ROWS'
modify all three|-n 0-2 -t 7
delete all three|--del -n 0-2
ROWS
# An add leaves the existing files as they are, so its failure comes from a file-size limit of 0 bytes (the
# write of a new file fails with EFBIG; the output goes through a pipe, which the limit does not cover).
(trap '' XFSZ; ulimit -f 0; rx -C "$D" -A --add -n 3-4 2>&1) | cat >"$ZEL_TMP/add.out"
rc=${PIPESTATUS[0]}
zel_check "add two beside them: nonzero status ($rc)" test "$rc" -ne 0 -a "$rc" -ne 124
zel_check "add two beside them: the step's error" grep -q '^Error: Unable to write the files' "$ZEL_TMP/add.out"
zel_check "add two beside them: the directory is as it was" zel_eq "$(dir_sum "$D")" "$S"
zel_check "the flows still read as before" zel_eq "$(rx -C "$D" -v -n 0 | grep Period)" " Period        : 5 s"

X=$ZEL_TMP/tx
mkdir -p "$X"
tx -C "$X" -A --add -n 0-2 -N t >/dev/null
pin "$X/0001-t.conf"
S=$(dir_sum "$X")
tx -C "$X" -A -n 0-2 -s 200 >/dev/null 2>&1
zel_check "zel-tx modify: nonzero status" test $? -ne 0
zel_check "zel-tx modify: the directory is as it was" zel_eq "$(dir_sum "$X")" "$S"
# zel-tx's erase line names the flow it tries, so the call that failed has its line too; zel-rx's "Erased"
# line stands only for a file that went.
tx -C "$X" -A -v --del -n 0-2 >"$ZEL_TMP/txdel.out" 2>"$ZEL_TMP/txdel.err"
zel_check "zel-tx delete: nonzero status" test $? -ne 0
zel_check "zel-tx delete -v: an erase line for each call up to the failed one" zel_eq \
  "$(grep '^Erasing the flow' "$ZEL_TMP/txdel.out")" $'Erasing the flow #0 ...\nErasing the flow #1 ...'
zel_check "... then the step's error" grep -q '^Error: Unable to erase the files: Device or resource busy$' "$ZEL_TMP/txdel.err"
zel_check "zel-tx delete: the directory is as it was" zel_eq "$(dir_sum "$X")" "$S"
rx -C "$D" -A -v --del -n 0-2 >"$ZEL_TMP/rxdel.out" 2>&1
zel_check "zel-rx delete -v: Erased only for the file that went" zel_eq "$(grep '^Erased' "$ZEL_TMP/rxdel.out")" 'Erased flow #0 ...'
zel_done
