# Shared by the cross-build scripts: what each ARM architecture is called by
# Debian's cross compiler, by qemu-user and by the repository's build folders.
# Sourced, not run.

cross_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Sets cross_triple, cross_qemu and cross_build (the build folder) for $1,
# or prints the usage and returns 2.
cross_arch() {
  case "${1:-}" in
    armel) cross_triple=arm-linux-gnueabi;   cross_qemu=qemu-arm ;;
    armhf) cross_triple=arm-linux-gnueabihf; cross_qemu=qemu-arm ;;
    arm64) cross_triple=aarch64-linux-gnu;   cross_qemu=qemu-aarch64 ;;
    *) echo "unknown architecture '${1:-}': want armel, armhf or arm64" >&2; return 2 ;;
  esac
  cross_build="$cross_top/build-$1"
  cross_sysroot="$cross_build/sysroot"
}

cross_all_arches=(armel armhf arm64)
