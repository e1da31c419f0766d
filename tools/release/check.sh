#!/usr/bin/env bash
# Checks a release artefact as a player would get it.
#
#   tools/release/check.sh velkaris_V_ARCH.deb RUN_TREE VELKARIS_SIM
#   tools/release/check.sh velkaris-V-console-ARCH.tar.gz RUN_TREE VELKARIS_SIM
#
# RUN_TREE is the staged run tree the artefact was made from (a native
# build's data/) and VELKARIS_SIM a native velkaris-sim.  A package is
# unpacked with dpkg-deb -x into a scratch root and checked with lintian
# (no errors; its warnings are printed), a bundle is unpacked with tar; then
# for both:
#   - the program is there, for the architecture named, and velkaris-sim
#     is not; the data are exactly RUN_TREE's (Images, font, bscript, selfcheck,
#     sounds, music, musicdir.cfg): no file missing, none extra or changed;
#   - a scripted game (tools/cross/games/arcade.keys) played by
#     VELKARIS_SIM in a copy of the unpacked data ends in the same state
#     and screens as in a copy of RUN_TREE;
#   - the unpacked program itself starts under SDL's dummy drivers (an ARM
#     one under qemu-user with the sysroot of tools/cross/build.sh) and is
#     still running after VELKARIS_CHECK_SECONDS (default 4; 15 under
#     qemu): a packaged game finds its data beside /usr/games and makes the
#     player's folder in $HOME/.local/share/velkaris; a bundled one runs in
#     its own folder (start.sh is checked to start it from there).
# Exit status 0 when all holds, 1 otherwise.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
if [ $# -ne 3 ]; then
  echo "usage: $0 ARTEFACT RUN_TREE VELKARIS_SIM" >&2
  exit 2
fi
artefact=$1 run_tree=$(cd "$2" && pwd) sim=$3
name=$(basename "$artefact")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
bad() {
  echo "$name: $*"
  failed=1
}

case "$name" in
  *.deb)
    arch=$(dpkg-deb -f "$artefact" Architecture)
    dpkg-deb -x "$artefact" "$work/root" || { echo "$name: dpkg-deb -x failed"; exit 1; }
    program="$work/root/usr/games/velkaris"
    data="$work/root/usr/share/games/velkaris"
    # Lintian exits non-zero on an error tag (or when it cannot run); it
    # warns about running as root.
    lintian --tag-display-limit 0 "$artefact" 2>&1 | grep -v '^running with root privileges' > "$work/lintian"
    lintian_status=${PIPESTATUS[0]}
    grep -E '^[EW]: ' "$work/lintian" | sed "s/^/  lintian /"
    if [ "$lintian_status" -ne 0 ]; then
      grep -vE '^[EW]: ' "$work/lintian" | head -n 20
      bad "lintian exits with status $lintian_status"
    fi
    echo "$name: lintian: $(grep -c '^E: ' "$work/lintian") errors, $(grep -c '^W: ' "$work/lintian") warnings"
    depends=$(dpkg-deb -f "$artefact" Depends)
    [[ "$depends" == *libsdl1.2debian* ]] || bad "Depends has no SDL: '$depends'"
    for f in usr/share/doc/velkaris/copyright usr/share/doc/velkaris/changelog.gz \
             usr/share/man/man6/velkaris.6.gz usr/share/applications/velkaris.desktop; do
      [ -f "$work/root/$f" ] || bad "no /$f"
    done
    ls "$work"/root/usr/share/icons/hicolor/*/apps/velkaris.png > /dev/null 2>&1 || bad "no icons"
    [ -z "$(find "$work/root" -name 'velkaris-sim*')" ] || bad "velkaris-sim is packaged"
    ;;
  *-console-*.tar.gz)
    arch=${name##*-console-}
    arch=${arch%.tar.gz}
    mkdir -p "$work/card"
    tar -C "$work/card" -xzf "$artefact" || { echo "$name: tar failed"; exit 1; }
    [ "$(ls "$work/card")" = velkaris ] || bad "holds $(ls "$work/card" | tr '\n' ' ')instead of one folder velkaris/"
    program="$work/card/velkaris/velkaris"
    mkdir -p "$work/data"
    (cd "$work/card/velkaris" && cp -r Images font bscript selfcheck sounds music musicdir.cfg "$work/data/") 2>/dev/null
    data="$work/data"
    for f in start.sh copyright; do
      [ -f "$work/card/velkaris/$f" ] || bad "no velkaris/$f"
    done
    [ -x "$work/card/velkaris/start.sh" ] || bad "velkaris/start.sh is not executable"
    # start.sh started from elsewhere runs the program in its own folder.
    mkdir -p "$work/stub/velkaris"
    cp "$work/card/velkaris/start.sh" "$work/stub/velkaris/"
    printf '#!/bin/sh\npwd; echo "$@"\n' > "$work/stub/velkaris/velkaris"
    chmod +x "$work/stub/velkaris/velkaris"
    [ "$(cd / && "$work/stub/velkaris/start.sh" --window)" = "$work/stub/velkaris"$'\n'"--window" ] ||
      bad "start.sh does not run velkaris in its own folder with the arguments given"
    ;;
  *) echo "$name: neither a .deb nor a console bundle" >&2; exit 2 ;;
esac

# The program.
if [ ! -x "$program" ]; then
  bad "no program ${program#"$work"/}"
else
  [ "$(release_elf_arch "$program")" = "$arch" ] || bad "the program is for $(release_elf_arch "$program"), not $arch"
  ! LC_ALL=C readelf -S "$program" | grep -q '\.debug_info' || bad "the program is not stripped"
fi

# The data, file for file.
wanted=(Images font bscript selfcheck sounds music musicdir.cfg)
(cd "$run_tree" && find "${wanted[@]}" -type f | LC_ALL=C sort) > "$work/wanted.list"
(cd "$data" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$work/packed.list" 2>/dev/null
if ! cmp -s "$work/wanted.list" "$work/packed.list"; then
  diff "$work/wanted.list" "$work/packed.list" | grep '^[<>]' | sed 's/^</  missing:/; s/^>/  extra:/' | head -n 20
  bad "the data are not the run tree's files"
fi
changed=0
while IFS= read -r f; do
  [ -f "$data/$f" ] && ! cmp -s "$run_tree/$f" "$data/$f" && changed=$((changed + 1))
done < "$work/wanted.list"
[ $changed -eq 0 ] || bad "$changed data files differ from the run tree's"
echo "$name: $(wc -l < "$work/packed.list") data files, $changed differing from $run_tree"

# A scripted game in the unpacked data and in the run tree.
script="$release_top/tools/cross/games/arcade.keys"
options=$(sed -n 's/^# velkaris-sim: *//p' "$script" | head -n 1)
frames=$(sed -n 's/.*--frames \([0-9]*\).*/\1/p' <<< "$options")
for side in packed reference; do
  tree="$work/game-$side"
  mkdir -p "$tree"
  if [ $side = packed ]; then cp -r "$data/." "$tree/"; else cp -r "${wanted[@]/#/$run_tree/}" "$tree/"; fi
  # shellcheck disable=SC2086
  "$sim" run --dir "$tree" $options --keys "$script" --state "$work/$side.state" \
    --shot "$((frames / 2)):$work/$side.shot1.bmp" --shot "$frames:$work/$side.shot2.bmp" > "$work/$side.log" 2>&1 ||
    { tail -n 5 "$work/$side.log"; bad "the scripted game in the $side data failed"; }
