#!/usr/bin/env bash
# Sets up, builds and stages Velkaris, then plays it or runs its tests.
#
#   ./velkaris.sh play   install what is missing, build, stage the run tree, start the game
#   ./velkaris.sh test   the same set-up and the WebAssembly build, then every
#                        test (the web build's among them), the amd64 package
#                        built and checked (build-deb), then every test again
#                        in a sanitizer build (build-asan), then the fuzz targets
#   ./velkaris.sh web    the same set-up, then the WebAssembly build into
#                        build-web/site, served on http://127.0.0.1:8040/
#   ./velkaris.sh server the same set-up, then the score server on
#                        http://127.0.0.1:8041/ with its SQLite database
#                        velkaris-scores.db in the folder it was started from
set -euo pipefail

start_dir=$PWD
cd "$(dirname "$0")"
action=${1:-}
case "$action" in
  play|test|web|server) ;;
  *) echo "usage: $0 play|test|web|server" >&2; exit 2 ;;
esac

packages=(cmake g++ make pkg-config
          libsdl1.2-dev libsdl-mixer1.2-dev libsdl-ttf2.0-dev
          libgif-dev libpng-dev fonts-liberation googletest libgtest-dev libbenchmark-dev python3
          clang libclang-rt-14-dev
          dpkg-dev lintian)
# The web build: Debian's emscripten (dpkg-dev unpacks the libraries' Debian
# sources); its tests play the page in headless Chromium.  The tests of the
# score server's storage need SQLite, libcrypto (SHA-256), libpqxx and
# PostgreSQL's server programs, for the cluster they start; the server
# itself Boost (Beast, Asio) and nlohmann-json.
server_packages=(libsqlite3-dev libssl-dev libpqxx-dev libboost1.74-dev nlohmann-json3-dev)
case "$action" in
  web) packages+=(emscripten) ;;
  test) packages+=(emscripten chromium chromium-driver python3-selenium strace
                   "${server_packages[@]}" postgresql) ;;
  server) packages+=("${server_packages[@]}") ;;
esac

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

# The score server on one machine: SQLite, its verifier a thread of its
# own, the browser build's site when it was built (./velkaris.sh web): the
# public tables page (tables.html) at / and the game at /index.html, which
# then offers to send its games; else the small page of server/site that
# shows the tables.
if [ "$action" = server ]; then
  site=server/site
  [ -f build-web/site/index.html ] && site=build-web/site
  echo "Velkaris score server on http://127.0.0.1:8041/ (Ctrl+C stops it)"
  exec build/server/velkaris-server serve --db "sqlite:$start_dir/velkaris-scores.db" \
       --listen 127.0.0.1:8041 --site "$site" --data build/data
fi

# The WebAssembly build: the libraries from Debian's sources (once: about
# four minutes on two busy cores, the sources fetched with apt-get source),
# then the page in build-web/site and the runner for Node,
# build-web/velkaris-verify.js (about a minute and a half).
export NODE_PATH=/usr/share/nodejs
web/build-libs.sh
cmake -S web -B build-web/game -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/cross/toolchain-web.cmake" \
      -DVELKARIS_RUN_DIR="$PWD/build/data"
cmake --build build-web/game -j "$jobs"
if [ "$action" = web ]; then
  echo "Velkaris on http://127.0.0.1:8040/ (Ctrl+C stops the server)"
  exec python3 -m http.server 8040 --bind 127.0.0.1 --directory build-web/site
fi

# Every test, web_identity and web_browser (the WebAssembly build against
# this one, and the page in headless Chromium) among them.
(cd build && ctest --output-on-failure -j "$jobs")

# The amd64 Debian package as a release makes it, from the run tree staged
# above (tools/release/ci_package.sh): built, unpacked, checked with
# lintian, its data played with and its program started: about two minutes
# with the game compiled afresh, one when build-deb is up to date (measured
# on two busy cores; the CPU time is about 100 s and 11 s).
timeout 900 tools/release/ci_package.sh build

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer
# in a separate build folder; the first report stops the test that made it.
# This build reuses the run tree staged above instead of generating its own.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
      -DVELKARIS_ASSETS=OFF -DVELKARIS_BENCHMARKS=OFF \
      -DVELKARIS_RUN_DIR="$PWD/build/data"
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizers/lsan.supp:print_suppressions=0"
(cd build-asan && ctest --output-on-failure -j "$jobs")

# Every file reader's fuzz target for a short fixed time, from the seed
# corpora in the repository (new inputs go to a scratch folder): a reader
# that a small change made crash on some file fails the run here.
# VELKARIS_FUZZ_SECONDS sets the time per target (30 by default).
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVELKARIS_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
root=$PWD
fuzz_work=$(mktemp -d)
trap 'rm -rf "$fuzz_work"' EXIT
for target in tools/fuzz/corpus/*/; do
  name=$(basename "$target")
  mkdir -p "$fuzz_work/$name"
  echo "fuzzing $name for ${VELKARIS_FUZZ_SECONDS:-30} s"
  (cd "$fuzz_work" && "$root/build-fuzz/tools/fuzz/$name" -max_total_time="${VELKARIS_FUZZ_SECONDS:-30}" \
       -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "$name" "$root/$target" >"$name.log" 2>&1) ||
    { tail -60 "$fuzz_work/$name.log" >&2; echo "fuzz target $name failed; its input is in $fuzz_work" >&2; trap - EXIT; exit 1; }
  grep -E 'stat::number_of_executed_units|DONE' "$fuzz_work/$name.log" || true
done
