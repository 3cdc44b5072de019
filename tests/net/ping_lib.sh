# Helpers of the zel-ping network tests, on top of lib.sh: zel-ping runs as an unprivileged user (nobody),
# from a copy in a directory that user may enter, so that no test relies on root.
#
# Use:  . "$ZEL_SRC/tests/net/lib.sh"; . "$ZEL_SRC/tests/net/ping_lib.sh"; zel_setup_pair; ping_prepare
#       ping_run SIDE NAME ARGS...   (foreground; output in $ZEL_TMP/NAME.out and .err, status in PING_STATUS)
#       ping_bg SIDE NAME ARGS...    (background; PID in ZEL_LAST_PID)

PING_UID=65534

ping_prepare() {
  command -v setpriv >/dev/null || zel_skip_or_fail "setpriv (util-linux) is missing"
  chmod 711 "$ZEL_TMP"
  mkdir -m 755 "$ZEL_TMP/pbin"
  install -m 755 "$ZEL_BIN/zel-ping" "$ZEL_TMP/pbin/zel-ping"
}

ping_cmd() { echo setpriv --reuid=$PING_UID --regid=$PING_UID --clear-groups "$ZEL_TMP/pbin/zel-ping"; }

ping_run() {
  local side=$1 name=$2
  shift 2
  # shellcheck disable=SC2046
  timeout 60 ip netns exec "$(zel_ns "$side")" $(ping_cmd) "$@" >"$ZEL_TMP/$name.out" 2>"$ZEL_TMP/$name.err"
  PING_STATUS=$?
}

ping_bg() {
  local side=$1 name=$2
  shift 2
  # shellcheck disable=SC2046
  zel_bg "$side" "$name" $(ping_cmd) "$@"
}

# ping_reflector SIDE NAME ARGS...: starts twamp-test-reflector and waits until it listens.
ping_reflector() {
  local side=$1 name=$2
  shift 2
  zel_bg "$side" "$name" "$ZEL_BIN/twamp-test-reflector" "$@"
  zel_wait_line "$ZEL_TMP/$name.err" '^ready$' 5
}
