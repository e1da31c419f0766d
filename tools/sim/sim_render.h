// velkaris-sim render: plays a replay headless and keeps its pictures, as an
// animated GIF at the game's 40 frames a second (or every K-th frame at a
// K-th of that) or as numbered PNG files.
#pragma once

#include "sim_options.h"

// Frame 1 is the playback's first picture (the frame that starts it), the
// last is the game-over screen.  PNG files are named frame_NNNNNN.png by
// their frame number.  Returns the exit status: 0 done, 1 when a picture
// could not be written or no frame was in the range, 2 when the replay
// cannot be played.  Writes nothing in the game's directory.
int RenderReplay(const SimOptions& options);
