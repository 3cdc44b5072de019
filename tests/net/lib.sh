# Shared helper of the network tests: namespace pairs joined by a veth pair named gbe0 on both sides, programs
# started inside them, waiting for expected output with a deadline, and cleanup on every exit path.
#
# Use:  . "$ZEL_SRC/tests/net/lib.sh"; zel_setup_pair; zel_in A cmd...; zel_bg A name cmd...; zel_wait_line ...
# Addresses: side A 198.18.0.1/24, side B 198.18.0.2/24 (each pair is its own world, so they never clash).
# A test that cannot make namespaces fails when CI is set, and is skipped (exit 77) otherwise.

set -u
ZEL_BIN=${ZEL_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/bin}
ZEL_SRC=${ZEL_SRC:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
. "$ZEL_SRC/tests/lib/check.sh"
ZEL_IP_A=198.18.0.1
ZEL_IP_B=198.18.0.2
ZEL_NS_A=""
ZEL_NS_B=""
ZEL_TMP=$(mktemp -d /tmp/zelnet.XXXXXX)
ZEL_PIDS=()
ZEL_NAMESPACES=()
ZEL_ETC_OVERLAY=""

# A bounded wait bounds only how long a failing test takes to say so. In a sanitizer's build (scripts/test
# sets the sanitizer's options), whose programs run several times slower, the waits last ZEL_WAIT_SCALE
# times as long; what the tests assert stays the same.
if [ -z "${ZEL_WAIT_SCALE:-}" ]; then
  ZEL_WAIT_SCALE=1
  [ -z "${ASAN_OPTIONS:-}${UBSAN_OPTIONS:-}${TSAN_OPTIONS:-}" ] || ZEL_WAIT_SCALE=4
fi
# zel_wait_end SECONDS: the value of SECONDS at which a wait of that many seconds gives up.
zel_wait_end() { echo $((SECONDS + $1 * ZEL_WAIT_SCALE)); }

zel_cleanup() {
  local pid
  for pid in "${ZEL_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${ZEL_PIDS[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  local ns
  for ns in "${ZEL_NAMESPACES[@]}"; do
    # Anything still running in the namespace goes first, then the namespace.
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
  # The overlay of zel_bind_etc has its upper layer inside the temporary directory.
  if [ -n "$ZEL_ETC_OVERLAY" ]; then
    umount -l /etc 2>/dev/null
    umount -l "$ZEL_ETC_OVERLAY" 2>/dev/null
  fi
  [ -n "${ZEL_KEEP_TMP:-}" ] || rm -rf "$ZEL_TMP"
}
trap zel_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Fails the test (exit 1) in CI, skips it (exit 77) elsewhere.
zel_skip_or_fail() {
  if [ -n "${CI:-}" ]; then
    echo "FAIL: $*" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}

zel_unique() { echo "zel$1-$$-$RANDOM"; }

# Makes a new namespace with loopback up; prints nothing, sets the variable named by $1.
zel_new_ns() {
  local var=$1 name
  name=$(zel_unique "${2:-x}")
  ip netns add "$name" 2>/dev/null || zel_skip_or_fail "cannot create network namespaces (need root and iproute2)"
  ZEL_NAMESPACES+=("$name")
  ip -n "$name" link set lo up
  printf -v "$var" '%s' "$name"
}

# Joins two namespaces with a veth pair; $3/$4 name the interfaces (default gbe0 on both sides).
zel_link() {
  local a=$1 b=$2 ifa=${3:-gbe0} ifb=${4:-gbe0}
  ip link add "$ifa" netns "$a" type veth peer name "$ifb" netns "$b" ||
    zel_skip_or_fail "cannot create a veth pair"
  ip -n "$a" link set "$ifa" up
  ip -n "$b" link set "$ifb" up
}

# Creates ZEL_NS_A and ZEL_NS_B joined by gbe0 with 198.18.0.1 and .2.
# zel_clone_flows FILE FROM TO [PERIOD]: copies of the generator flow file FILE in its folder as flows FROM
# to TO (index and flow ID i, file NNNN.conf), with PERIOD if given: thousands of flows without one library
# call each.
zel_clone_flows() {
  awk -v dir="$(dirname "$1")" -v from="$2" -v to="$3" -v period="${4:-}" '{ t[NR] = $0 } END {
    for (i = from; i <= to; i++) {
      f = sprintf("%s/%04d.conf", dir, i)
      for (k = 1; k <= NR; k++) {
        l = t[k]
        if (l ~ /^index = /) l = "index = " i
        else if (l ~ /^flow_id = /) l = "flow_id = " i
        else if (period != "" && l ~ /^period = /) l = "period = " period
        print l >f
      }
      close(f)
    }
  }' "$1"
}

