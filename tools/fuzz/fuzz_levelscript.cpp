// The level script reader.  The first byte picks the case: even, the rest is
// one script loaded on its own; odd, the rest is split at NUL bytes into up
// to eight scripts in bscript/, listed like at start-up and each loaded the
// way a level start loads one (picture included).
#include <SDL.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "core/random.h"
#include "fuzz_support.h"
#include "playfield/background.h"
#include "playfield/levelscript.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::EnterRunTree(argc, argv);
    fuzz::OpenScreen();
    return 0;
}

// Reads every colour a loaded script promises, so that a count larger than
// its list shows up as an overflow.
static volatile unsigned colourSum;

static void use_colours() {
    unsigned sum = 0;
    for (int32_t i = 0; i < ObjBack.numColourPairs; ++i)
        sum += ObjBack.edgeColours[i] + ObjBack.fillColours[i];
    for (int32_t i = 0; i < ObjBack.numShipColours; ++i) sum += ObjBack.shipColourList[i];
    colourSum = sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::RemoveTree("bscript");
    mkdir("bscript", 0755);
    const bool directory = data[0] & 1;
    ++data;
    --size;
    if (!directory) {
        fuzz::WriteFile("bscript/one.lev", data, size);
        loadscript_background("bscript/one.lev");
        use_colours();
    } else {
        size_t start = 0;
        for (int n = 0; n < 8 && start <= size; ++n) {
            size_t end = start;
            while (end < size && data[end] != 0) ++end;
            char name[32];
            std::snprintf(name, sizeof name, "bscript/s%d.lev", n);
            fuzz::WriteFile(name, data + start, end - start);
            start = end + 1;
        }
        loadScripts();
        init_genrand(1);
        rand_seed(1, 2, 3);
        for (int i = 0; i < NumBackLevels; ++i) {
            loadscript_background(snames[i]);
            use_colours();
        }
        ChangeBackground(2);
        use_colours();
        HostDrawBackground();
        FreeBackground();
    }
    FreeLevelScript();
    return 0;
}
