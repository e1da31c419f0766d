# 32-bit ARM, hard-float (Debian armhf: ARMv7-A with VFPv3-D16).
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=tools/cross/toolchain-armhf.cmake
# tools/cross/build.sh armhf fills the sysroot and runs this.
set(VELKARIS_CROSS_ARCH armhf)
set(VELKARIS_CROSS_TRIPLE arm-linux-gnueabihf)
set(VELKARIS_CROSS_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
