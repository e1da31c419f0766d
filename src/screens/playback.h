// Starting a replay playback: from the main menu's "Replay Game" row, the
// attract mode and the high score screen.
#pragma once

// Plays back the replay at replay_filename, which the caller has checked
// with file_exists.
void HostStartPlayback();
