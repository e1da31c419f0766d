#include "records/hiscore.h"

#include <cstdio>
#include <cstring>

#include "core/state.h"

HiScoreRow HiScoreTable[kHiScoreRows];
int HighScoreScreenNum = 0;

namespace {

// File name formats of the six tables, by HighScoreScreenNum.
const char* const kEntryFormats[6] = {"cle%02d", "clh%02d", "are%02d", "arh%02d", "ade%02d", "adh%02d"};

}  // namespace

int file_exists(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

char* GetHiFileName(char* buffer, int n) {
    if (HighScoreScreenNum < 0 || HighScoreScreenNum > 5) return buffer;
    std::sprintf(buffer, kEntryFormats[HighScoreScreenNum], n);
    return buffer;
}

void HiReadEntry(const char* path, int row) {
    if (row < 0 || row >= kHiScoreRows) return;
    HiScoreRow& r = HiScoreTable[row];
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        r.score = 0;
        r.height = 0;
        std::memset(r.name, 0, sizeof r.name);
        std::strcpy(r.name, "EMPTY");
        return;
    }
    // Header: format and seed, then score, height and the 8 name bytes.  A
    // short file leaves the fields it does not reach as they were.
    uint8_t skip[8];
    if (std::fread(skip, 1, 8, f) == 8 && std::fread(&r.score, 4, 1, f) == 1 &&
        std::fread(&r.height, 4, 1, f) == 1) {
        std::fread(r.name, 1, 8, f);
    }
    r.name[8] = r.name[9] = r.name[10] = r.name[11] = 0;
    std::fclose(f);
}

void HiFillTable() {
    char name[16] = "";
    char path[32];
    for (int rank = 1; rank <= kHiScoreRows; ++rank) {
        std::snprintf(path, sizeof path, "HiScore/%s", GetHiFileName(name, rank));
        HiReadEntry(path, rank - 1);
    }
}

int HiEntryBeaten(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    uint8_t skip[8];
    uint32_t stored = 0;
    bool whole = std::fread(skip, 1, 8, f) == 8 && std::fread(&stored, 4, 1, f) == 1;
    std::fclose(f);
    if (!whole) return 0;
    return stored < GlobalState.score ? 1 : 0;
}

int CheckHighScore() { return 0; }
