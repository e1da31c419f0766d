#!/usr/bin/env bash
# Attract-mode soak: the real game, headless, left on its main menu for a
# long run with replays in several slots, so that playbacks start and end
# over and over while the menus are walked in between.  Built with
# LeakSanitizer (the sanitizer build) the run fails on any leak; in every
# build the resident memory after the last frame must stay within
# --max-growth KiB of what it was when the first playback ended.
#
#   attract_soak.sh --sim PATH --data RUN_TREE [--frames N] [--max-growth KIB]
#
# Prints the figures; exits 0 when the run ended cleanly, at least two
# playbacks ran and the memory stayed flat.
set -euo pipefail

sim=""
data=""
frames=100000
max_growth=1024
while [ $# -gt 0 ]; do
  case "$1" in
    --sim) sim=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --max-growth) max_growth=$2; shift 2 ;;
    *) echo "usage: $0 --sim PATH --data RUN_TREE [--frames N] [--max-growth KIB]" >&2; exit 2 ;;
  esac
done
if [ -z "$sim" ] || [ -z "$data" ]; then
  echo "usage: $0 --sim PATH --data RUN_TREE [--frames N] [--max-growth KIB]" >&2
  exit 2
fi
games=$(cd "$(dirname "$0")/../cross/games" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$data" "$work/tree"
tree=$work/tree

# Five short replays in slots 1..5: the three scripted games of the
# cross-architecture check, an Adrenaline game left to the game alone and
# one flown with another mode's script (slot 0 keeps the last).  Their games
# also fill some high score places.
record() {
  "$sim" run --dir "$tree" --start "$1" --until-game-over ${2:+--keys "$games/$2.keys"} >/dev/null
  cp "$tree/replay0" "$tree/replay$3"
}
record classic classic 1
record arcade arcade 2
record adrenaline adrenaline 3
record adrenaline "" 4
record adrenaline classic 5

# Every 1300 frames a walk over the menu: the cursor moves up and down and
# the replay slot left and right.  Nothing is confirmed, so the run never
# leaves the menus except by attract-mode playbacks, which begin after 1000
# frames without a move; a walk that falls in a playback or on its game-over
# screen does nothing, one in every few falls on the menu.
keys=$work/walk.keys
: >"$keys"
for ((f = 1300; f < frames; f += 1300)); do
  t=$f
  for k in down down down down right left right up up down up up up up; do
    echo "$t $k" >>"$keys"
    echo "$((t + 3))" >>"$keys"
    t=$((t + 6))
  done
done

# In the sanitizer build, AddressSanitizer holds freed memory back in a
# quarantine to catch later use, which would look like growth here: without
# it, what stays resident is what the game keeps.  Leak checking is not
# affected.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"

status=0
"$sim" run --dir "$tree" --frames "$frames" --keys "$keys" --memory "$work/memory" \
    --state "$work/state" >"$work/out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -40 "$work/out" >&2
  echo "attract soak: velkaris-sim exited with status $status" >&2
  exit 1
fi

playbacks=$(awk '$1 == "playbacks" {print $2}' "$work/memory")
first=$(awk '$1 == "rssAfterFirstPlaybackKiB" {print $2}' "$work/memory")
last=$(awk '$1 == "rssAfterLastFrameKiB" {print $2}' "$work/memory")
ran=$(awk '$1 == "frames" {print $2}' "$work/state")
echo "frames $ran, playbacks $playbacks, resident after the first playback $first KiB, after the last frame $last KiB, growth $((last - first)) KiB"
if [ "$ran" != "$frames" ]; then
  echo "attract soak: the run ended after $ran of $frames frames" >&2
  exit 1
fi
if [ "$playbacks" -lt 2 ]; then
  echo "attract soak: only $playbacks playbacks ran" >&2
  exit 1
fi
if [ "$first" -lt 0 ] || [ $((last - first)) -gt "$max_growth" ]; then
  echo "attract soak: resident memory grew by more than $max_growth KiB" >&2
  exit 1
fi
