#!/usr/bin/env bash
# Runs a cross-built program of build-ARCH/ on this machine under qemu-user,
# with the libraries of its sysroot, from any folder.
#
#   tools/cross/run.sh armel|armhf|arm64 PROGRAM [ARGS...]
#
# PROGRAM is velkaris or velkaris-sim (looked up in build-ARCH/) or a path to
# another program of that architecture.  Relative paths among ARGS stay
# relative to the current folder.  The exit status is the program's.
set -euo pipefail

source "$(dirname "$0")/common.sh"
if [ $# -lt 2 ] || ! cross_arch "$1"; then
  echo "usage: $0 armel|armhf|arm64 PROGRAM [ARGS...]" >&2
  exit 2
fi
program=$2
shift 2
case "$program" in
  */*) ;;
  *) program="$cross_build/$program" ;;
esac
if [ ! -x "$program" ]; then
  echo "no program $program: build it with tools/cross/build.sh $1" >&2
  exit 2
fi
if ! command -v "$cross_qemu" >/dev/null; then
  echo "$cross_qemu is missing: install qemu-user (tools/cross/build.sh $1 does)" >&2
  exit 2
fi

# -L makes the program's loader and its library folders resolve inside the
# sysroot; the library path is set for the emulated program only, never for
# qemu itself.
exec "$cross_qemu" -L "$cross_sysroot" \
  -E "LD_LIBRARY_PATH=/lib/$cross_triple:/usr/lib/$cross_triple:/usr/lib/$cross_triple/pulseaudio" \
  "$program" "$@"
