// The real game for whole-frame benchmarks: started with SDL's dummy
// drivers, a virtual clock and scripted controls in a scratch copy of the run
// tree without settings, replays or high scores, so a benchmark never touches
// the player's own.
//
// Every kind of frame the player sees has a benchmark named BM_Frame...; the
// report lists each as a multiple of BM_BlitDoubled, the doubling copy that
// every frame ends with, measured in the same run (bench_main.cpp).
// tools/bench/frame_instructions.py counts their instructions per frame.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Starts the game and returns its directory, or "" after reporting the error
// to state.
std::string BenchStartGame(benchmark::State& state);
// Shuts the game down and removes its directory.
void BenchStopGame(const std::string& dir);
// One measured frame as the loop runs it: the clock advances a frame period,
// then game_advance.  Only the timed loops call it, so that an instruction
// count of its calls is the measured frames alone.
void BenchFrame();
// The same frame, for setting a scene up before the measurement.
void BenchStep();
// Records an Arcade game that hovers and digs on one thrust frame in four,
// climbing slowly through three lives (about 12 900 frames of play), as
// replay0 of the scratch tree.  False if it never ended.
bool BenchRecordLongGame();
// Opens the name keyboard over the menu background with a full
// eight-letter name, nothing held.
void BenchOpenNameEntry();
