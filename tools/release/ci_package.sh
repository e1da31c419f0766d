#!/usr/bin/env bash
# The amd64 packages, as a release makes them, built and checked in CI
# (./velkaris.sh test runs this after the tests of the native build):
#
#   tools/release/ci_package.sh [NATIVE_BUILD]     (default: build/)
#
# The game and the score server are built in Release with the Debian layout
# in build-deb/, which takes its run tree and icons from the native build
# (so only the programs are compiled), packaged by tools/release/package.sh
# into a scratch folder and checked: the game by tools/release/check.sh
# (lintian without errors, every data file, a scripted game played by the
# native build's velkaris-sim in the unpacked data, and the unpacked program
# started under SDL's dummy drivers), velkaris-server by
# tools/release/check_server.sh (lintian clean, its files and run tree, its
# unit through systemd-analyze verify, and the unpacked program started by
# the unit's command line with the packaged settings on a scratch database,
# answering and verifying an upload).  A build without the server's
# libraries (server/CMakeLists.txt) packages the game alone, and says so.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
native=$(cd "${1:-$release_top/build}" && pwd)
build="$release_top/build-deb"
version=$(release_default_version)
started=$SECONDS

release_configure "$build" amd64 "$version" "$native/data" "$native/icons"
targets=(velkaris)
[ -d "$build/server/CMakeFiles/velkaris-server.dir" ] && targets+=(velkaris-server)
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" > "$build/release-build.log" 2>&1 ||
  { tail -n 30 "$build/release-build.log" >&2; echo "package check: building $build failed" >&2; exit 1; }
echo "package check: built ${targets[*]} in $((SECONDS - started)) s"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
deb="$out/velkaris_${version}_amd64.deb"
"$here/package.sh" deb "$build" amd64 "$deb"
echo "package check: $(basename "$deb"), $(stat -c %s "$deb") bytes, Depends: $(dpkg-deb -f "$deb" Depends)"
"$here/check.sh" "$deb" "$native/data" "$native/velkaris-sim"
echo "package check: the game's package checked at $((SECONDS - started)) s"
if [ ${#targets[@]} -gt 1 ]; then
  server_deb="$out/velkaris-server_${version}_amd64.deb"
  "$here/package.sh" server "$build" amd64 "$server_deb"
  echo "package check: $(basename "$server_deb"), $(stat -c %s "$server_deb") bytes," \
       "Depends: $(dpkg-deb -f "$server_deb" Depends)"
  # Its waits are bounded by themselves (30 s each); lintian is not.
  timeout -k 10 300 "$here/check_server.sh" "$server_deb" "$native/data" ||
    { echo "package check: $(basename "$server_deb") failed (or took over 300 s)" >&2; exit 1; }
  echo "package check: the server's package checked at $((SECONDS - started)) s"
else
  echo "package check: no velkaris-server in $build (its libraries are missing): its package is not checked"
fi
echo "package check took $((SECONDS - started)) s"
