#include "records/hiscore.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/state.h"
#include "records/replay.h"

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

namespace {

// An entry counts only when it holds at least a whole replay header: a
// shorter file (a copy cut short by an older version, or by two games on
// one folder) is an empty rank, never a score that cannot be beaten.
bool entry_present(const char* path) {
    ReplayHeader h;
    return ReplayReadHeader(path, &h) == 1;
}

}  // namespace

void HiReadEntry(const char* path, int row) {
    if (row < 0 || row >= kHiScoreRows) return;
    HiScoreRow& r = HiScoreTable[row];
    FILE* f = entry_present(path) ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        r.score = 0;
        r.height = 0;
        std::memset(r.name, 0, sizeof r.name);
        std::strcpy(r.name, "EMPTY");
        return;
    }
    // Header: format and seed, then score, height and the 8 name bytes.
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

namespace {

void entry_path(char* buffer, size_t size, const char* dir, const char* mode, const char* skill, int n) {
    std::snprintf(buffer, size, "%s/%s%s%02d", dir, mode, skill, n);
}

}  // namespace

int copy_file(const char* source, const char* destination) {
    FILE* in = std::fopen(source, "rb");
    if (!in) return 0;
    char temporary[512];
    std::snprintf(temporary, sizeof temporary, "%s.tmp", destination);
    FILE* out = std::fopen(temporary, "wb");
    if (!out) {
        std::fclose(in);
        return 0;
    }
    bool ok = true;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (std::fwrite(buffer, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // The whole copy reaches storage before it takes the destination's name.
    ok = std::fflush(out) == 0 && ok;
    ok = fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary, destination) != 0) {
        std::remove(temporary);
        sync();
        return 0;
    }
    sync();
    return 1;
}

void HiShiftEntry(const char* dir, const char* mode, const char* skill, int n) {
    if (n < 2) return;
    char lower[64], upper[64];
    entry_path(lower, sizeof lower, dir, mode, skill, n);
    entry_path(upper, sizeof upper, dir, mode, skill, n - 1);
    std::remove(lower);
    // A missing rank n - 1 fails silently: the gap moves down with the rest.
    std::rename(upper, lower);
    sync();
}

void HiArchiveReplay(const char* dir, const char* mode, const char* skill, int n) {
    char source[16], destination[64];
    ReplaySlotName(source, GlobalState.recordSlot);
    entry_path(destination, sizeof destination, dir, mode, skill, n);
    copy_file(source, destination);
}

int CheckHighScore() {
    static const char* const kModes[3] = {"cl", "ar", "ad"};
    static const char* const kSkills[2] = {"e", "h"};
    const GlobalStateRecord& g = GlobalState;
    if (g.gameMode < 1 || g.gameMode > 3 || g.skillLevel < 0 || g.skillLevel > 1) return 0;
    const char* mode = kModes[g.gameMode - 1];
    const char* skill = kSkills[g.skillLevel];
    const char* const dir = "HiScore";
    HighScoreScreenNum = (g.gameMode - 1) * 2 + g.skillLevel;

    char path[64];
    // An insertion cut short (switched off, or the replay unreadable) leaves
    // its rank empty with the entries below it already moved down.  Taken as
    // a free place, such a gap would give the next game that rank whatever
    // its score, and push out the last entry although the table has room.
    // Moving the entries up over the gaps first (one rename each, so a cut
    // here loses nothing either) keeps every free place below the entries.
    // Only a whole replay of this very game is archived: its header must
    // carry the score and height being placed.  Anything else (no replay,
    // one cut short, another game's) leaves the table as it is.
    char replay[16];
    ReplayHeader own;
    if (!ReplayReadHeader(ReplaySlotName(replay, g.recordSlot), &own) || own.score != g.score ||
        own.height != g.linesClimbed)
        return 0;

    int filled = 0;
    for (int k = 1; k <= kHiScoreRows; ++k) {
        entry_path(path, sizeof path, dir, mode, skill, k);
        if (!file_exists(path)) continue;
        if (!entry_present(path)) {
            // Too short to be an entry: an empty rank, closed like a gap.
            std::remove(path);
            sync();
            continue;
        }
        if (++filled == k) continue;
        char up[64];
        entry_path(up, sizeof up, dir, mode, skill, filled);
        std::rename(path, up);
        sync();
    }

    int rank = 0;
    for (int k = 1; k <= kHiScoreRows && rank == 0; ++k) {
        entry_path(path, sizeof path, dir, mode, skill, k);
        if (!file_exists(path) || HiEntryBeaten(path)) rank = k;
    }
    if (rank == 0) return 0;

    entry_path(path, sizeof path, dir, mode, skill, kHiScoreRows);
    std::remove(path);
    sync();
    for (int k = kHiScoreRows; k > rank; --k) HiShiftEntry(dir, mode, skill, k);
    HiArchiveReplay(dir, mode, skill, rank);
    CurrentMenuSelection = rank - 1;
    return 1;
}
