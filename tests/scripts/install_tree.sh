#!/usr/bin/env bash
# `cmake --install` into a staging prefix puts every file of a device installation in place: the daemons
# and servers in sbin, the utilities and the collector in bin, the shared libraries with their headers and
# pkg-config files, the examples, the runit service directories, the systemd units and the man pages; the
# installed programs find every library they need in the installed tree. Every installed file that names an
# installed path names it under the prefix given to the install, not the configured one: a staged install
# with --prefix /usr (as a package is made) names no /usr/local, and one into an unusual prefix names every
# program, library, header and document of the project under that prefix.
# Usage: install_tree.sh BUILD_DIR BINDIR SBINDIR LIBDIR INCLUDEDIR MANDIR DOCDIR UNITDIR (relative dirs)
set -u
build=${1:?usage: install_tree.sh BUILD_DIR BINDIR SBINDIR LIBDIR INCLUDEDIR MANDIR DOCDIR UNITDIR}
bindir=$2 sbindir=$3 libdir=$4 includedir=$5 mandir=$6 docdir=$7 unitdir=$8
stage=$(mktemp -d /tmp/zel-install.XXXXXX)
trap 'rm -rf "$stage"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"

# stage DIR PREFIX: DESTDIR keeps even an absolute destination inside the staging directory.
stage() {
  if ! DESTDIR=$1 cmake --install "$build" --prefix "$2" >"$stage/install.log" 2>&1; then
    cat "$stage/install.log" >&2
    echo "FAILED: cmake --install --prefix $2 into $1" >&2
    exit 1
  fi
}
stage "$stage/root" /usr
root=$stage/root/usr

