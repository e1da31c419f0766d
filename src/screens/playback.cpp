#include "screens/playback.h"

#include "audio/sound.h"
#include "core/state.h"
#include "records/replay.h"
#include "ship/input.h"
#include "ship/rules.h"

int HostStartPlayback() {
    // A replay that cannot be opened, has a short header or names a mode or
    // skill the game does not have is refused before anything changes.
    // A device or an oversized file is refused too: it would never end.
    ReplayHeader header;
    if (ReplayCheckFile(replay_filename, &header)) return 0;

    GlobalStateRecord& g = GlobalState;
    // A playback still open (there should be none) ends first, so this one
    // reads its own header and seed.
    HostEndPlayback();
    HostBeginPlayback();
    g.playMode = 2;
    // Loads the replay's settings and seeds the generator; the file is
    // opened again when the first frame of play asks for input.
    HostReadConsoleInput(false, true);
    HostReadConsoleInput(true, false);
    if (g.playMode != 2) {
        // The file went away between the two reads (which ended the
        // playback): nothing started.
        g.playMode = 1;
        return 0;
    }
    HostStartGame();
    inputLatch = 1;
    playChunk(SND_CONFIRM);
    return 1;
}
