#!/usr/bin/env bash
# Sets up, builds and stages Velkaris, then plays it or runs its tests.
#
#   ./velkaris.sh play   install what is missing, build, stage the run tree, start the game
#   ./velkaris.sh test   the same set-up, then every test
set -euo pipefail

cd "$(dirname "$0")"
action=${1:-}
case "$action" in
  play|test) ;;
  *) echo "usage: $0 play|test" >&2; exit 2 ;;
esac

packages=(cmake g++ make pkg-config
          libsdl1.2-dev libsdl-mixer1.2-dev libsdl-ttf2.0-dev
          libgif-dev libpng-dev fonts-liberation googletest libgtest-dev libbenchmark-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

if [ "$action" = play ]; then
  cd build/data
  exec ../velkaris
fi
cd build
ctest --output-on-failure -j "$jobs"
