#!/usr/bin/env bash
# `cmake --install` into a staging prefix puts every file of a device installation in place: the daemons
# and servers in sbin, the utilities and the collector in bin, the shared libraries with their headers and
# pkg-config files, the examples, the runit service directories, the systemd units and the man pages; the
# installed programs find every library they need in the installed tree.
# Usage: install_tree.sh BUILD_DIR BINDIR SBINDIR LIBDIR INCLUDEDIR MANDIR DOCDIR UNITDIR (relative dirs)
set -u
build=${1:?usage: install_tree.sh BUILD_DIR BINDIR SBINDIR LIBDIR INCLUDEDIR MANDIR DOCDIR UNITDIR}
bindir=$2 sbindir=$3 libdir=$4 includedir=$5 mandir=$6 docdir=$7 unitdir=$8
stage=$(mktemp -d /tmp/zel-install.XXXXXX)
trap 'rm -rf "$stage"' EXIT
fails=0
fail() { echo "FAILED: $*" >&2; fails=$((fails + 1)); }

# DESTDIR keeps even an absolute destination inside the staging directory.
if ! DESTDIR=$stage/root cmake --install "$build" --prefix /usr >"$stage/install.log" 2>&1; then
  cat "$stage/install.log" >&2
  echo "FAILED: cmake --install into $stage/root" >&2
  exit 1
fi
root=$stage/root/usr

executables=(
  "$sbindir/zelgend" "$sbindir/zelrxd" "$sbindir/twamp-reflector" "$sbindir/ixu-discovery"
  "$bindir/zel-rx" "$bindir/zel-tx" "$bindir/zel-collect" "$bindir/zel-ping"
  "$docdir/runit/zelrxd-gbe0/run" "$docdir/runit/zelrxd-gbe0/finish" "$docdir/runit/zelrxd-gbe0/log/run"
  "$docdir/runit/zelgend-gbe0/run" "$docdir/runit/zelgend-gbe0/finish" "$docdir/runit/zelgend-gbe0/log/run"
  "$docdir/runit/twamp-reflector/run" "$docdir/runit/ixu-discovery/run"
)
files=(
  "$includedir/zel/zelcfg.h" "$includedir/zel/getoptw.h" "$includedir/zel/libini.h" "$includedir/zel/libarp.h"
  "$libdir/pkgconfig/zelcfg.pc" "$libdir/pkgconfig/getoptw.pc" "$libdir/pkgconfig/ini.pc"
  "$libdir/pkgconfig/arp.pc"
  "$docdir/examples/zel-rx.conf" "$docdir/examples/zel-tx.conf"
  "$docdir/examples/rx/0001-udp-from-near.conf" "$docdir/examples/tx/0001-udp-to-far.conf"
  "$docdir/runit/zelrxd-gbe0/conf" "$docdir/runit/zelgend-gbe0/conf" "$docdir/runit/twamp-reflector/conf"
  "$docdir/runit/ixu-discovery/conf"
  "$unitdir/zelrxd@.service" "$unitdir/zelgend@.service" "$unitdir/twamp-reflector.service"
  "$unitdir/ixu-discovery.service"
  "$mandir/man1/zel-rx.1" "$mandir/man1/zel-tx.1" "$mandir/man1/zel-collect.1" "$mandir/man1/zel-ping.1"
  "$mandir/man8/zelgend.8" "$mandir/man8/zelrxd.8" "$mandir/man8/twamp-reflector.8"
  "$mandir/man8/ixu-discovery.8"
)
for f in "${executables[@]}"; do
  [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "missing or not executable: $f"
done
for f in "${files[@]}"; do
  [ -f "$root/$f" ] || fail "missing: $f"
done
# Each shared library: the real file, its soname link and the development link.
for lib in zelcfg getoptw ini arp; do
  for f in "lib$lib.so" "lib$lib.so.1"; do
    [ -e "$root/$libdir/$f" ] || fail "missing: $libdir/$f"
  done
  compgen -G "$root/$libdir/lib$lib.so.1.*" >/dev/null || fail "missing: $libdir/lib$lib.so.1.*"
done
# Nothing lands in the device's own /etc or /var.
for d in etc var run; do
  [ ! -e "$root/$d" ] && [ ! -e "$stage/root/$d" ] || fail "the install wrote into $d"
done
# The installed programs find their libraries in the installed tree.
for f in "$sbindir/zelgend" "$sbindir/zelrxd" "$bindir/zel-rx" "$bindir/zel-tx" "$bindir/zel-ping"; do
  [ -x "$root/$f" ] || continue
  missing=$(LD_LIBRARY_PATH=$root/$libdir ldd "$root/$f" 2>&1 | grep 'not found')
  [ -z "$missing" ] || fail "$f: $missing"
done
# The service files start the installed programs (prefix of this build, as configured).
grep -q '/zelrxd "\$\$1" | exec .*/zel-collect --rx' "$root/$unitdir/zelrxd@.service" ||
  fail "zelrxd@.service does not pipe zelrxd into zel-collect"
for u in zelrxd zelgend; do
  grep -q '^ExecReload=.*kill -HUP' "$root/$unitdir/$u@.service" || fail "$u@.service reloads without SIGHUP"
done
grep -q '^exec zelrxd ' "$root/$docdir/runit/zelrxd-gbe0/run" || fail "the runit run script does not exec zelrxd"

if ((fails)); then
  echo "$fails check(s) failed; installed tree:" >&2
  (cd "$root" && find . -type f -o -type l | sort) >&2
  exit 1
fi
echo "all ${#executables[@]} programs and scripts and ${#files[@]} files installed, libraries linked"
