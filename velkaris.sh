#!/usr/bin/env bash
# Sets up, builds and stages Velkaris, then plays it, serves it or runs its tests.
#
#   ./velkaris.sh play   install what is missing, build the game and stage its
#                        run tree (the CMake target `play`: no tools, tests,
#                        benchmarks or server), start the game
#   ./velkaris.sh test   the same set-up, everything built, and the
#                        WebAssembly build, then every
#                        test (the web build's among them), the amd64 package
#                        built and checked (build-deb), then every test again
#                        in a sanitizer build (build-asan), then the fuzz targets
#   ./velkaris.sh web    the same set-up, the run tree, then the page of the
#                        WebAssembly build into build-web/site, served on
#                        http://127.0.0.1:8040/
#   ./velkaris.sh server the same set-up, the run tree and velkaris-server,
#                        started on http://127.0.0.1:8041/ with its SQLite
#                        database velkaris-scores.db in the folder it was
#                        started from
#
# Options:
#   --port N       web and server: serve on 127.0.0.1:N instead
#   --build-only   play, web and server: build, then stop instead of starting
#
# When another program is running apt-get or dpkg, the install step waits
# for it (up to ten minutes) instead of failing.
set -euo pipefail

start_dir=$PWD
cd "$(dirname "$0")"
usage() {
  echo "usage: $0 play|test|web|server [--port N] [--build-only]" >&2
  exit 2
}
action=${1:-}
case "$action" in
  play|test|web|server) shift ;;
  *) usage ;;
esac
port=
build_only=
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
    --port=*) port=${1#--port=}; shift ;;
    --build-only) build_only=1; shift ;;
    *) usage ;;
  esac
done
case "$action" in
  web) port=${port:-8040} ;;
  server) port=${port:-8041} ;;
  *) [ -z "$port" ] || { echo "$0: --port is for web and server" >&2; exit 2; } ;;
esac
if [ -n "$build_only" ] && [ "$action" = test ]; then
  echo "$0: --build-only is for play, web and server" >&2
  exit 2