zel_setup_pair() {
  zel_new_ns ZEL_NS_A a
  zel_new_ns ZEL_NS_B b
  zel_link "$ZEL_NS_A" "$ZEL_NS_B"
  ip -n "$ZEL_NS_A" addr add "$ZEL_IP_A/24" dev gbe0
  ip -n "$ZEL_NS_B" addr add "$ZEL_IP_B/24" dev gbe0
  # IPv6 would add router solicitations and other frames to what the tests see.
  ip netns exec "$ZEL_NS_A" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.gbe0.disable_ipv6=1 2>/dev/null
  ip netns exec "$ZEL_NS_B" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.gbe0.disable_ipv6=1 2>/dev/null
  return 0
}

# zel_setup_chain VAR-A VAR-M VAR-B: three namespaces in a row, A's gbe0 joined to M's gbe0 and M's gbe1 to
# B's gbe0, with 198.18.0.1 on A and .2 on B and no IPv6 anywhere, for a tool in M (a relay, a re-marking
# link) that carries the frames between them; the names are put in the variables named.
zel_setup_chain() {
  local a m b ns i
  zel_new_ns "$1" a
  zel_new_ns "$2" m
  zel_new_ns "$3" b
  a=${!1} m=${!2} b=${!3}
  zel_link "$a" "$m" gbe0 gbe0
  zel_link "$m" "$b" gbe1 gbe0
  ip -n "$a" addr add "$ZEL_IP_A/24" dev gbe0
  ip -n "$b" addr add "$ZEL_IP_B/24" dev gbe0
  for ns in "$a" "$m" "$b"; do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 2>/dev/null
    for i in gbe0 gbe1; do ip netns exec "$ns" sysctl -qw "net.ipv6.conf.$i.disable_ipv6=1" 2>/dev/null; done
  done
  return 0
}

# zel_ipv6_pair: IPv6 on both sides of the pair as well, for the tests of IPv6 traffic: 2001:db8::1 on A and
# 2001:db8::2 on B (/64, documentation addresses) and each side's link-local address, all usable at once
# (no duplicate address detection) and without router solicitations. ZEL_LL_A and ZEL_LL_B hold the
# link-local addresses.
ZEL_IP6_A=2001:db8::1
ZEL_IP6_B=2001:db8::2
zel_ipv6_pair() {
  local side ns i
  for side in A B; do
    ns=$(zel_ns $side)
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0 \
      net.ipv6.conf.gbe0.accept_dad=0 net.ipv6.conf.gbe0.router_solicitations=0 \
      net.ipv6.conf.all.disable_ipv6=0 net.ipv6.conf.gbe0.disable_ipv6=0 || return 1
  done
  ip -n "$ZEL_NS_A" addr add "$ZEL_IP6_A/64" dev gbe0 nodad || return 1
  ip -n "$ZEL_NS_B" addr add "$ZEL_IP6_B/64" dev gbe0 nodad || return 1
  for i in $(seq 100); do
    ZEL_LL_A=$(ip -n "$ZEL_NS_A" -6 -o addr show dev gbe0 scope link | awk '{ sub(/\/.*/, "", $4); print $4; exit }')
    ZEL_LL_B=$(ip -n "$ZEL_NS_B" -6 -o addr show dev gbe0 scope link | awk '{ sub(/\/.*/, "", $4); print $4; exit }')
    [ -n "$ZEL_LL_A" ] && [ -n "$ZEL_LL_B" ] && return 0
    sleep 0.05
  done
  echo "no link-local IPv6 address came up on the pair" >&2
  return 1
}

# zel_ns SIDE: the namespace name of side A or B (or a name as it is).
zel_ns() { case $1 in A) echo "$ZEL_NS_A" ;; B) echo "$ZEL_NS_B" ;; *) echo "$1" ;; esac; }

