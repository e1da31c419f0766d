#!/usr/bin/env bash
# The amd64 package, as a release makes it, built and checked in CI
# (./velkaris.sh test runs this after the tests of the native build):
#
#   tools/release/ci_package.sh [NATIVE_BUILD]     (default: build/)
#
# The game is built in Release with the Debian layout in build-deb/, which
# takes its run tree and icons from the native build (so only the game is
# compiled), packaged by tools/release/package.sh into a scratch folder and
# checked by tools/release/check.sh: lintian without errors, every data
# file, a scripted game played by the native build's velkaris-sim in the
# unpacked data, and the unpacked program started under SDL's dummy drivers.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
native=$(cd "${1:-$release_top/build}" && pwd)
build="$release_top/build-deb"
version=$(release_default_version)
started=$SECONDS

release_configure "$build" amd64 "$version" "$native/data" "$native/icons"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target velkaris > "$build/release-build.log" 2>&1 ||
  { tail -n 30 "$build/release-build.log" >&2; echo "package check: building $build failed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
deb="$out/velkaris_${version}_amd64.deb"
"$here/package.sh" deb "$build" amd64 "$deb"
echo "package check: $(basename "$deb"), $(stat -c %s "$deb") bytes, Depends: $(dpkg-deb -f "$deb" Depends)"
"$here/check.sh" "$deb" "$native/data" "$native/velkaris-sim"
echo "package check took $((SECONDS - started)) s"
