// The real game for whole-frame benchmarks: started with SDL's dummy
// drivers, a virtual clock and scripted controls in a scratch copy of the run
// tree without settings, replays or high scores, so a benchmark never touches
// the player's own.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Starts the game and returns its directory, or "" after reporting the error
// to state.
std::string BenchStartGame(benchmark::State& state);
// Shuts the game down and removes its directory.
void BenchStopGame(const std::string& dir);
// One frame as the loop runs it: the clock advances a frame period, then
// game_advance.
void BenchFrame();
