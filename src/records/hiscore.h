// The high score tables: six tables (mode × skill) of five places, each
// place an archived copy of the replay that earned it under HiScore/, named
// by table and rank.  A table is read from the headers of those copies.
#pragma once

#include <cstdint>

struct HiScoreRow {
    uint32_t score;   // 0 for an empty place
    int32_t height;   // linesClimbed of that game; 0 for an empty place
    char name[12];    // the 8 stored name bytes, always terminated; "EMPTY"
    bool empty = false;  // a free place (shown as zeros and "EMPTY")
};

constexpr int kHiScoreRows = 5;

extern HiScoreRow HiScoreTable[kHiScoreRows];
// The table shown on the high score screen: (gameMode - 1) × 2 + skillLevel,
// 0..5.
extern int HighScoreScreenNum;

// The entry the last game made, marked on its table with the desktop's
// conventions: its table (0..5) and row, table -1 when there is none.
extern int HiNewEntryTable;
extern int HiNewEntryRow;

// Reads the five places of table HighScoreScreenNum into HiScoreTable.
void HiFillTable();
// Fills row 0..4 from the entry file at path, or marks it empty.
void HiReadEntry(const char* path, int row);
// Writes the file name (without directory) of rank n of table
// HighScoreScreenNum into buffer and returns it; a table number outside
// 0..5 leaves the buffer unchanged.
char* GetHiFileName(char* buffer, int n);
// 1 when path can be opened for reading, else 0.
int file_exists(const char* path);
// 1 when the entry at path can be read and its score is below the current
// game's score (unsigned; a tie is not beaten), else 0.
int HiEntryBeaten(const char* path);

// After a finished recorded game: 1 when it entered its table (the entries
// below it moved down, its replay archived, CurrentMenuSelection = its row),
// else 0.  Sets HighScoreScreenNum to the game's table either way.  Empty
// ranks between entries, left by an older version's insertion cut short,
// are closed at the same time, so the free places of a table are always
// its last ones.  The table changes in one step, whatever stops it
// (records/table_change.h): a stop leaves the old table or the new one.
int CheckHighScore();
// Copies source to destination byte for byte.  The copy is written under a
// temporary name beside the destination, made new (core/safe_file.h),
// flushed to storage and then renamed into place, so the destination is
// never a cut-short file.  Returns 1 when copied, 0 when not (no
// destination is created then).
int copy_file(const char* source, const char* destination);
