#!/usr/bin/env bash
# Makes one release artefact from a package build (a build configured by
# tools/release/common.sh: the Debian layout, a staged run tree).
#
#   tools/release/package.sh deb BUILD ARCH OUT.deb
#   tools/release/package.sh console BUILD ARCH OUT.tar.gz
#   tools/release/package.sh server BUILD ARCH OUT.deb
#
# deb: a Debian package of what `cmake --install BUILD --prefix /usr`
# installs (the program stripped, the manual page and changelog gzipped,
# the copyright file), its Depends worked out by dpkg-shlibdeps from the
# program's shared libraries (for an ARM architecture from the packages
# tools/cross/build.sh fetched into build-ARCH/debs), its control file by
# dpkg-gencontrol from tools/release/debian.
# console: velkaris/ holding the program, its run tree, start.sh and the
# copyright file, as a gzipped tar.
# server: the velkaris-server package, of what `cmake --install BUILD
# --prefix /usr --component server` installs (server/CMakeLists.txt: the
# program, the run tree it verifies in, the site, the systemd unit, the
# settings in /etc as a conffile, the manual page), with the maintainer
# scripts of tools/release/debian/velkaris-server.* (its system user, the
# unit enabled and started); the build must have built velkaris-server.
#
# The version is the build's (project(VERSION), or VELKARIS_VERSION).  OUT
# is written under a temporary name in its folder and renamed when whole; a
# failure removes the temporary file and exits 1.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
if [ $# -ne 4 ] || { [ "$1" != deb ] && [ "$1" != console ] && [ "$1" != server ]; }; then
  echo "usage: $0 deb|console|server BUILD ARCH OUT" >&2
  exit 2
fi
kind=$1 build=$(cd "$2" && pwd) arch=$3 out=$4
release_arch "$arch" || exit 2
version=$(release_build_version "$build")

work=$(mktemp -d)
part="$(dirname "$out")/.$(basename "$out").part"
trap 'rm -rf "$work" "$part"' EXIT

# What cmake --install puts in a Debian system, in a scratch root.
if [ "$kind" = server ]; then
  package=velkaris-server
  root="$work/$package"
  if [ ! -x "$build/server/velkaris-server" ]; then
    echo "$build has no server/velkaris-server: build it first (--target velkaris-server)" >&2
    exit 1
  fi
  DESTDIR="$root" cmake --install "$build" --prefix /usr --component server > "$work/install.log"
  program="$root/usr/sbin/velkaris-server"
  if [ ! -x "$program" ] || [ ! -d "$root/usr/share/velkaris-server/data/Images" ] ||
     [ ! -f "$root/etc/velkaris-server/velkaris-server.conf" ]; then
    echo "$build installs no /usr/sbin/velkaris-server with its run tree and /etc settings: not a package build" >&2
    exit 1
  fi
  manual="$root/usr/share/man/man8/velkaris-server.8"
else
  package=velkaris
  root="$work/$package"
  DESTDIR="$root" cmake --install "$build" --prefix /usr > "$work/install.log"
  program="$root/usr/games/velkaris"
  if [ ! -x "$program" ] || [ ! -d "$root/usr/share/games/velkaris/Images" ]; then
    echo "$build installs no /usr/games/velkaris with its data: not a package build" >&2
    exit 1
  fi
  manual="$root/usr/share/man/man6/velkaris.6"
fi
# As dh_strip does: no symbols, no comments or notes.
"$release_strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$program"
file_arch=$(release_elf_arch "$program")
if [ "$file_arch" != "$arch" ]; then
  echo "$program is a $file_arch program, not $arch" >&2
  exit 1
fi
# Stable times and owners make the same tree the same archive.
epoch=$(release_epoch)

if [ "$kind" = console ]; then
  bundle="$work/bundle/velkaris"
  mkdir -p "$bundle"
  cp -a "$root/usr/share/games/velkaris/." "$bundle/"
  cp "$program" "$bundle/velkaris"
  install -m 0755 "$here/start.sh" "$bundle/start.sh"
  install -m 0644 "$here/debian/copyright" "$bundle/copyright"
  chmod -R u=rwX,go=rX "$bundle"
  tar -C "$work/bundle" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
      -cf - velkaris | gzip -9n > "$part"
  mv "$part" "$out"
  exit 0
fi

# The documentation Debian wants: the copyright file and the changelog
# (gzipped: a native package's changelog.gz), the manual page gzipped.
doc="$root/usr/share/doc/$package"
mkdir -p "$doc"
install -m 0644 "$here/debian/copyright" "$doc/copyright"
mkdir -p "$work/debian"
cp "$here/debian/control" "$work/debian/control"
release_changelog "$version" "$epoch" > "$work/debian/changelog"
gzip -9n -c "$work/debian/changelog" > "$doc/changelog.gz"
gzip -9n "$manual"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$program"
mkdir -p "$root/DEBIAN"
if [ "$kind" = server ]; then
  # Every file under /etc is a conffile: dpkg keeps the operator's changes
  # on upgrade.  The maintainer scripts make the user and run the unit.
  (cd "$root" && find etc -type f | LC_ALL=C sort | sed 's|^|/|') > "$root/DEBIAN/conffiles"
  for script in postinst prerm postrm; do
    install -m 0755 "$here/debian/$package.$script" "$root/DEBIAN/$script"
  done
fi
find "$root" -exec touch -h -d "@$epoch" {} +

# Depends from the program's libraries: on ARM every package fetched for
# the sysroot is unpacked with its control files, so dpkg-shlibdeps finds
# each library's symbols file beside it (a package build tree, -S).
shlibdeps_trees=()
if [ "$arch" != amd64 ]; then
  mkdir -p "$work/libs"
  debs=("$cross_build"/debs/*.deb)
  if [ ! -f "${debs[0]}" ]; then
    echo "no $arch packages in $cross_build/debs: run tools/cross/build.sh $arch" >&2
    exit 1
  fi
  for deb in "${debs[@]}"; do
    tree="$work/libs/$(basename "$deb" .deb)"
    dpkg-deb -R "$deb" "$tree"
    shlibdeps_trees+=("-S$tree")
  done
fi
# Left out of their messages: dpkg-architecture's note that this machine's
# compiler is not the ARM one (it need not be), and dpkg-shlibdeps' warning
# that the program is not in its package's tree, which dpkg 1.21 gives here
# although it is (the warning changes nothing but which warnings about
# unused libraries it gives).
noise="^dpkg-architecture: warning: specified GNU system type|binaries to analyze should already be installed"
(cd "$work" && DEB_HOST_ARCH=$arch dpkg-shlibdeps "${shlibdeps_trees[@]}" -e "$program" \
   2> >(grep -Ev "$noise" >&2))
(cd "$work" && DEB_HOST_ARCH=$arch dpkg-gencontrol -p"$package" -P"$root" 2> >(grep -Ev "$noise" >&2))
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$root" "$part" > /dev/null
mv "$part" "$out"
