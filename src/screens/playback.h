// Starting a replay playback: from the main menu's "Replay Game" row, the
// attract mode and the high score screen.
#pragma once

// Plays back the replay at replay_filename, which the caller has checked
// with file_exists.  Returns 1 when the playback started, 0 when the file
// was refused (the caller then does nothing, as for a missing file).
int HostStartPlayback();
