#!/usr/bin/env bash
# Builds the game's libraries for WebAssembly from Debian's own sources:
# SDL 1.2 (with the browser drivers in web/sdl), SDL_mixer 1.2 (WAV sounds,
# MOD music through libmikmod), FreeType and the TrueType renderer.
#
#   web/build-libs.sh [OUT]     OUT defaults to build-web/libs
#
# The sources are fetched with apt-get source (a deb-src entry for the
# system's Debian archive is added when there is none) into
# build-web/src, with Debian's patches applied.  The result is
# OUT/include/SDL (the headers the game includes as <SDL.h>, <SDL_mixer.h>,
# <SDL_ttf.h>) and OUT/lib/*.a.  Nothing is rebuilt while OUT/lib/done holds
# the checksum of this script and of web/sdl, so a change to either rebuilds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-web/libs}
src=$root/build-web/src
web=$root/web
stamp=$(cat "$0" "$web"/sdl/* | sha256sum | cut -d' ' -f1)
[ "$(cat "$out/lib/done" 2>/dev/null)" = "$stamp" ] && exit 0
export NODE_PATH=/usr/share/nodejs
jobs=2

# SDL_ttf 2.0's source is not in the archive; SDL2_ttf, the same library's
# current version, is built on SDL 1.2 instead (web/sdl/ttf_on_sdl12.h).
packages=(libsdl1.2 sdl-mixer1.2 libmikmod freetype libsdl2-ttf)

if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "build-libs: apt-get source needs a deb-src entry; run this once as root" >&2
    exit 1
  fi
  sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources |
    sed 's/^Types: deb$/Types: deb-src/' > /etc/apt/sources.list.d/debian-src.sources
  apt-get update
fi

mkdir -p "$src"
cd "$src"
for p in "${packages[@]}"; do
  if ! ls -d "$p"*/ >/dev/null 2>&1 && ! ls -d "${p#lib}"*/ >/dev/null 2>&1; then
    apt-get source --download-only "$p"
    dpkg-source --no-check -x "$(ls -t "$p"_*.dsc | head -1)"
  fi
done
sdl=$(ls -d "$src"/libsdl1.2-*/ | head -1)
mixer=$(ls -d "$src"/sdl-mixer1.2-*/ | head -1)
mikmod=$(ls -d "$src"/libmikmod-*/ | head -1)
freetype=$(ls -d "$src"/freetype-*/ | head -1)
ttf=$(ls -d "$src"/libsdl2-ttf-*/ | head -1)

rm -rf "$out"
mkdir -p "$out/include/SDL" "$out/lib" "$out/obj"
cflags=(-O2 -ffp-contract=off -fno-fast-math -w)

# Compiles the C files given after -- into OUT/lib/NAME.a: one emcc per
# half of the list (emcc's own start-up is slow), both at once.
archive() {
  local name=$1; shift
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  local files=() f
  for f in "$@"; do files+=("$PWD/$f"); done
  local half=$(( (${#files[@]} + 1) / 2 ))
  mkdir -p "$out/obj/$name"
  (
    cd "$out/obj/$name"
    emcc "${cflags[@]}" "${args[@]}" -c "${files[@]:0:$half}" &
    [ ${#files[@]} -gt 1 ] && emcc "${cflags[@]}" "${args[@]}" -c "${files[@]:$half}"
    wait $!
  )
  emar rcs "$out/lib/$name.a" "$out/obj/$name"/*.o
}

# --- SDL 1.2 -------------------------------------------------------------
cp "$sdl"/include/*.h "$out/include/SDL/"
cp "$web/sdl/SDL_config.h" "$out/include/SDL/SDL_config.h"
mkdir -p "$sdl/src/video/web" "$sdl/src/audio/web" "$sdl/src/joystick/web"
cp "$web/sdl/SDL_webvideo.c" "$sdl/src/video/web/"
cp "$web/sdl/SDL_webaudio.c" "$sdl/src/audio/web/"
cp "$web/sdl/SDL_webjoystick.c" "$sdl/src/joystick/web/"
# The browser drivers come first in SDL's driver lists.
if ! grep -q WEBAUD_bootstrap "$sdl/src/audio/SDL_audio.c"; then
  sed -i 's/^#if SDL_AUDIO_DRIVER_DUMMY$/#if SDL_AUDIO_DRIVER_WEB\n\t\&WEBAUD_bootstrap,\n#endif\n&/' "$sdl/src/audio/SDL_audio.c"
  sed -i 's/^#if SDL_AUDIO_DRIVER_DUMMY$/#if SDL_AUDIO_DRIVER_WEB\nextern AudioBootStrap WEBAUD_bootstrap;\n#endif\n&/' "$sdl/src/audio/SDL_sysaudio.h"
  sed -i 's/^#if SDL_VIDEO_DRIVER_DUMMY$/#if SDL_VIDEO_DRIVER_WEB\n\t\&WEB_bootstrap,\n#endif\n&/' "$sdl/src/video/SDL_video.c"
  sed -i 's/^#if SDL_VIDEO_DRIVER_DUMMY$/#if SDL_VIDEO_DRIVER_WEB\nextern VideoBootStrap WEB_bootstrap;\n#endif\n&/' "$sdl/src/video/SDL_sysvideo.h"
  # Without threads SDL only opens a device that needs no audio thread; the
  # dummy device (Node, headless) plays nothing, so it needs none.
  perl -0pi -e 's/(We.re ready to rock and roll. :-\) \*\/\n\s*return\()0\)/${1}1)/' "$sdl/src/audio/dummy/SDL_dummyaudio.c"
fi
grep -q 'return(1);' "$sdl/src/audio/dummy/SDL_dummyaudio.c"
(
  cd "$sdl/src"
  archive SDL -I"$out/include/SDL" -- \
    SDL.c SDL_error.c SDL_fatal.c \
    audio/SDL_audio.c audio/SDL_audiocvt.c audio/SDL_mixer.c audio/SDL_wave.c \
    audio/dummy/SDL_dummyaudio.c audio/web/SDL_webaudio.c \
    cdrom/SDL_cdrom.c cpuinfo/SDL_cpuinfo.c \
    $(ls events/*.c) file/SDL_rwops.c \
    joystick/SDL_joystick.c joystick/web/SDL_webjoystick.c \
    $(ls stdlib/*.c) \
    thread/SDL_thread.c thread/generic/SDL_syscond.c thread/generic/SDL_sysmutex.c \
    thread/generic/SDL_syssem.c thread/generic/SDL_systhread.c \
    timer/SDL_timer.c timer/unix/SDL_systimer.c \
    video/SDL_blit.c video/SDL_blit_0.c video/SDL_blit_1.c video/SDL_blit_A.c video/SDL_blit_N.c \
    video/SDL_bmp.c video/SDL_cursor.c video/SDL_gamma.c video/SDL_pixels.c video/SDL_RLEaccel.c \
    video/SDL_stretch.c video/SDL_surface.c video/SDL_video.c video/SDL_yuv.c video/SDL_yuv_sw.c \
    video/dummy/SDL_nullevents.c video/dummy/SDL_nullmouse.c video/dummy/SDL_nullvideo.c \
    video/web/SDL_webvideo.c
)

# --- libmikmod (the MOD player SDL_mixer uses) ---------------------------
emcmake cmake -S "$mikmod" -B "$out/obj/mikmod-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="-ffp-contract=off -w" -DENABLE_SHARED=0 -DENABLE_STATIC=1 -DENABLE_THREADS=0 \
  -DENABLE_DOC=0 -DENABLE_ALSA=0 -DENABLE_OSS=0 -DENABLE_PULSE=0 -DENABLE_SNDIO=0 -DENABLE_SDL=0 \
  -DENABLE_OPENAL=0 -DENABLE_AIFF=0 -DENABLE_WAV=0 -DENABLE_RAW=0 -DENABLE_STDOUT=0 -DENABLE_PIPE=0 \
  -DENABLE_DL=0 -DENABLE_SIMD=0 >/dev/null
cmake --build "$out/obj/mikmod-build" --target mikmod-static -j "$jobs" >/dev/null
cp "$out/obj/mikmod-build/libmikmod.a" "$out/lib/libmikmod.a"
cp "$out/obj/mikmod-build/mikmod.h" "$out/include/" 2>/dev/null || cp "$mikmod/include/mikmod.h" "$out/include/"

# --- SDL_mixer 1.2: WAV sounds and MOD music -----------------------------
cp "$mixer/SDL_mixer.h" "$out/include/SDL/"
(
  cd "$mixer"
  archive SDL_mixer -I"$out/include/SDL" -I"$out/include" -DWAV_MUSIC -DMOD_MUSIC -- \
    mixer.c music.c effect_position.c effect_stereoreverse.c effects_internal.c \
    load_aiff.c load_voc.c wavestream.c music_mod.c dynamic_mod.c
)

# --- FreeType --------------------------------------------------------------
emcmake cmake -S "$freetype" -B "$out/obj/freetype-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="-ffp-contract=off" -DBUILD_SHARED_LIBS=OFF \
  -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON >/dev/null
cmake --build "$out/obj/freetype-build" -j "$jobs" >/dev/null
cp "$out/obj/freetype-build/libfreetype.a" "$out/lib/"

# --- the TrueType renderer, on SDL 1.2 -----------------------------------
# Its surfaces are freed by SDL 1.2, which frees the pixels it was given:
# they are allocated as they are used, without SDL 2's alignment header.
# The colour's alpha is SDL 1.2's `unused` byte.
perl -0pi -e 's/pixels = \(void \*\)\(\(\(uintptr_t\)ptr \+ sizeof\(void \*\) \+ alignment\) & ~alignment\);\n\s*\(\(void \*\*\)pixels\)\[-1\] = ptr;/pixels = ptr;/;
              s/\b(fg|bg)(\.|->)a\b/$1$2unused/g; s/(colors\[\w+\])\.a\b/$1.unused/g' "$ttf/SDL_ttf.c"
grep -q 'pixels = ptr;' "$ttf/SDL_ttf.c"
cp "$ttf/SDL_ttf.h" "$out/include/SDL/SDL_ttf.h"
(
  cd "$ttf"
  archive SDL_ttf -I"$out/include/SDL" -I"$freetype/include" -include "$web/sdl/ttf_on_sdl12.h" -- SDL_ttf.c
)

echo "$stamp" > "$out/lib/done"
echo "build-libs: libraries in $out"