# MAC address of an interface in a namespace side.
zel_mac() { ip netns exec "$(zel_ns "$1")" cat "/sys/class/net/${2:-gbe0}/address"; }

# Runs a command in a namespace side and waits for it.
zel_in() { local ns; ns=$(zel_ns "$1"); shift; ip netns exec "$ns" "$@"; }

# Starts a command in the background in a namespace side; output goes to $ZEL_TMP/NAME.out and NAME.err.
# The PID (of ip netns exec, which execs the command) is in ZEL_LAST_PID.
zel_bg() {
  local ns name=$2
  ns=$(zel_ns "$1")
  shift 2
  ip netns exec "$ns" "$@" >"$ZEL_TMP/$name.out" 2>"$ZEL_TMP/$name.err" &
  ZEL_LAST_PID=$!
  ZEL_PIDS+=("$ZEL_LAST_PID")
}

# zel_name_service HOSTS RESOLV: /etc/hosts and /etc/resolv.conf of the test's own (the texts given), looked up
# in that order (nsswitch.conf "hosts: files dns"); after zel_private_mounts.
zel_name_service() {
  printf '%s' "$1" >"$ZEL_TMP/hosts"
  printf '%s' "$2" >"$ZEL_TMP/resolv.conf"
  printf 'hosts: files dns\n' >"$ZEL_TMP/nsswitch.conf"
  zel_bind_etc "$ZEL_TMP" hosts resolv.conf nsswitch.conf
}

# zel_reflector PORT [VAR=VALUE...]: twamp-reflector on B's gbe0 at UDP port PORT, with the settings given
# (output in $ZEL_TMP/refl.out and .err, PID in ZEL_LAST_PID); waits until it has started, and ends the
# test when it does not.
zel_reflector() {
  local port=$1
  shift
  zel_bg B refl env TWAMP_UDPPORT="$port" TWAMP_RXIFACE=gbe0 "$@" "$ZEL_BIN/twamp-reflector"
  zel_wait_line "$ZEL_TMP/refl.err" "^Started TWAMP Light Reflector on port $port\.$" 5 || exit 1
}

# zel_hup_counter PIDFILE OUT: zel-hup-counter holding PIDFILE's lock as a daemon does (PID in ZEL_HUP_PID,
# output in OUT), for the tests of a utility that signals a daemon; waits until it is ready, and ends the
# test when it is not. zel_hup_barrier then waits until the counter has taken every signal sent before it: a
# SIGUSR1 mark, as the counter takes pending signals lowest number first, so that any SIGHUP is printed
# before the mark. zel_hups counts the SIGHUPs so far.
zel_hup_counter() {
  ZEL_HUP_OUT=$2
  ZEL_HUP_MARKS=0
  "$ZEL_BIN/zel-hup-counter" --pid-file "$1" >"$ZEL_HUP_OUT" 2>&1 &
  ZEL_HUP_PID=$!
  ZEL_PIDS+=("$ZEL_HUP_PID")
  zel_wait_line "$ZEL_HUP_OUT" '^ready$' 5 || exit 1
}
zel_hup_barrier() {
  ZEL_HUP_MARKS=$((ZEL_HUP_MARKS + 1))
  kill -USR1 "$ZEL_HUP_PID"
  zel_wait_line "$ZEL_HUP_OUT" "^mark $ZEL_HUP_MARKS\$" 5
}
zel_hups() { grep -c '^hup' "$ZEL_HUP_OUT"; }

# zel_wait_line FILE REGEX [SECONDS]: waits until a line of FILE matches; fails after the deadline.
zel_wait_line() {
  local file=$1 re=$2 secs=${3:-10}
  local end
  end=$(zel_wait_end "$secs")
  while ((SECONDS <= end)); do
    grep -qE -- "$re" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "timeout after $((secs * ZEL_WAIT_SCALE))s waiting for /$re/ in $file" >&2
  [ -f "$file" ] && tail -n 20 "$file" >&2
  return 1
}

