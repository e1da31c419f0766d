#!/usr/bin/env bash
# Checks that the ARM builds compute exactly what the native build computes:
# the start-up tables, scripted games of every mode (their final state, their
# terrain maps and the screens they draw), and the replays those games record: a replay recorded
# natively must verify on ARM to the same score, height and frame count, and
# one recorded on ARM natively.  Each ARM build runs under qemu-user.
# Then the release artefacts of each ARM build (tools/release): the arm64
# and armhf Debian packages and the armel and armhf console bundles are made
# from it and checked as a player gets them (tools/release/check.sh: lintian,
# the data, a scripted game in the unpacked data, the unpacked program run
# under qemu-user).
#
#   tools/cross/check.sh [armel|armhf|arm64]...     (default: all three)
#
# The native build is build/ at the top of the repository, or the folder in
# VELKARIS_NATIVE_BUILD; its staged run tree (data/) is what every build
# plays in.  Each ARM build present (build-ARCH/, made by tools/cross/build.sh)
# is first brought up to date with an incremental build, which downloads
# nothing.  An architecture without a build, or without qemu-user, is
# skipped and said so.
#
# Exit status: 0 when every architecture checked agrees with the native
# build, 1 on any difference, 77 when none could be checked at all.
set -uo pipefail

source "$(dirname "$0")/common.sh"
source "$cross_top/tools/release/common.sh"
native=${VELKARIS_NATIVE_BUILD:-$cross_top/build}
games_dir="$cross_top/tools/cross/games"
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=("${cross_all_arches[@]}")

if [ ! -x "$native/velkaris-sim" ] || [ ! -d "$native/data/Images" ]; then
  echo "cross check: no native build with a staged run tree in $native" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
checked=()

note_result() {  # name, 0 = identical
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "DIFFERENT: $1"
  fi
}

# The run options a game script asks for, from its "# velkaris-sim:" line.
game_options() {
  sed -n 's/^# velkaris-sim: *//p' "$1" | head -n 1
}

# Plays one game script in a fresh copy of the run tree; the results go to
# OUT.state, OUT.mapsF (the maps after start-up, halfway and at the end),
# OUT.shotF.bmp (the screen halfway and at the end) and OUT.replay (the
# game's recording, when the build records one).
play() {  # script, out, the runner's command...
  local script=$1 out=$2 options frames tree
  shift 2
  options=$(game_options "$script")
  frames=$(sed -n 's/.*--frames \([0-9]*\).*/\1/p' <<< "$options")
  tree="$out.tree"
  rm -rf "$tree"
  mkdir -p "$tree" && cp -r "$native/data/." "$tree/"
  # shellcheck disable=SC2086
  "$@" run --dir "$tree" $options --keys "$script" --state "$out.state" \
    --maps "0:$out.maps0" --maps "$((frames / 2)):$out.maps1" --maps "$frames:$out.maps2" \
    --shot "$((frames / 2)):$out.shot1.bmp" --shot "$frames:$out.shot2.bmp" \
    > "$out.log" 2>&1
  local status=$? slot
  slot=$(sed -n 's/^recordSlot //p' "$out.state" 2>/dev/null)
  rm -f "$out.replay"
  [ -f "$tree/replay${slot:-0}" ] && cp "$tree/replay${slot:-0}" "$out.replay"
  rm -rf "$tree"
  return $status
}

# Plays a replay back headless in a fresh copy of the run tree; its
# "name value" lines go to OUT and its exit status is returned.
verify() {  # replay, out, the runner's command...
  local replay=$1 out=$2 tree
  shift 2
  tree="$out.tree"
  rm -rf "$tree"
  mkdir -p "$tree" && cp -r "$native/data/." "$tree/"
  "$@" verify "$replay" --dir "$tree" > "$out" 2> "$out.log"
  local status=$?
  rm -rf "$tree"
  return $status
}

value() {  # name, file of "name value" lines
  sed -n "s/^$1 //p" "$2"
}

# The figures a verification compares, on one line.
verified_figures() {  # file
  echo "score $(value replayedScore "$1")/$(value recordedScore "$1")," \
       "height $(value replayedHeight "$1")/$(value recordedHeight "$1")," \
       "frames $(value frames "$1")/$(value recordedFrames "$1") (replayed/recorded)"
}

