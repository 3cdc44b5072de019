# Shared set-up of the discovery server's network tests, sourced after lib.sh inside a private mount namespace.
#
# Server namespace $DISC_NS with gbe0 (198.18.1.1), gbe1 (198.18.2.1) and tp2 (198.18.3.1), each a veth pair to
# the client namespace $DISC_CL (c0 198.18.1.2, c1 198.18.2.2, c2 198.18.3.2). A stand-in control tool appears
# at /usr/bin/ix-unix-send through an overlay on /usr/bin, and the host name file is a bind mount; both exist
# only in this mount namespace.
#
# The stand-in keeps one loopback state per port letter in $DISC_TOOL/state.<letter> (start: off), logs each
# call as "VERB|ARGUMENT" in $DISC_TOOL/calls.log, and answers:
#   configure "loopback P layer W": the contents of configure.txt if present, else "loopback P layer W set"
#   show "loopback P layer":        the contents of show.txt if present, else "layer: <state>"

DISC_IP0=198.18.1.1
DISC_IP1=198.18.2.1
DISC_IP2=198.18.3.1
DISC_TOOL=$ZEL_TMP/tool
DISC_MNT=$ZEL_TMP/mnt

# The mounts die with the mount namespace; the tmpfs is detached first so that the temp dir can be removed.
disc_cleanup() {
    umount -l /usr/bin 2>/dev/null
    umount -l /etc/hostname 2>/dev/null
    umount -l "$DISC_MNT" 2>/dev/null
    zel_cleanup
}
trap disc_cleanup EXIT

disc_write_tool() {
    mkdir -p "$DISC_TOOL"
    cat >"$1" <<TOOL
#!/bin/sh
# Stand-in device control tool of the discovery tests.
dir='$DISC_TOOL'
printf '%s|%s\n' "\$1" "\$2" >>"\$dir/calls.log"
set -- "\$1" \$2
verb=\$1 port=\$3 word=\$5
case \$verb in
configure)
    printf '%s\n' "\$word" >"\$dir/state.\$port"
    if [ -f "\$dir/configure.txt" ]; then cat "\$dir/configure.txt"; else echo "loopback \$port layer \$word set"; fi ;;
show)
    if [ -f "\$dir/show.txt" ]; then cat "\$dir/show.txt"
    elif [ -f "\$dir/state.\$port" ]; then echo "layer: \$(cat "\$dir/state.\$port")"
    else echo "layer: off"; fi ;;
*)
    echo "unknown command \$verb" >&2; exit 1 ;;
esac
TOOL
    chmod 755 "$1"
}

# disc_setup HOSTNAME: namespaces, links, stand-in tool and host name.
disc_setup() {
    zel_new_ns DISC_NS ds
    zel_new_ns DISC_CL dc
    local i
    for i in 0 1; do
        zel_link "$DISC_NS" "$DISC_CL" "gbe$i" "c$i"
    done
    zel_link "$DISC_NS" "$DISC_CL" tp2 c2
    for i in 0 1 2; do
        ip -n "$DISC_CL" addr add "198.18.$((i + 1)).2/24" dev "c$i"
    done
    ip -n "$DISC_NS" addr add "$DISC_IP0/24" dev gbe0
    ip -n "$DISC_NS" addr add "$DISC_IP1/24" dev gbe1
    ip -n "$DISC_NS" addr add "$DISC_IP2/24" dev tp2
    zel_in "$DISC_NS" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 2>/dev/null
    zel_in "$DISC_CL" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 2>/dev/null

    mkdir -p "$DISC_MNT" "$DISC_TOOL"
    mount -t tmpfs -o size=4m zeltool "$DISC_MNT" || zel_skip_or_fail "cannot mount a tmpfs"
    mkdir -p "$DISC_MNT/upper" "$DISC_MNT/work"
    disc_write_tool "$DISC_MNT/upper/ix-unix-send"
    mount -t overlay zelbin -o "lowerdir=/usr/bin,upperdir=$DISC_MNT/upper,workdir=$DISC_MNT/work" /usr/bin ||
        zel_skip_or_fail "cannot mount an overlay over /usr/bin"
    printf '%s\n' "$1" >"$ZEL_TMP/hostname"
    [ -e /etc/hostname ] || zel_skip_or_fail "/etc/hostname is missing, nothing to bind over"
    mount --bind "$ZEL_TMP/hostname" /etc/hostname || zel_skip_or_fail "cannot bind-mount /etc/hostname"
}

# disc_start NAME [OPTIONS...]: starts a verbose server in the server namespace and waits until it listens.
disc_start() {
    local name=$1
    shift
    zel_bg "$DISC_NS" "$name" "$ZEL_BIN/ixu-discovery" -v "$@"
    DISC_PID=$ZEL_LAST_PID
    zel_wait_line "$ZEL_TMP/$name.out" 'recvmsg\.\.\.' 5
}

# disc_ask ARGS...: runs the test client in the client namespace; its output in DISC_OUT, status in DISC_RC.
disc_ask() {
    DISC_OUT=$(zel_in "$DISC_CL" "$ZEL_BIN/zel-discovery-client" "$@")
    DISC_RC=$?
}

# disc_field NAME: one field of the last reply.
disc_field() { sed -n "s/^$1 //p" <<<"$DISC_OUT"; }

# disc_reply_is "what" FIELD=VALUE...: checks several fields of the last reply at once.
disc_reply_is() {
    local what=$1 kv
    shift
    for kv in "$@"; do
        zel_check "$what: ${kv%%=*}" zel_eq "$(disc_field "${kv%%=*}")" "${kv#*=}"
    done
}

disc_no_reply() { # "what": the last client run saw its later request answered but not the first
    zel_check "$1" zel_eq "$DISC_OUT" "no reply"
}

disc_calls() { cat "$DISC_TOOL/calls.log" 2>/dev/null; }
disc_reset_calls() { : >"$DISC_TOOL/calls.log"; }
