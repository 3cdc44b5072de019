# Replacing /etc/zel inside the private mount namespace of a test (after zel_private_mounts): when the host
# has no /etc/zel, an overlay over /etc (its upper layer on a tmpfs of this namespace) makes room for the
# mount point, so that nothing is ever created on the host.
#
# Use:  flowutil_bind_etc_zel SRC_DIR   -> /etc/zel shows SRC_DIR in this namespace only.
flowutil_bind_etc_zel() {
  local src=$1
  # The mounts go before the harness removes the temporary directory that holds their points.
  trap 'flowutil_unmount_etc_zel; zel_cleanup' EXIT
  [ -n "${ZEL_IN_MNTNS:-}" ] || { echo "flowutil_bind_etc_zel outside a private mount namespace" >&2; exit 1; }
  if [ ! -d /etc/zel ]; then
    zel_etc_overlay
    mkdir -p /etc/zel
  fi
  mount --bind "$src" /etc/zel || zel_skip_or_fail "cannot bind mount over /etc/zel"
}

# The overlay over /etc, when there is one, goes with zel_cleanup.
flowutil_unmount_etc_zel() {
  mountpoint -q /etc/zel && umount -l /etc/zel
  return 0
}