done
if cmp -s "$work/packed.state" "$work/reference.state" && cmp -s "$work/packed.shot1.bmp" "$work/reference.shot1.bmp" &&
   cmp -s "$work/packed.shot2.bmp" "$work/reference.shot2.bmp"; then
  echo "$name: scripted game ($options) in the unpacked data: state and 2 screens as in the run tree"
else
  bad "the scripted game in the unpacked data differs from the run tree's"
fi

# The unpacked program starts and keeps running.
if [ -x "$program" ]; then
  runner=()
  seconds=${VELKARIS_CHECK_SECONDS:-4}
  if [ "$arch" != amd64 ]; then
    release_arch "$arch"
    if [ ! -d "$cross_sysroot" ] || ! command -v "$cross_qemu" > /dev/null; then
      bad "cannot run the $arch program: no $cross_sysroot or $cross_qemu (tools/cross/build.sh $arch)"
      exit 1
    fi
    runner=("$release_top/tools/cross/run.sh" "$arch")
    seconds=${VELKARIS_CHECK_SECONDS:-15}
  fi
  mkdir -p "$work/home"
  (cd "$(dirname "$program")" &&
   env -u XDG_DATA_HOME -u DISPLAY HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
     timeout "$seconds" "${runner[@]}" "$program" > "$work/run.log" 2>&1)
  status=$?
  case "$name" in
    *.deb) folder="$work/home/.local/share/velkaris" ;;
    *) folder="$(dirname "$program")" ;;
  esac
  if [ $status -ne 124 ]; then
    tail -n 5 "$work/run.log"
    bad "the program stopped with status $status within $seconds s"
  elif [[ "$name" != *.deb ]] && [ -e "$work/home/.local" ]; then
    bad "the bundled program wrote to \$HOME instead of its own folder"
  elif [ ! -d "$folder/HiScore" ]; then
    bad "the program ran but made no ${folder#"$work"/}/HiScore: it did not find its data"
  else
    echo "$name: the unpacked program ran for $seconds s ${runner:+under $cross_qemu }in ${folder#"$work"/}"
  fi
fi

[ $failed -eq 0 ] && echo "$name: passed"
exit $failed
