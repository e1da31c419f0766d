#include "records/hiscore.h"

HiScoreRow HiScoreTable[kHiScoreRows];
int HighScoreScreenNum = 0;

void HiFillTable() {}
void HiReadEntry(const char*, int) {}
char* GetHiFileName(char* buffer, int) { return buffer; }
int file_exists(const char*) { return 0; }
int HiEntryBeaten(const char*) { return 0; }
int CheckHighScore() { return 0; }
