#!/usr/bin/env bash
# Checks that the WebAssembly build computes exactly what the native build
# computes: the start-up tables, and replays both ways.  The scripted games
# of tools/cross/games are recorded natively and verified in WebAssembly
# under Node (build-web/velkaris-verify.js), and recorded in WebAssembly and
# verified natively; every verification must print the same lines as the
# native verification of the same file, and its frame trace must be the
# recording's, line for line.
#
#   web/check.sh        (the native build is build/, or VELKARIS_NATIVE_BUILD)
#
# Exit status: 0 when everything agrees, 1 on any difference, 77 when there
# is no WebAssembly build (./velkaris.sh web or ./velkaris.sh test make one).
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
native=${VELKARIS_NATIVE_BUILD:-$top/build}
wasm=${VELKARIS_WEB_VERIFY:-$top/build-web/velkaris-verify.js}
games_dir=$top/tools/cross/games

if [ ! -f "$wasm" ]; then
  echo "SKIPPED: no WebAssembly build ($wasm; ./velkaris.sh web makes one)"
  exit 77
fi
if [ ! -x "$native/velkaris-sim" ] || [ ! -d "$native/data/Images" ]; then
  echo "web check: no native build with a staged run tree in $native" >&2
  exit 1
fi
node=$(command -v node || command -v nodejs) || { echo "web check: Node.js is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
native_sim=("$native/velkaris-sim")
wasm_sim=("$node" "$wasm")

fail() {
  echo "DIFFERENT: $*"
  failed=1
}

# A fresh copy of the run tree with default settings (replay slot 0).
fresh_tree() {
  rm -rf "$1"
  mkdir -p "$1" && cp -r "$native/data/." "$1/"
  rm -f "$1/Velkaris.cfg" "$1"/replay? "$1/controls.cfg"
  rm -rf "$1/HiScore"
}

# Plays a game script to its game over with one runner; its replay goes to
# OUT.replay and its frame trace to OUT.trace.
record() {  # script, out, runner...
  local script=$1 out=$2 options
  shift 2
  options=$(sed -n 's/^# velkaris-sim: *//p' "$script" | head -n 1)
  fresh_tree "$out.tree"
  # shellcheck disable=SC2086
  "$@" run --dir "$out.tree" $options --keys "$script" --until-game-over --trace "$out.trace" \
    > "$out.log" 2>&1 || return 1
  cp "$out.tree/replay0" "$out.replay" 2>/dev/null || return 1
  rm -rf "$out.tree"
}

# Verifies a replay with one runner: its lines to OUT, its trace to
# OUT.trace; returns the runner's exit status.
check_replay() {  # replay, out, runner...
  local replay=$1 out=$2
  shift 2
  fresh_tree "$out.tree"
  "$@" verify "$replay" --dir "$out.tree" --trace "$out.trace" > "$out" 2> "$out.log"
  local status=$?
  rm -rf "$out.tree"
  return $status
}

# Verifies a replay with both runners into OUT.by-native and OUT.by-wasm;
# their exit statuses go to native_status and wasm_status.
check_both() {  # replay, out
  check_replay "$1" "$2.by-native" "${native_sim[@]}"
  native_status=$?
  check_replay "$1" "$2.by-wasm" "${wasm_sim[@]}"
  wasm_status=$?
}

started=$SECONDS
"${native_sim[@]}" tables > "$work/native.tables"
"${wasm_sim[@]}" tables > "$work/wasm.tables" 2> "$work/wasm.tables.log"
if [ -s "$work/native.tables" ] && cmp -s "$work/native.tables" "$work/wasm.tables"; then
  echo "tables: $(wc -l < "$work/native.tables") tables bit-identical to native"
else
  diff "$work/native.tables" "$work/wasm.tables" | sed 's/^/  /'
  cat "$work/wasm.tables.log"
  fail "tables"
fi

for script in "$games_dir"/*.keys; do
  name=$(basename "$script" .keys)
  for by in native wasm; do
    if [ $by = native ]; then recorder=("${native_sim[@]}"); else recorder=("${wasm_sim[@]}"); fi
    rec="$work/$by-$name"
    if ! record "$script" "$rec" "${recorder[@]}"; then
      fail "$name: recording it in $by failed"
      tail -n 20 "$rec.log"
      continue
    fi
    # Both runners verify the recording: the same lines, the same status,
    # and the recording's own trace.
    check_both "$rec.replay" "$rec"
    if [ $native_status -ne 0 ] || [ $wasm_status -ne 0 ]; then
      fail "$name recorded in $by: verify exits $native_status natively, $wasm_status in WebAssembly"
      cat "$rec.by-wasm.log" | tail -n 5
    elif ! cmp -s "$rec.by-native" "$rec.by-wasm"; then
      fail "$name recorded in $by: the verifications print different lines"
      diff "$rec.by-native" "$rec.by-wasm" | sed 's/^/  /'
    elif ! cmp -s "$rec.trace" "$rec.by-native.trace" || ! cmp -s "$rec.trace" "$rec.by-wasm.trace"; then
      fail "$name recorded in $by: a playback's trace parts from the recording's"
      diff "$rec.trace" "$rec.by-wasm.trace" | head -n 3
    else
      echo "$name recorded in $by: verified natively and in WebAssembly," \
           "$(sed -n 's/^replayedScore //p' "$rec.by-wasm") points," \
           "$(sed -n 's/^frames //p' "$rec.by-wasm") frames, traces identical"
    fi
  done
  # The same script on the same clock: the same game, frame by frame.
  if [ -f "$work/native-$name.trace" ] && [ -f "$work/wasm-$name.trace" ]; then
    if cmp -s "$work/native-$name.trace" "$work/wasm-$name.trace" && cmp -s "$work/native-$name.replay" "$work/wasm-$name.replay"; then
      echo "$name: the native and WebAssembly games are the same ($(wc -l < "$work/native-$name.trace") frames traced, replay files identical)"
    else
      fail "$name: the native and WebAssembly recordings differ"
      diff "$work/native-$name.trace" "$work/wasm-$name.trace" | head -n 3
    fi
  fi
done

# A file that is not a replay: the same refusal, status 2, both ways.
head -c 100 /dev/urandom | tr '\0-\377' '\377' > "$work/not-a-replay"
check_both "$work/not-a-replay" "$work/bad"
if [ $native_status -ne 2 ] || [ $wasm_status -ne 2 ]; then
  fail "a file that is not a replay: verify exits $native_status natively, $wasm_status in WebAssembly"
else
  echo "not a replay: refused with status 2 both ways"
fi

echo "web check: $((SECONDS - started)) s"
exit $failed
