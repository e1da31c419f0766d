#!/usr/bin/env bash
# Makes a release of Velkaris in dist/:
#
#   tools/release/build.sh [VERSION]
#
#   velkaris_VERSION_amd64.deb, velkaris_VERSION_arm64.deb, velkaris_VERSION_armhf.deb
#   velkaris-VERSION-console-armel.tar.gz, velkaris-VERSION-console-armhf.tar.gz
#   velkaris-server_VERSION_amd64.deb, velkaris-server_VERSION_arm64.deb
#   SHA256SUMS
#
# VERSION defaults to CMake's project(VERSION); another one (1 to 4 whole
# numbers joined by dots) is built into the game too, so its main menu shows
# it.  Everything is built in Release with Debian's hardening flags: the
# game with its run tree in build-release/, the ARM programs in
# build-release-ARCH/ against the sysroots of tools/cross/build.sh (which
# installs the cross compilers and fetches the ARM libraries as needed).
# Every artefact is checked by tools/release/check.sh (lintian, contents, a
# scripted game in its data, the program run, under qemu-user on ARM), the
# server's by tools/release/check_server.sh (lintian, contents, its unit,
# the program started by it and verifying an upload, under qemu-user on
# ARM) before it is renamed into place; an architecture that fails to build,
# package or check is named and the release stops there, leaving no partial
# file in dist/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
if [ $# -gt 1 ]; then
  echo "usage: $0 [VERSION]" >&2
  exit 2
fi
version=$(release_default_version)
[ $# -eq 1 ] && version=$1
if ! release_version_ok "$version"; then
  echo "release: '$version' is not a version (want 1 to 4 whole numbers joined by dots, such as 0.5 or 1.2.3)" >&2
  exit 2
fi

dist="$release_top/dist"
native="$release_top/build-release"
mkdir -p "$dist"
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS
# Artefacts are made and checked in a scratch folder inside dist/ (the same
# file system), then renamed into dist/.
scratch=$(mktemp -d "$dist/.scratch.XXXXXX")
log="$scratch/log"
trap 'rm -rf "$scratch"' EXIT

fail() {  # architecture, what failed
  echo "release $version failed for $1: $2" >&2
  [ -s "$log" ] && tail -n 30 "$log" >&2
  exit 1
}

# Runs a step with its output in the log, which is shown if it fails.
step() {  # architecture, what, command...
  local arch=$1 what=$2
  shift 2
  echo "[$((SECONDS - started)) s] $arch: $what"
  "$@" > "$log" 2>&1 || fail "$arch" "$what"
}

# Makes one artefact in the scratch folder, checks it, renames it into dist/.
make_artefact() {  # kind, build, architecture, file name
  local tmp="$scratch/$4"
  step "$3" "packaging $4" "$here/package.sh" "$1" "$2" "$3" "$tmp"
  if [ "$1" = server ]; then
    step "$3" "checking $4" "$here/check_server.sh" "$tmp" "$native/data"
  else
    step "$3" "checking $4" "$here/check.sh" "$tmp" "$native/data" "$native/velkaris-sim"
  fi
  sed 's/^/    /' "$log"
  mv "$tmp" "$dist/$4"
}

# The native build: the game, the headless runner that the checks play
# with (never packaged) and the run tree every package carries.
step amd64 "configuring $native" release_configure "$native" amd64 "$version" "" ""
step amd64 "building" cmake --build "$native" -j "$jobs"
make_artefact deb "$native" amd64 "velkaris_${version}_amd64.deb"
make_artefact server "$native" amd64 "velkaris-server_${version}_amd64.deb"

for arch in arm64 armhf armel; do
  step "$arch" "sysroot (tools/cross/build.sh $arch --sysroot-only)" \
    "$release_top/tools/cross/build.sh" "$arch" --sysroot-only
  build="$release_top/build-release-$arch"
  step "$arch" "configuring $build" release_configure "$build" "$arch" "$version" "$native/data" "$native/icons"
  targets=(velkaris)
  [[ " ${release_server_debs[*]} " == *" $arch "* ]] && targets+=(velkaris-server)
  step "$arch" "building ${targets[*]}" cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  if [[ " ${release_all_debs[*]} " == *" $arch "* ]]; then
    make_artefact deb "$build" "$arch" "velkaris_${version}_$arch.deb"
  fi
  if [[ " ${release_server_debs[*]} " == *" $arch "* ]]; then
    make_artefact server "$build" "$arch" "velkaris-server_${version}_$arch.deb"
  fi
  if [[ " ${release_all_consoles[*]} " == *" $arch "* ]]; then
    make_artefact console "$build" "$arch" "velkaris-$version-console-$arch.tar.gz"
  fi
done

files=()
for arch in "${release_all_debs[@]}"; do files+=("velkaris_${version}_$arch.deb"); done
for arch in "${release_all_consoles[@]}"; do files+=("velkaris-$version-console-$arch.tar.gz"); done
for arch in "${release_server_debs[@]}"; do files+=("velkaris-server_${version}_$arch.deb"); done
(cd "$dist" && sha256sum "${files[@]}" > "$scratch/SHA256SUMS") && mv "$scratch/SHA256SUMS" "$dist/SHA256SUMS"
echo "release $version in $dist after $((SECONDS - started)) s:"
(cd "$dist" && ls -l "${files[@]}" SHA256SUMS | awk '{ printf "  %-45s %9d bytes\n", $9, $5 }')
