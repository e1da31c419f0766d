# WebAssembly with Debian's emscripten (emcc 3.1.6).
#   web/build-libs.sh
#   cmake -S web -B build-web/game -DCMAKE_TOOLCHAIN_FILE=tools/cross/toolchain-web.cmake
# ./velkaris.sh web runs both.  VELKARIS_WEB_LIBS is where web/build-libs.sh
# put SDL 1.2, SDL_mixer, SDL_ttf, libmikmod and FreeType built for it.
set(ENV{NODE_PATH} /usr/share/nodejs)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
get_filename_component(_velkaris_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(VELKARIS_WEB_LIBS ${_velkaris_root}/build-web/libs CACHE PATH "Libraries built by web/build-libs.sh")
