# The part of the ARM toolchain files shared by all three architectures; each
# toolchain-ARCH.cmake sets VELKARIS_CROSS_ARCH, VELKARIS_CROSS_TRIPLE and
# VELKARIS_CROSS_PROCESSOR and includes this.
#
# Compiler: Debian's cross compiler for the triple.  Libraries: the private
# sysroot that tools/cross/build.sh fills with Debian's ARM packages (by
# default build-ARCH/sysroot at the top of the repository; -DVELKARIS_SYSROOT
# picks another).  The cross compiler keeps its own C and C++ libraries; the
# sysroot adds SDL, its headers and pkg-config files, and the libraries SDL
# loads.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VELKARIS_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${VELKARIS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELKARIS_CROSS_TRIPLE}-g++)

if(NOT VELKARIS_SYSROOT)
  get_filename_component(VELKARIS_SYSROOT
    "${CMAKE_CURRENT_LIST_DIR}/../../build-${VELKARIS_CROSS_ARCH}/sysroot" ABSOLUTE)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELKARIS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH ${VELKARIS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the sysroot's .pc files and prefixes their paths.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${VELKARIS_SYSROOT}/usr/lib/${VELKARIS_CROSS_TRIPLE}/pkgconfig:${VELKARIS_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VELKARIS_SYSROOT})

# SDL's own dependencies (sound servers, X11, ...) are found by the linker
# in the sysroot, never in this machine's libraries.
set(_velkaris_libdirs
    ${VELKARIS_SYSROOT}/lib/${VELKARIS_CROSS_TRIPLE}
    ${VELKARIS_SYSROOT}/usr/lib/${VELKARIS_CROSS_TRIPLE}
    ${VELKARIS_SYSROOT}/usr/lib/${VELKARIS_CROSS_TRIPLE}/pulseaudio)
string(REPLACE ";" ":" _velkaris_libdirs "${_velkaris_libdirs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_velkaris_libdirs}")

# Debian keeps a few headers per architecture in /usr/include/TRIPLE (such
# as OpenSSL's configuration, which the score server's storage includes):
# the sysroot's copy of that folder is searched, as a native compiler
# searches its own.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${VELKARIS_SYSROOT}/usr/include/${VELKARIS_CROSS_TRIPLE})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${VELKARIS_SYSROOT}/usr/include/${VELKARIS_CROSS_TRIPLE})
