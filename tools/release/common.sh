# Shared by the release scripts: versions, architectures and the package
# builds.  Sourced, not run.

release_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$release_top/tools/cross/common.sh"

release_all_debs=(amd64 arm64 armhf)
# The score server's package, velkaris-server, is made for these.
release_server_debs=(amd64 arm64)
release_all_consoles=(armel armhf)

# A version as CMake's project(VERSION) takes it: 1 to 4 whole numbers
# joined by dots.
release_version_ok() {
  [[ "$1" =~ ^[0-9]+(\.[0-9]+){0,3}$ ]]
}

# The version project(VERSION) gives when VELKARIS_VERSION is not set.
release_default_version() {
  sed -n 's/^ *project(Velkaris VERSION \([0-9.]*\) .*/\1/p' "$release_top/CMakeLists.txt"
}

# The version a build was configured as.
release_build_version() {  # build folder
  local v
  v=$(sed -n 's/^VELKARIS_VERSION:STRING=//p' "$1/CMakeCache.txt")
  echo "${v:-$(release_default_version)}"
}

# Sets release_strip (and, for ARM, what cross_arch sets) for a Debian
# architecture, or says which are known and returns 2.
release_arch() {
  case "${1:-}" in
    amd64) release_strip=strip ;;
    armel|armhf|arm64) cross_arch "$1"; release_strip="$cross_triple-strip" ;;
    *) echo "unknown architecture '${1:-}': want amd64, arm64, armhf or armel" >&2; return 2 ;;
  esac
}

# The Debian architecture of an ELF program, from its header.
release_elf_arch() {  # file
  local header
  header=$(LC_ALL=C readelf -h "$1")
  case "$header" in
    *"Advanced Micro Devices X86-64"*) echo amd64 ;;
    *AArch64*) echo arm64 ;;
    *"Machine:"*ARM*"hard-float ABI"*) echo armhf ;;
    *"Machine:"*ARM*"soft-float ABI"*) echo armel ;;
    *) echo unknown ;;
  esac
}

# The time stamped on every file of a release: SOURCE_DATE_EPOCH, or the
# last commit's time, so that a release of the same commit is the same.
release_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
  else
    git -C "$release_top" log -1 --format=%ct 2>/dev/null || date +%s
  fi
}

# tools/release/debian/changelog, with an entry for VERSION on top when its
# latest entry is another version.
release_changelog() {  # version, epoch
  local log="$release_top/tools/release/debian/changelog" top maintainer
  top=$(sed -n '1s/^velkaris (\([^)]*\)).*/\1/p' "$log")
  if [ "$top" != "$1" ]; then
    maintainer=$(sed -n 's/^ -- \(.*>\)  .*/\1/p' "$log" | head -n 1)
    printf 'velkaris (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n\n' \
      "$1" "$1" "$maintainer" "$(LC_ALL=C date -u -R -d "@$2")"
  fi
  cat "$log"
}

# Configures a package build: Release with Debian's hardening flags for the
# architecture, the Debian layout (the prefix /usr, so that the server's
# settings go to /etc), and the run tree and icons given (a native build's)
# unless it stages its own.
release_configure() {  # build folder, architecture, version, run tree|"", icons|"", cmake args...
  local dir=$1 arch=$2 version=$3 run=$4 icons=$5
  shift 5
  local args=(-DCMAKE_BUILD_TYPE=Release -DVELKARIS_VERSION="$version" -DVELKARIS_INSTALL_GAMES=ON
              -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DVELKARIS_BENCHMARKS=OFF)
  if [ -n "$run" ]; then
    args+=(-DVELKARIS_ASSETS=OFF -DVELKARIS_RUN_DIR="$run" -DVELKARIS_ICON_DIR="$icons")
  fi
  if [ "$arch" != amd64 ]; then
    args+=(-DCMAKE_TOOLCHAIN_FILE="$release_top/tools/cross/toolchain-$arch.cmake")
  fi
  # The flags reach CMake through the environment, which only a first
  # configure reads: then the toolchain's linker flags are kept beside them.
  local flags=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_HOST_ARCH="$arch" dpkg-buildflags)
  mkdir -p "$dir"
  env CXXFLAGS="$("${flags[@]}" --get CXXFLAGS 2>/dev/null) $("${flags[@]}" --get CPPFLAGS 2>/dev/null)" \
      LDFLAGS="$("${flags[@]}" --get LDFLAGS 2>/dev/null)" \
      cmake -S "$release_top" -B "$dir" "${args[@]}" "$@" > "$dir/release-configure.log" 2>&1 ||
    { cat "$dir/release-configure.log" >&2; return 1; }
}
