// The name keyboard's own drawing, without the frame's logic and playfield
// (the whole frame is BM_FrameNameEntry).
#include <benchmark/benchmark.h>

#include "bench_game.h"

#include <string>

#include "screens/name_entry.h"

namespace {

// The keyboard's own drawing: title, name, 28 key labels, two pictures and
// the cursor.
void BM_NameEntryDrawing(benchmark::State& state) {
    std::string dir = BenchStartGame(state);
    if (dir.empty()) return;
    BenchOpenNameEntry();
    BenchStep();
    for (auto _ : state) HostDrawNameEntry();
    BenchStopGame(dir);
}
BENCHMARK(BM_NameEntryDrawing)->Unit(benchmark::kMicrosecond);

}  // namespace
