// The WebAssembly runner has no GIF or PNG writer: `render` is refused with
// the status of bad arguments; the native velkaris-sim renders.
#include <cstdio>

#include "sim_render.h"

int RenderReplay(const SimOptions&) {
    std::fprintf(stderr, "velkaris-sim: render is not in this build; use the native velkaris-sim\n");
    return 2;
}
