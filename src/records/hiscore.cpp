#include "records/hiscore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/safe_file.h"
#include "core/state.h"
#include "records/replay.h"
#include "records/table_change.h"

HiScoreRow HiScoreTable[kHiScoreRows];
int HighScoreScreenNum = 0;
int HiNewEntryTable = -1;
int HiNewEntryRow = 0;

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

// A rank's header for a table change: 1 read, 0 a free place (no file, or
// one too short), -1 a file that is there but cannot be read just now (an
// I/O error, no descriptor left).  Such a rank is no free place: taking it
// for one would push a real entry out of the table.
int entry_for_change(const char* path, ReplayHeader* h) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return errno == ENOENT ? 0 : -1;
    const bool whole = std::fread(h, 1, sizeof *h, f) == sizeof *h;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return -1;
    return whole ? 1 : 0;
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
        r.empty = true;
        return;
    }
    r.empty = false;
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

int copy_file(const char* source, const char* destination) {
    FILE* in = std::fopen(source, "rb");
    if (!in) return 0;
    char temporary[512];
    std::snprintf(temporary, sizeof temporary, "%s.tmp", destination);
    FILE* out = CreateFresh(temporary);
    if (!out) {
        std::fclose(in);
        return 0;
    }
    bool ok = true;
    char buffer[4096];
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // The whole copy reaches storage before it takes the destination's name.
    if (!ok) {
        DiscardFresh(out, temporary);
        return 0;
    }
    return CommitFresh(out, temporary, destination) ? 1 : 0;
}

int CheckHighScore() {
    static const char* const kPrefixes[6] = {"cle", "clh", "are", "arh", "ade", "adh"};
    const GlobalStateRecord& g = GlobalState;
    if (g.gameMode < 1 || g.gameMode > 3 || g.skillLevel < 0 || g.skillLevel > 1) return 0;
    HighScoreScreenNum = (g.gameMode - 1) * 2 + g.skillLevel;
    const std::string prefix = std::string("HiScore/") + kPrefixes[HighScoreScreenNum];

    // Only a whole replay of this very game is archived: its header must
    // carry the score and height being placed.  Anything else (no replay,
    // one cut short, another game's) leaves the table as it is.
    char replay[16];
    ReplayHeader own;
    if (!ReplayReadHeader(ReplaySlotName(replay, g.recordSlot), &own) || own.score != g.score ||
        own.height != g.linesClimbed)
        return 0;

    // The entries as they stand, best first.  A rank too short to be an
    // entry, or missing between two entries, is a free place: the entries
    // below it close up, so the free places of a table are its last ones.
    std::string entries[kHiScoreRows + 1];
    int count = 0;
    int place = -1;
    // A rank that cannot be read leaves the table as it is.
    for (int k = 1; k <= kHiScoreRows; ++k) {
        const std::string path = TableEntryPath(prefix, k);
        ReplayHeader h;
        const int got = entry_for_change(path.c_str(), &h);
        if (got < 0) return 0;
        if (got == 0) continue;
        if (place < 0 && h.score < g.score) place = count;
        entries[count++] = path;
    }
    if (place < 0) {
        if (count == kHiScoreRows) return 0;
        place = count;
    }
    // The new table: this game at its place, the entries below it one down,
    // the last one pushed out when the table was full.
    std::string next[kHiScoreRows];
    int filled = 0;
    for (int i = 0; i < count + 1 && filled < kHiScoreRows; ++i)
        next[filled++] = i < place ? entries[i] : i == place ? std::string(replay) : entries[i - 1];

    // Every rank that changes is staged, then the change is made at once.
    char changes[kHiScoreRows];
    for (int k = 1; k <= kHiScoreRows; ++k) {
        const std::string path = TableEntryPath(prefix, k);
        if (k > filled) {
            changes[k - 1] = file_exists(path.c_str()) ? RANK_EMPTIES : RANK_KEEPS;
        } else if (next[k - 1] == path) {
            changes[k - 1] = RANK_KEEPS;
        } else if (TableStage(prefix, k, next[k - 1])) {
            changes[k - 1] = RANK_STAGED;
        } else {
            TableDropStaged(prefix);
            return 0;
        }
    }
    if (!TableCommit(prefix, changes)) return 0;
    CurrentMenuSelection = place;
    return 1;
}
