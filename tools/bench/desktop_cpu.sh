#!/usr/bin/env bash
# The desktop game's share of a processor core in play, at a window scale.
#
#   tools/bench/desktop_cpu.sh [--game build/velkaris] [--data build/data] [--scale 4] [--seconds 20]
#                              [--shot FILE.png] [--perf FILE.data] [--floor]
#
# Starts the real game in a window on a private Xvfb display, starts an
# Arcade game from its menus with the keyboard, then taps thrust (0.1 s in
# every 0.4 s, so the ship hovers and digs) for SECONDS while it reads the
# game's processor time from /proc: the scheduler's nanosecond count for each
# thread, which sees a burst shorter than the 10 ms clock tick that the
# user and system times are counted in.  Prints the share of one core, and
# each thread's share and wake-ups a second (the frame loop first, then the
# sound mixer).  --shot keeps a screenshot taken halfway; --perf samples where
# the time goes (every thread: the frame loop and the sound mixer) with
# perf record, for perf report.  --floor measures sdl_floor.c instead of the
# game, built here with cc: a window of the same size that only sleeps,
# polls, updates a rectangle the size of a frame of play's changes and plays
# one of the game's tunes, the least any game does through SDL.  Needs Xvfb, xdotool
# and (for --shot) ImageMagick's import.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
game=$top/build/velkaris data=$top/build/data scale=4 seconds=20 shot= profile= floor=
while [ $# -gt 0 ]; do
  case "$1" in
    --game) game=$(realpath "$2"); shift 2 ;;
    --data) data=$(realpath "$2"); shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --shot) shot=$2; shift 2 ;;
    --perf) profile=$2; shift 2 ;;
    --floor) floor=1; shift ;;
    *) echo "usage: $0 [--game G] [--data D] [--scale N] [--seconds S]" >&2; exit 2 ;;
  esac
done

display=
for n in $(seq 90 140); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
[ -z "$shot" ] || shot=$(realpath "$shot")
[ -z "$profile" ] || profile=$(realpath "$profile")
scratch=$(mktemp -d /tmp/velkaris-desktop-cpu-XXXXXX)
cleanup() {
  [ -n "${gpid:-}" ] && kill "$gpid" 2>/dev/null || true
  [ -n "${xpid:-}" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
cp -r "$data/." "$scratch/"
rm -rf "$scratch/Velkaris.cfg" "$scratch/HiScore" "$scratch"/replay? "$scratch/desktop.cfg"
if [ -n "$floor" ]; then
  # shellcheck disable=SC2046
  cc -O2 -o "$scratch/sdl_floor" "$top/tools/bench/sdl_floor.c" $(pkg-config --cflags --libs sdl SDL_mixer)
  tunes=("$scratch"/music/*.mod)
  [ -e "${tunes[0]}" ] || { echo "no .mod tune in $data/music" >&2; exit 1; }
  SDL_AUDIODRIVER=dummy "$scratch/sdl_floor" "$scale" "${tunes[0]}" >/dev/null 2>&1 &
  gpid=$! game=$scratch/sdl_floor
  sleep 2
else
  (cd "$scratch" && SDL_AUDIODRIVER=dummy exec "$game" --scale "$scale" --window >/dev/null 2>&1) &
  gpid=$!
fi
for _ in $(seq 100); do xdotool search --name '^Velkaris$' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool mousemove 200 200
key() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; sleep 0.3; }
if [ -z "$floor" ]; then
  sleep 5                 # the title (125 frames, 3.1 s) gives way to the main menu
  key Return              # Start Game
  key Down                # Arcade
  key Return
  sleep 1
fi
# One line per thread: its id, nanoseconds on a processor, and context
# switches (each one a sleep and a wake-up, or a preemption).
threads() {
  kill -0 "$gpid" 2>/dev/null && [ -r "/proc/$gpid/schedstat" ] || { echo "$(basename "$game") is not running" >&2; exit 1; }
  for t in /proc/$gpid/task/*; do
    echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat") $(awk '/ctxt_switches/ {n += $2} END {print n}' "$t/status")"
  done
}
threads > "$scratch/before"
t0=$(date +%s.%N)
if [ -n "$profile" ]; then
  perf record -q -e cpu-clock -F 2000 -g -o "$profile" -p "$gpid" -- sleep "$seconds" >/dev/null 2>&1 &
fi
end=$(echo "$t0 + $seconds" | bc)
half=$(echo "$t0 + $seconds / 2" | bc)
while [ "$(echo "$(date +%s.%N) < $end" | bc)" = 1 ]; do
  xdotool keydown x; sleep 0.1; xdotool keyup x; sleep 0.3
  if [ -n "$shot" ] && [ "$(echo "$(date +%s.%N) > $half" | bc)" = 1 ]; then
    import -window root "$shot"
    shot=
  fi
done
threads > "$scratch/after"
t1=$(date +%s.%N)
# A thread that began or ended meanwhile is in one list only, and its time
# is not counted.
[ "$(cut -d' ' -f1 "$scratch/before")" = "$(cut -d' ' -f1 "$scratch/after")" ] ||
  echo "warning: threads began or ended during the measure; only those alive throughout are counted" >&2
join "$scratch/before" "$scratch/after" | awk -v name="$(basename "$game")" -v scale="$scale" -v t="$(echo "$t1 - $t0" | bc)" '
  { ns += $4 - $2; line[NR] = sprintf("  thread %s: %.2f%% of a core, %.0f wake-ups a second", $1, 100 * ($4 - $2) / 1e9 / t, ($5 - $3) / t) }
  END {
    printf "%s at scale %s in play: %.2f%% of a core over %.1f s\n", name, scale, 100 * ns / 1e9 / t, t
    for (i = 1; i <= NR; ++i) print line[i]
  }'