# 0 when a verification agrees with its recording in score, height and frames.
verified_whole() {  # file
  [ -n "$(value replayedScore "$1")" ] &&
  [ "$(value replayedScore "$1")" = "$(value recordedScore "$1")" ] &&
  [ "$(value replayedHeight "$1")" = "$(value recordedHeight "$1")" ] &&
  [ "$(value frames "$1")" = "$(value recordedFrames "$1")" ]
}

# The ARM builds there are to check.
ready=()
for arch in "${arches[@]}"; do
  cross_arch "$arch" || exit 2
  if [ ! -f "$cross_build/CMakeCache.txt" ] || [ ! -d "$cross_sysroot" ]; then
    echo "skipped $arch: no cross build in $cross_build (make one with tools/cross/build.sh $arch)"
  elif ! command -v "$cross_qemu" >/dev/null; then
    echo "skipped $arch: $cross_qemu is missing (apt-get install qemu-user)"
  elif ! command -v "$cross_triple-g++" >/dev/null; then
    echo "skipped $arch: $cross_triple-g++ is missing (tools/cross/build.sh $arch installs it)"
  else
    ready+=("$arch")
  fi
done
if [ ${#ready[@]} -eq 0 ]; then
  echo "SKIPPED: no ARM build to check (tools/cross/build.sh ARCH makes one)"
  exit 77
fi

# Native results first, once.
if ! "$native/velkaris-sim" tables > "$work/native.tables" || [ ! -s "$work/native.tables" ]; then
  echo "cross check: the native velkaris-sim printed no tables" >&2
  exit 1
fi
games=("$games_dir"/*.keys)
for script in "${games[@]}"; do
  name=$(basename "$script" .keys)
  if ! play "$script" "$work/native-$name" "$native/velkaris-sim"; then
    echo "cross check: the native run of $name failed:" >&2
    cat "$work/native-$name.log" >&2
    exit 1
  fi
done

# Replays: only with a runner that can verify them, and only games that
# ended (a replay is complete once its game is over).
replays=no
usage=$("$native/velkaris-sim" 2>&1)
if grep -q "velkaris-sim verify" <<< "$usage"; then
  replays=yes
  for script in "${games[@]}"; do
    name=$(basename "$script" .keys)
    theirs="$work/native-$name"
    if [ ! -f "$theirs.replay" ]; then
      echo "cross check: the native run of $name recorded no replay" >&2
      exit 1
    fi
    verify "$theirs.replay" "$theirs.verify" "$native/velkaris-sim"
    status=$?
    if [ $status -ne 0 ] || ! verified_whole "$theirs.verify" || [ "$(value recordedScore "$theirs.verify")" = 0 ]; then
      echo "cross check: the native replay of $name does not verify natively (status $status):" >&2
      cat "$theirs.verify" "$theirs.verify.log" >&2
      exit 1
    fi
  done
else
  echo "replays not checked: this velkaris-sim has no 'verify' command"
fi

for arch in "${ready[@]}"; do
  cross_arch "$arch"
  # The package layout, with the native run tree and icons, for the release
  # artefacts below; this compiles nothing anew.
  if ! cmake "$cross_build" -DVELKARIS_INSTALL_GAMES=ON -DVELKARIS_RUN_DIR="$native/data" \
         -DVELKARIS_ICON_DIR="$native/icons" > "$work/$arch-build.log" 2>&1 ||
     ! cmake --build "$cross_build" --target velkaris velkaris-sim -j 2 >> "$work/$arch-build.log" 2>&1; then
    echo "cross check: bringing $cross_build up to date failed:"
    tail -n 30 "$work/$arch-build.log"
    note_result "$arch build" 1
    continue
  fi
  checked+=("$arch")
  runner=("$cross_top/tools/cross/run.sh" "$arch" velkaris-sim)
  started=$SECONDS

  "${runner[@]}" tables > "$work/$arch.tables" 2> "$work/$arch.tables.log"
  if cmp -s "$work/native.tables" "$work/$arch.tables"; then
    echo "$arch tables: $(wc -l < "$work/native.tables") tables bit-identical to native"
    note_result "$arch tables" 0
  else
    diff "$work/native.tables" "$work/$arch.tables" | sed 's/^/  /'
    cat "$work/$arch.tables.log"
    note_result "$arch tables" 1
  fi

  for script in "${games[@]}"; do
    name=$(basename "$script" .keys)
    mine="$work/$arch-$name"
    theirs="$work/native-$name"
    if ! play "$script" "$mine" "${runner[@]}"; then
      echo "$arch $name: the run failed:"
      tail -n 20 "$mine.log"
      note_result "$arch $name" 1
      continue
    fi
    same=0
    if ! cmp -s "$theirs.state" "$mine.state"; then
      echo "$arch $name: state differs (native <, $arch >):"
      diff "$theirs.state" "$mine.state" | sed 's/^/  /'
      same=1
    fi
    for m in maps0 maps1 maps2 shot1.bmp shot2.bmp; do
      if ! cmp -s "$theirs.$m" "$mine.$m"; then
        echo "$arch $name: $m differ: $(cmp "$theirs.$m" "$mine.$m" 2>&1 | head -n 1)"
        same=1
      fi
    done
    [ $same -eq 0 ] && echo "$arch $name ($(game_options "$script")): state ($(wc -l < "$mine.state") values), 3 map snapshots and 2 screens identical"
    note_result "$arch $name" $same
    [ $replays = yes ] || continue

    # The native recording played back on ARM must come out as it does
    # natively, with the recorded score, height and frame count.
    verify "$theirs.replay" "$mine.verify-native" "${runner[@]}"
    status=$?
    if [ $status -eq 0 ] && verified_whole "$mine.verify-native" && cmp -s "$theirs.verify" "$mine.verify-native"; then
      echo "$arch $name: native replay verified on $arch: $(verified_figures "$mine.verify-native")"
      note_result "$arch $name native replay" 0
    else
      echo "$arch $name: native replay on $arch (status $status; native <, $arch >):"
      diff "$theirs.verify" "$mine.verify-native" | sed 's/^/  /'
      tail -n 5 "$mine.verify-native.log"
      note_result "$arch $name native replay" 1
    fi

    # And the other way round: the game recorded on ARM, verified natively.
    if [ ! -f "$mine.replay" ]; then
      echo "$arch $name: the $arch run recorded no replay"
      note_result "$arch $name $arch replay" 1
      continue
    fi
    verify "$mine.replay" "$mine.verify-arm" "$native/velkaris-sim"
    status=$?
    identical=different
    cmp -s "$theirs.replay" "$mine.replay" && identical=byte-identical
    if [ $status -eq 0 ] && verified_whole "$mine.verify-arm" && cmp -s "$theirs.verify" "$mine.verify-arm"; then
      echo "$arch $name: $arch replay ($identical to native's) verified natively: $(verified_figures "$mine.verify-arm")"
      note_result "$arch $name $arch replay" 0
    else
      echo "$arch $name: $arch replay ($identical to native's) verified natively (status $status; native recording <, $arch recording >):"
      diff "$theirs.verify" "$mine.verify-arm" | sed 's/^/  /'
      note_result "$arch $name $arch replay" 1
    fi
  done

  # This build's release artefacts, checked as a player gets them.
  version=$(release_build_version "$cross_build")
  artefacts=()
  [[ " ${release_all_debs[*]} " == *" $arch "* ]] && artefacts+=("deb velkaris_${version}_$arch.deb")
  [[ " ${release_all_consoles[*]} " == *" $arch "* ]] && artefacts+=("console velkaris-$version-console-$arch.tar.gz")
  for artefact in "${artefacts[@]}"; do
    read -r kind file <<< "$artefact"
    if "$cross_top/tools/release/package.sh" "$kind" "$cross_build" "$arch" "$work/$file" > "$work/$file.log" 2>&1 &&
       "$cross_top/tools/release/check.sh" "$work/$file" "$native/data" "$native/velkaris-sim" >> "$work/$file.log" 2>&1; then
      checked="data, game and program checked"
      [ "$kind" = deb ] && checked="$(grep -c '^  lintian W' "$work/$file.log") lintian warnings, $checked"
      echo "$arch $file ($(stat -c %s "$work/$file") bytes): $checked"
      note_result "$arch $file" 0
    else
      sed 's/^/  /' "$work/$file.log" | tail -n 30
      note_result "$arch $file" 1
    fi
    rm -f "$work/$file"
  done
  echo "$arch took $((SECONDS - started)) s"
done

echo "cross check of ${checked[*]:-nothing} against native: $passed passed, $failed failed"
[ $failed -eq 0 ]
