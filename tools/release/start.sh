#!/bin/sh
# Starts Velkaris on the console from its own folder, where the game reads
# its pictures, sounds and music and keeps the settings, replays and high
# scores.  The console's own SDL 1.2, SDL_mixer and SDL_ttf are used.
cd "$(dirname "$0")" || exit 1
exec ./velkaris "$@"
