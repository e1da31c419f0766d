# 64-bit ARM (Debian arm64: ARMv8-A).
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=tools/cross/toolchain-arm64.cmake
# tools/cross/build.sh arm64 fills the sysroot and runs this.
set(VELKARIS_CROSS_ARCH arm64)
set(VELKARIS_CROSS_TRIPLE aarch64-linux-gnu)
set(VELKARIS_CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
