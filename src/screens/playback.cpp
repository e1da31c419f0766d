#include "screens/playback.h"

#include "audio/sound.h"
#include "core/state.h"
#include "records/replay.h"
#include "ship/input.h"
#include "ship/rules.h"

int HostStartPlayback() {
    // A replay that cannot be opened, has a short header or names a mode or
    // skill the game does not have is refused before anything changes.
    ReplayHeader header;
    if (!ReplayReadHeader(replay_filename, &header) || !ReplayHeaderPlayable(header)) return 0;

    GlobalStateRecord& g = GlobalState;
    HostSavePlayerSettings();
    g.playMode = 2;
    // Loads the replay's settings and seeds the generator; the file is
    // opened again when the first frame of play asks for input.
    HostReadConsoleInput(false, true);
    HostReadConsoleInput(true, false);
    if (g.playMode != 2) {
        // The file went away between the two reads: nothing started.
        HostRestorePlayerSettings();
        g.playMode = 1;
        return 0;
    }
    HostStartGame();
    inputLatch = 1;
    playChunk(SND_CONFIRM);
    return 1;
}