fi
if [ -n "$port" ] && ! { [[ $port =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ]; }; then
  echo "$0: --port takes a number from 1 to 65535, not '$port'" >&2
  exit 2
fi

# Says whether 127.0.0.1:PORT can be served on, by a bind as the servers
# make it (with SO_REUSEADDR, so a closed connection's TIME_WAIT does not
# count); when not, prints why ("Address already in use").
port_free() {
  python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError as e:
    print(e.strerror)
    sys.exit(1)' "$1"
}
# Checked before anything is built, so a taken port costs no build, and
# again just before the server starts.
check_port() {
  local why
  if [ -n "$port" ] && command -v python3 >/dev/null && ! why=$(port_free "$port"); then
    echo "$0: cannot serve on 127.0.0.1:$port: $why; choose another port with --port N" >&2
    exit 1
  fi
}
[ -n "$build_only" ] || check_port

# What configuring and building the game need (configuring also looks for
# GoogleTest and Google Benchmark, though playing builds neither).
packages=(cmake g++ make pkg-config
          libsdl1.2-dev libsdl-mixer1.2-dev libsdl-ttf2.0-dev
          libgif-dev libpng-dev fonts-liberation googletest libgtest-dev libbenchmark-dev python3)
# The tests: clang for the fuzz build, dpkg-dev and lintian for the Debian
# package.  The web build: Debian's emscripten (dpkg-dev unpacks the
# libraries' Debian sources); its tests play the page in headless Chromium.
# The tests of the score server's storage need SQLite, libcrypto (SHA-256),
# libpqxx and PostgreSQL's server programs, for the cluster they start; the
# server itself Boost (Beast, Asio) and nlohmann-json.  The server's tests
# also use nginx, socat, Debian's Prometheus client for /usr/bin/python3 and
# systemd-analyze (systemd).
server_packages=(libsqlite3-dev libssl-dev libpqxx-dev libboost1.74-dev nlohmann-json3-dev)
case "$action" in
  web) packages+=(emscripten dpkg-dev) ;;
  test) packages+=(clang libclang-rt-14-dev dpkg-dev lintian
                   emscripten chromium chromium-driver python3-selenium strace
                   "${server_packages[@]}" postgresql
                   nginx socat python3-prometheus-client systemd xvfb) ;;
  server) packages+=("${server_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Another program running apt-get or dpkg (an unattended upgrade, a software
# centre, another terminal) holds their locks.  apt-get update gives up at
# once on the package lists' lock, and apt-get install, given a time-out,
# waits for dpkg's but says so once a second, so both are waited for here
# with one line; the time-out covers a program that takes the lock between
# the wait and apt-get.  The locks are fcntl locks, which /proc/locks lists
# by their files' device (major:minor, in hex) and inode numbers.
apt_wait=600
lists_lock=/var/lib/apt/lists/lock
dpkg_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock)
lock_held() {
  local dev inode key
  read -r dev inode < <(stat -c '%d %i' "$1" 2>/dev/null) || return 1
  printf -v key ' %02x:%02x:%s ' $(( (dev >> 8) & 0xfff )) $(( (dev & 0xff) | ((dev >> 12) & 0xfff00) )) "$inode"
  grep -qF -- "$key" /proc/locks
}
waited=0
wait_for_locks() {
  local lock
  for lock in "$@"; do
    while lock_held "$lock"; do
      if [ $waited -eq 0 ]; then
        echo "Another program is using the package manager (apt-get or dpkg): waiting up to $((apt_wait / 60)) minutes for it to finish..."
      fi
      if [ $waited -ge $apt_wait ]; then
        echo "$0: the package manager is still busy after $((apt_wait / 60)) minutes; try again later" >&2
        exit 1
      fi
      sleep 2
      waited=$((waited + 2))
    done
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    wait_for_locks "$lists_lock"
    # Another program may have taken the lock after all: wait again.
    until apt-get update; do
      lock_held "$lists_lock" || exit 1
      wait_for_locks "$lists_lock"
    done
    wait_for_locks "${dpkg_locks[@]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      -o "DPkg::Lock::Timeout=$apt_wait" "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# serve NAME BANNER COMMAND...: runs a server in the foreground (Ctrl+C
# stops it); when it fails to start or stops with an error, says so in one
# line after its own message.
serve() {
  local name=$1 status=0
  check_port
  echo "$2"
  shift 2
  "$@" || status=$?
  # 130 and 143: stopped by Ctrl+C or SIGTERM, as asked.
  if [ $status -ne 0 ] && [ $status -ne 130 ] && [ $status -ne 143 ]; then
    echo "$0: $name on 127.0.0.1:$port stopped with status $status (its message is above)" >&2
    exit $status
  fi
}

# One configuration for every action; each builds only the targets it needs.
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
case "$action" in
  play) cmake --build build -j "$jobs" --target play ;;
  # The run tree (the verifier plays every upload in it) and the server.
  server) cmake --build build -j "$jobs" --target stage_assets velkaris-server ;;
  # The run tree and the icons, which the page is made from.
  web) cmake --build build -j "$jobs" --target stage_assets ;;
  test) cmake --build build -j "$jobs" ;;
esac

if [ "$action" = play ]; then
  [ -z "$build_only" ] || exit 0
  cd build/data
  exec ../velkaris
fi

# The score server on one machine: SQLite, its verifier a thread of its
# own, the browser build's site when it was built (./velkaris.sh web): the
# public tables page (tables.html) at / and the game at /index.html, which
# then offers to send its games; else the small page of server/site that
# shows the tables.
if [ "$action" = server ]; then
  [ -z "$build_only" ] || exit 0
  site=server/site
  [ -f build-web/site/index.html ] && site=build-web/site
  serve "the score server" "Velkaris score server on http://127.0.0.1:$port/ (Ctrl+C stops it)" \
        build/server/velkaris-server serve --db "sqlite:$start_dir/velkaris-scores.db" \
        --listen "127.0.0.1:$port" --site "$site" --data build/data
  exit 0
fi

# The WebAssembly build: the libraries from Debian's sources (once: about
# four minutes on two busy cores, the sources fetched with apt-get source),
# then the page in build-web/site and, for the tests, the runner for Node,
# build-web/velkaris-verify.js (about a minute and a half).
export NODE_PATH=/usr/share/nodejs
web/build-libs.sh
cmake -S web -B build-web/game -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/cross/toolchain-web.cmake" \
      -DVELKARIS_RUN_DIR="$PWD/build/data"
if [ "$action" = web ]; then
  # The page only: the game (with its data) and the page's own files.
  cmake --build build-web/game -j "$jobs" --target velkaris web_page
  [ -z "$build_only" ] || exit 0
  serve "the web server" "Velkaris on http://127.0.0.1:$port/ (Ctrl+C stops the server)" \
        python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
  exit 0
fi
cmake --build build-web/game -j "$jobs"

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
