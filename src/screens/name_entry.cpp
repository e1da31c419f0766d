#include "screens/name_entry.h"

int nameLength = 0;
int CurrentLetter = 0;
SDL_Surface* KeybackSurface = nullptr;
SDL_Surface* KeyOKSurface = nullptr;

void LoadKeyboardPictures() {}
void FreeKeyboardPictures() {}
void HostNameEntryStep() {}
void HostDrawNameEntry() {}
