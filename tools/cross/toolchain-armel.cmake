# 32-bit ARM, soft-float (Debian armel: ARMv5TE, floating point in software).
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=tools/cross/toolchain-armel.cmake
# tools/cross/build.sh armel fills the sysroot and runs this.
set(VELKARIS_CROSS_ARCH armel)
set(VELKARIS_CROSS_TRIPLE arm-linux-gnueabi)
set(VELKARIS_CROSS_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
