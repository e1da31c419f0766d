// Picture loading through SDL's BMP reader, then our own use of the result:
// as the menu background (refraction under active ripples, the restore, the
// draw into the playfield) and as both name entry keyboard pictures.
#include <SDL.h>
#include <cstdint>

#include "core/state.h"
#include "fuzz_support.h"
#include "playfield/background.h"
#include "playfield/water.h"
#include "screens/name_entry.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::EnterRunTree(argc, argv);
    fuzz::OpenScreen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* path : {"Images/back0.bmp", "Images/keyback.bmp", "Images/keyok.bmp"})
        fuzz::WriteFile(path, data, size);

    ChangeBackground(1);
    MakeWave(80, 60, 400);
    for (int frame = 0; frame < 3; ++frame) {
        UpdateWaveMap();
        HostDrawBackground();
    }
    RestoreBackgroundDisplay();
    HostDrawBackground();
    FreeBackground();
    ResetWater(true);

    LoadKeyboardPictures();
    GameState = STATE_ENTER_NAME;
    HostDrawNameEntry();
    FreeKeyboardPictures();
    return 0;
}
