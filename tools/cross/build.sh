#!/usr/bin/env bash
# Cross-builds velkaris and velkaris-sim for an ARM console into build-ARCH/.
#
#   tools/cross/build.sh armel|armhf|arm64 [--sysroot-only]
#
# Installs what is missing (Debian's cross compiler, qemu-user, cmake), then
# fills build-ARCH/sysroot with Debian's ARM builds of the SDL libraries and
# every library they load, and builds with tools/cross/toolchain-ARCH.cmake.
#
# The ARM packages are fetched with apt-get download and unpacked there, never
# installed: Debian's SDL 1.2 development packages cannot be installed for two
# architectures at once, and installing the ARM ones would remove the native
# ones the desktop build needs.  They are kept in build-ARCH/debs: the release
# packages (tools/release) read their symbols files to work out Depends.
# --sysroot-only stops once the sysroot is ready (tools/release/build.sh
# builds the release programs in folders of its own).
set -euo pipefail

source "$(dirname "$0")/common.sh"
arch=${1:-}
if ! cross_arch "$arch" || { [ $# -eq 2 ] && [ "$2" != --sysroot-only ]; } || [ $# -gt 2 ]; then
  echo "usage: $0 armel|armhf|arm64 [--sysroot-only]" >&2
  exit 2
fi

as_root_or_explain() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "This needs root. Run:" >&2
    echo "  sudo $*" >&2
    exit 1
  fi
  "$@"
}

# The tools, installed for this machine.
packages=(cmake make pkg-config "g++-$cross_triple" qemu-user)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# apt must know the ARM architecture to fetch its packages.
updated=no
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  as_root_or_explain dpkg --add-architecture "$arch"
  as_root_or_explain apt-get update
  updated=yes
fi
if [ ${#missing[@]} -gt 0 ]; then
  [ $updated = yes ] || as_root_or_explain apt-get update
  updated=yes
  as_root_or_explain env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi
if ! apt-cache show "libsdl1.2debian:$arch" >/dev/null 2>&1; then
  [ $updated = yes ] || as_root_or_explain apt-get update
fi

# The libraries the game loads on ARM and everything they need, as apt would
# install them on an empty system of that architecture (the empty status file
# makes the answer independent of what this machine has installed).  Only the
# packages of that architecture go into the sysroot; data-only packages
# shared by all architectures are not needed to link or run.
# velkaris-sim also writes GIF clips and PNG frames (giflib, libpng).
runtime=("libsdl1.2debian:$arch" "libsdl-mixer1.2:$arch" "libsdl-ttf2.0-0:$arch" "libstdc++6:$arch"
         "libgif7:$arch" "libpng16-16:$arch")
devel=("libsdl1.2-dev:$arch" "libsdl-mixer1.2-dev:$arch" "libsdl-ttf2.0-dev:$arch"
       "libgif-dev:$arch" "libpng-dev:$arch" "zlib1g-dev:$arch")
# On arm64 the score server is released too (tools/release): SQLite,
# OpenSSL's libcrypto and libpqxx with libpq at run time; Boost's headers
# (Beast, Asio) and nlohmann-json (one package for all architectures) to
# build it.
if [ "$arch" = arm64 ]; then
  runtime+=("libsqlite3-0:$arch" "libssl3:$arch" "libpqxx-6.4:$arch" "libpq5:$arch")
  devel+=("libsqlite3-dev:$arch" "libssl-dev:$arch" "libpq-dev:$arch" "libpqxx-dev:$arch"
          "libboost1.74-dev:$arch" nlohmann-json3-dev)
fi
empty_status=$(mktemp)
trap 'rm -f "$empty_status"' EXIT
wanted=$(apt-get install -s --no-install-recommends -o Dir::State::status="$empty_status" "${runtime[@]}" |
         awk -v arch=":$arch" '/^Inst / && substr($2, length($2) - length(arch) + 1) == arch {
                                 v = $3; gsub(/[()]/, "", v); print $2 "=" v }' | sort)
if [ -z "$wanted" ]; then
  echo "cannot work out the $arch packages of the SDL libraries" >&2
  exit 1
fi
stamp="$wanted"$'\n'"${devel[*]}"

if [ ! -f "$cross_sysroot/.packages" ] || [ "$(cat "$cross_sysroot/.packages")" != "$stamp" ] ||
   [ ! -d "$cross_build/debs" ]; then
  echo "Filling $cross_sysroot"
  rm -rf "$cross_sysroot" "$cross_build/debs"
  mkdir -p "$cross_sysroot" "$cross_build/debs"
  # apt-get download fetches the exact versions the simulation chose.
  (cd "$cross_build/debs" && apt-get download -o APT::Sandbox::User="$(id -un)" $wanted "${devel[@]}")
  for deb in "$cross_build"/debs/*.deb; do
    dpkg-deb -x "$deb" "$cross_sysroot"
  done
  # Absolute links (the loader, some libraries) must point into the sysroot.
  while IFS= read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$cross_sysroot$target")" "$link"
  done < <(find "$cross_sysroot" -type l -lname '/*')
  printf '%s' "$stamp" > "$cross_sysroot/.packages"
fi
[ "${2:-}" = --sysroot-only ] && exit 0

# Only the game and the headless runner: the asset generator, the tests and
# the benchmarks run natively, and the run tree comes from the native build.
cmake -S "$cross_top" -B "$cross_build" \
  -DCMAKE_TOOLCHAIN_FILE="$cross_top/tools/cross/toolchain-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKARIS_ASSETS=OFF -DBUILD_TESTING=OFF -DVELKARIS_BENCHMARKS=OFF
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$cross_build" -j "$jobs" --target velkaris velkaris-sim
echo "Built $cross_build/velkaris and $cross_build/velkaris-sim"
