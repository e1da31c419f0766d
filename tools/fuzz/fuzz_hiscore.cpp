// The high score entry reader and the insertion over a table of entry files.
// Input: byte 0 picks the table (mode and skill), bytes 1..4 the finished
// game's score, byte 5 its replay slot; then six pieces, each a 16-bit
// little-endian length and that many bytes: the entries of ranks 1..5 and
// the slot's replay (length 0xFFFF: that file is absent).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/state.h"
#include "fuzz_support.h"
#include "records/hiscore.h"
#include "records/replay.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::EnterRunTree(argc, argv);
    return 0;
}

static void check_table() {
    for (const HiScoreRow& r : HiScoreTable)
        if (std::memchr(r.name, 0, sizeof r.name) == nullptr) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    fuzz::RemoveTree("HiScore");
    mkdir("HiScore", 0755);
    Settings_Defaults(&GlobalState);
    GlobalState.gameMode = data[0] % 6 / 2 + 1;
    GlobalState.skillLevel = data[0] % 2;
    std::memcpy(&GlobalState.score, data + 1, 4);
    GlobalState.recordSlot = data[5] % 10;
    HighScoreScreenNum = (GlobalState.gameMode - 1) * 2 + GlobalState.skillLevel;

    char slot[32];
    ReplaySlotName(slot, GlobalState.recordSlot);
    std::remove(slot);
    size_t pos = 6;
    for (int piece = 0; piece < 6 && pos + 2 <= size; ++piece) {
        size_t length = data[pos] | (size_t)data[pos + 1] << 8;
        pos += 2;
        if (length == 0xFFFF) continue;
        if (length > size - pos) length = size - pos;
        char name[16], path[64];
        if (piece < 5) {
            std::snprintf(path, sizeof path, "HiScore/%s", GetHiFileName(name, piece + 1));
        } else {
            std::snprintf(path, sizeof path, "%s", slot);
        }
        fuzz::WriteFile(path, data + pos, length);
        pos += length;
    }

    HiFillTable();
    check_table();
    CheckHighScore();
    HiFillTable();
    check_table();
    return 0;
}