executables=(
  "$sbindir/zelgend" "$sbindir/zelrxd" "$sbindir/twamp-reflector" "$sbindir/ixu-discovery"
  "$bindir/zel-rx" "$bindir/zel-tx" "$bindir/zel-collect" "$bindir/zel-report" "$bindir/zel-ping"
  "$bindir/zel-top" "$bindir/zel-sat"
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
  "$mandir/man1/zel-rx.1" "$mandir/man1/zel-tx.1" "$mandir/man1/zel-collect.1" "$mandir/man1/zel-report.1"
  "$mandir/man1/zel-ping.1" "$mandir/man1/zel-top.1" "$mandir/man1/zel-sat.1"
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
# The libraries' generic names (libini, libarp, ini.pc) are in a folder of the project's own, never in the
# library folder that every package shares.
[[ $libdir == */zel ]] || fail "the libraries' folder $libdir is not one of the project's own (lib/zel)"
shared=$(dirname "$libdir")
for lib in zelcfg getoptw ini arp; do
  for f in "lib$lib.so" "lib$lib.so.1" "pkgconfig/$lib.pc"; do
    [ ! -e "$root/$shared/$f" ] || fail "$shared/$f: in the library folder that every package shares"
  done
done
# Nothing lands in the device's own /etc or /var.
for d in etc var run; do
  [ ! -e "$root/$d" ] && [ ! -e "$stage/root/$d" ] || fail "the install wrote into $d"
done
# The installed programs find their libraries in the installed tree.
for f in "$sbindir/zelgend" "$sbindir/zelrxd" "$bindir/zel-rx" "$bindir/zel-tx" "$bindir/zel-ping" "$bindir/zel-top" "$bindir/zel-sat"; do
  [ -x "$root/$f" ] || continue
  missing=$(LD_LIBRARY_PATH=$root/$libdir ldd "$root/$f" 2>&1 | grep 'not found')
  [ -z "$missing" ] || fail "$f: $missing"
done
# The service files start the installed programs.
grep -q '/zelrxd "\$\$1" | exec .*/zel-collect --rx' "$root/$unitdir/zelrxd@.service" ||
  fail "zelrxd@.service does not pipe zelrxd into zel-collect"
for u in zelrxd zelgend; do
  grep -q '^ExecReload=.*kill -HUP' "$root/$unitdir/$u@.service" || fail "$u@.service reloads without SIGHUP"
done
grep -q '^exec zelrxd ' "$root/$docdir/runit/zelrxd-gbe0/run" || fail "the runit run script does not exec zelrxd"

# outside_paths TREE PREFIX: the absolute paths in the tree's text files that name something of the project
# (a program, a library, a header folder, the documentation) elsewhere than under PREFIX, one per line as
# "file: path". The device's own places that the programs use are not installed paths.
outside_paths() {
  local tree=$1 prefix=$2 f p
  while IFS= read -r -d '' f; do
    grep -Iq . "$f" || continue  # binary (ELF) files: their run paths are checked below
    while IFS= read -r p; do
      p=${p#?}
      if [[ $p == /usr/local/* && $prefix != /usr/local* ]]; then
        echo "${f#"$tree"}: $p"
        continue
      fi
      case $p in
        "$prefix" | "$prefix"/*) continue ;;
        /etc/zel | /etc/zel/* | /var/log/zel | /var/log/zel/* | /run/zel | /run/zel/* | /var/run/zel/*) continue ;;
        /etc/default/* | /etc/service/* | /etc/sv/* | /usr/bin/ix-unix-send) continue ;;
      esac
      if [[ $p =~ zel|twamp|ixu ]]; then
        echo "${f#"$tree"}: $p"
      fi
    done < <(sed 's/\\f[BIRP]//g; s/\\-/-/g' "$f" |
      grep -oE '(^|[][[:space:]"'"'"'=:(,;<>|-])/[A-Za-z0-9._@%+-]+(/[A-Za-z0-9._@%+-]+)*' | sort -u)
  done < <(find "$tree" -type f -print0)
}
# rpaths TREE: each installed ELF file's run paths, as "file: path".
rpaths() {
  local f
  while IFS= read -r -d '' f; do
    readelf -d "$f" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p' | tr ':' '\n' |
      sed "s#^#${f#"$1"}: #"
  done < <(find "$1" -type f -print0)
}

# Installed with --prefix /usr: nothing names /usr/local or a project path outside /usr; no field is left
# unfilled; the run paths are relative to the program, and the programs find their libraries by them.
bad=$(outside_paths "$stage/root" /usr)
[ -z "$bad" ] || fail "with --prefix /usr, installed files name paths outside /usr:"$'\n'"$bad"
bad=$(grep -rIl '@ZEL_[A-Z]*@' "$stage/root")
[ -z "$bad" ] || fail "installed files with a field left unfilled: $bad"
bad=$(rpaths "$stage/root" | grep -v ': \$ORIGIN\(/\|$\)')
[ -z "$bad" ] || fail "run paths that are not relative to the file:"$'\n'"$bad"
for f in "$sbindir/zelgend" "$sbindir/zelrxd" "$bindir/zel-rx" "$bindir/zel-tx"; do
  [ -x "$root/$f" ] || continue
  missing=$(ldd "$root/$f" 2>&1 | grep 'not found')
  [ -z "$missing" ] || fail "$f does not find its libraries by its run path: $missing"
done
grep -q "^ExecStart=.* /usr/$sbindir/zelrxd \"\\\$\\\$1\" | exec /usr/$bindir/zel-collect " "$root/$unitdir/zelrxd@.service" ||
  fail "zelrxd@.service does not start /usr/$sbindir/zelrxd and /usr/$bindir/zel-collect"
grep -q "^ExecStart=/usr/$sbindir/twamp-reflector\( \|$\)" "$root/$unitdir/twamp-reflector.service" ||
  fail "twamp-reflector.service does not start /usr/$sbindir/twamp-reflector"
grep -q "^PATH=/usr/$sbindir:/usr/$bindir:" "$root/$docdir/runit/zelrxd-gbe0/log/run" ||
  fail "the runit log script does not look in /usr/$sbindir and /usr/$bindir first"
grep -qF "/usr/$docdir/examples/zel-rx.conf" "$root/$mandir/man1/zel-rx.1" ||
  fail "zel-rx.1 does not name the installed example /usr/$docdir/examples/zel-rx.conf"
# A program built against a library with pkg-config finds its header and the library.
for lib in zelcfg getoptw ini arp; do
  pc=$root/$libdir/pkgconfig/$lib.pc
  [ -f "$pc" ] || continue
  inc=$(PKG_CONFIG_PATH=$root/$libdir/pkgconfig pkg-config --variable=includedir "$lib")
  ldir=$(PKG_CONFIG_PATH=$root/$libdir/pkgconfig pkg-config --variable=libdir "$lib")
  [ "$inc" = "/usr/$includedir" ] && [ "$ldir" = "/usr/$libdir" ] ||
    fail "$lib.pc: includedir $inc, libdir $ldir (expected /usr/$includedir, /usr/$libdir)"
  cflags=$(PKG_CONFIG_SYSROOT_DIR=$stage/root PKG_CONFIG_PATH=$root/$libdir/pkgconfig pkg-config --cflags "$lib")
  read -r first _ <<<"$cflags"
  compgen -G "${first#-I}/*.h" >/dev/null || fail "$lib.pc: --cflags $cflags names no folder of headers"
  # Its .pc file names no other package's .pc file: with only the project's own, as on a device that has
  # the package but no other library's development files, pkg-config still answers.
  out=$(PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig pkg-config --cflags --libs "$lib" 2>&1) ||
    fail "$lib.pc needs a .pc file that the package does not hold: $out"
done

# Into an unusual prefix: every project path names that prefix, the configured one nowhere.
other=/opt/zel-prefix-check
stage "$stage/other" "$other"
bad=$(outside_paths "$stage/other" "$other")
[ -z "$bad" ] || fail "with --prefix $other, installed files name paths outside it:"$'\n'"$bad"
grep -q "^ExecStart=.* $other/$sbindir/zelrxd " "$stage/other$other/$unitdir/zelrxd@.service" ||
  fail "with --prefix $other, zelrxd@.service does not start $other/$sbindir/zelrxd"

if ((FAILS)); then
  echo "$FAILS check(s) failed; installed tree:" >&2
  (cd "$root" && find . -type f -o -type l | sort) >&2
  exit 1
fi
echo "all ${#executables[@]} programs and scripts and ${#files[@]} files installed, libraries linked"
