#include "playfield/terrain.h"

uint16_t Level1[kMapPixels];
uint16_t Level2[kMapPixels];
uint16_t* pCurrentLevel = Level1;
uint16_t* pNextLevel = Level2;
int32_t CurrentLevel = 0;
uint16_t terrainEdgeColour = 0;
uint16_t terrainFillColour = 0;

// Placeholders until the generator lands.
void GenerateLevelMap(int, uint16_t*) {}
void InitLevelMaps(int) {}
