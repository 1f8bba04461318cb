#!/usr/bin/env bash
# Installs the .deb with apt on a freshly bootstrapped Debian (no build tools, no project
# packages, nothing of this tree) and uses what it installed there: the programs, the Python
# module and the library. Needs root, debootstrap and the network to the distribution's archive;
# it is slow (a base system is bootstrapped once into WORK_DIR/base and copied for every run), so
# it is not part of the test run. Run it by hand after changing the package:
#
#   sudo tests/package/clean_install.sh build/default/corvelgui_*.deb /var/tmp/corvel-clean
#
# The archive and suite are this machine's own apt sources, so the check runs against the same
# distribution the package was built on.
set -euo pipefail

fail() { echo "clean_install: $*" >&2; exit 1; }

[ $# -eq 2 ] || fail "usage: clean_install.sh PACKAGE.deb WORK_DIR"
deb=$(readlink -f "$1")
work=$(readlink -m "$2")
[ -f "$deb" ] || fail "no such package: $1"
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap and chroot)"
command -v debootstrap >/dev/null || fail "debootstrap is not installed (apt-get install debootstrap)"

. /etc/os-release
suite=${VERSION_CODENAME:?the release has no code name in /etc/os-release}
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ]; then
  mirror=$(awk '/^URIs:/ { print $2; exit }' "$sources")
else
  mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ { print $2; exit }' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || fail "could not read the distribution's archive from this machine's apt sources"

mkdir -p "$work"
if [ ! -f "$work/base/.bootstrapped" ]; then
  rm -rf "$work/base"
  echo "bootstrapping a minimal $suite into $work/base"
  debootstrap --variant=minbase "$suite" "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed (log: $work/debootstrap.log)"; }
  # The same archives as this machine (security updates too: the package's dependencies were
  # worked out against them).
  if [ -f "$sources" ]; then
    cp "$sources" "$work/base/etc/apt/sources.list.d/debian.sources"
    rm -f "$work/base/etc/apt/sources.list"
  fi
  touch "$work/base/.bootstrapped"
fi

root="$work/run"
cleanup() {
  for m in "$root/proc" "$root/sys" "$root/dev/pts" "$root/dev"; do
    mountpoint -q "$m" && umount -l "$m" || true
  done
}
trap cleanup EXIT
cleanup
rm -rf "$root"
cp -a "$work/base" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
pkg="/tmp/$(basename "$deb")"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "before: python3 $(in_root sh -c 'command -v python3 || echo absent'), corvelctl $(in_root sh -c 'command -v corvelctl || echo absent')"
in_root apt-get update -q >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt-get update failed"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$pkg" \
  >>"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log" >&2; fail "apt install of the package failed (log: $work/apt.log)"; }
grep -E '^(Setting up|The following NEW)' "$work/apt.log" | grep -c '^Setting up' | xargs echo "apt installed packages:"
in_root dpkg -s corvelgui | grep -E '^(Package|Version|Status):'

ls "$root"/usr/lib/python3/dist-packages/corvel/__pycache__/__init__.*.pyc >/dev/null 2>&1 \
  || fail "the module was not compiled at install"
echo '--- python3 -c "import corvel; print(corvel.list())"'
in_root python3 -c "import corvel; print(corvel.list())"
echo '--- a simulated board through the installed module'
in_root python3 - <<'EOF'
import corvel
with corvel.open(sim=3) as board:
    board.leds[0:3] = [10, 20, 30]
    print("identified:", board.chip_board, "leds:", list(board.leds[0:3]), "regs 0x20..0x22:", list(board.regs[0x20:0x23]))
try:
    corvel.open(serial="NO-SUCH-BOARD")
except corvel.LinkError as e:
    print("typed error:", type(e).__name__, "-", e)
EOF
echo '--- corvelctl from the package'
in_root corvelctl --sim=1 info
in_root corvelctl --version
echo '--- the window from the package (headless)'
in_root env QT_QPA_PLATFORM=offscreen corvelgui --version
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q corvelgui >>"$work/apt.log" 2>&1 \
  || fail "apt remove failed (log: $work/apt.log)"
[ ! -e "$root/usr/lib/python3/dist-packages/corvel" ] || fail "removing the package left /usr/lib/python3/dist-packages/corvel"
echo "removed: nothing of the module is left"
echo "clean install: OK"