# zel_wait_count FILE REGEX N [SECONDS]: waits until N lines match.
zel_wait_count() {
  local file=$1 re=$2 n=$3 secs=${4:-10}
  local end
  end=$(zel_wait_end "$secs")
  while ((SECONDS <= end)); do
    [ "$(grep -cE -- "$re" "$file" 2>/dev/null)" -ge "$n" ] && return 0
    sleep 0.05
  done
  echo "timeout after $((secs * ZEL_WAIT_SCALE))s waiting for $n lines /$re/ in $file" >&2
  return 1
}

# zel_wait_exit PID [SECONDS]: waits for a background process to end; prints its status in ZEL_STATUS.
zel_wait_exit() {
  local pid=$1 secs=${2:-10}
  local end
  end=$(zel_wait_end "$secs")
  while ((SECONDS <= end)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      ZEL_STATUS=$?
      return 0
    fi
    sleep 0.05
  done
  echo "process $pid still running after $((secs * ZEL_WAIT_SCALE))s" >&2
  return 1
}

# Starts a capture on a side and waits until it is ready. Args: SIDE NAME [zel-capture options].
zel_capture() {
  local side=$1 name=$2
  shift 2
  zel_bg "$side" "$name" "$ZEL_BIN/zel-capture" "$@"
  zel_wait_line "$ZEL_TMP/$name.err" '^ready' 5
}

# Assertions (the shell kit's, under the names the network tests use): record a failure and go on, so that
# one run reports every fault.
zel_check() { check "$@"; }
zel_eq() { eq "$@"; }

# Ends the test: 0 when no check failed.
zel_done() { checks_done; }

# Re-runs the calling script inside a private mount namespace, where fixed system paths may be replaced by
# bind mounts without touching the host. Call first thing: zel_private_mounts "$@".
zel_private_mounts() {
  if [ -z "${ZEL_IN_MNTNS:-}" ]; then
    command -v unshare >/dev/null || zel_skip_or_fail "unshare is missing"
    # exec skips the EXIT trap: the re-run makes its own temp dir, so this one goes now (with what a
    # helper sourced before made in it, as generator_lib.sh does).
    rm -rf "$ZEL_TMP"
    ZEL_IN_MNTNS=1 exec unshare --mount --propagation private bash "$0" "$@"
  fi
}

# zel_etc_overlay: lays an overlay over /etc in this test's private mount namespace (after
# zel_private_mounts), once, its upper layer a tmpfs of this namespace: what is made in /etc from then on (a
# mount point the machine lacks) is made there, never on the host. zel_cleanup takes it away.
zel_etc_overlay() {
  [ -n "${ZEL_IN_MNTNS:-}" ] || { echo "an overlay over /etc outside a private mount namespace" >&2; exit 1; }
  [ -z "$ZEL_ETC_OVERLAY" ] || return 0
  ZEL_ETC_OVERLAY=$ZEL_TMP/etc-overlay
  mkdir -p "$ZEL_ETC_OVERLAY"
  mount -t tmpfs zeletc "$ZEL_ETC_OVERLAY" || zel_skip_or_fail "cannot mount a tmpfs"
  mkdir -p "$ZEL_ETC_OVERLAY/upper" "$ZEL_ETC_OVERLAY/work"
  mount -t overlay zeletc -o "lowerdir=/etc,upperdir=$ZEL_ETC_OVERLAY/upper,workdir=$ZEL_ETC_OVERLAY/work" /etc ||
    zel_skip_or_fail "cannot mount an overlay over /etc"
}

# zel_bind_etc DIR NAME...: DIR/NAME shows as /etc/NAME in this test's private mount namespace (after
# zel_private_mounts), for each NAME. A machine without one of them (a fresh minimal root has no
# /etc/hosts) first gets the overlay of zel_etc_overlay, where the missing mount points are made.
zel_bind_etc() {
  local dir=$1 name
  shift
  for name in "$@"; do
    [ -e "/etc/$name" ] || zel_etc_overlay
  done
  for name in "$@"; do
    [ -e "/etc/$name" ] || { rm -f "/etc/$name" && : >"/etc/$name"; } ||
      zel_skip_or_fail "cannot make the mount point /etc/$name"
    mount --bind "$dir/$name" "/etc/$name" || zel_skip_or_fail "cannot bind mount over /etc/$name"
  done
}
