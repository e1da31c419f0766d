#include "fuzz_support.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/screen.h"

namespace fuzz {

void EnterRunTree() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkaris-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0]) || chdir(pattern.c_str()) != 0) {
        std::perror("velkaris fuzz: cannot make a run tree");
        std::exit(1);
    }
    for (const char* dir : {"bscript", "Images", "music", "sounds", "HiScore"}) mkdir(dir, 0755);
}

void OpenScreen() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "velkaris fuzz: SDL_Init: %s\n", SDL_GetError());
        std::exit(1);
    }
    screenBufferH = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
    if (!screenBufferH) {
        std::fprintf(stderr, "velkaris fuzz: SDL_SetVideoMode: %s\n", SDL_GetError());
        std::exit(1);
    }
    const SDL_PixelFormat* f = screenBufferH->format;
    BackBufferH = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, f->Rmask, f->Gmask, f->Bmask, 0);
    ForeBufferH = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, f->Rmask, f->Gmask, f->Bmask, 0);
}

void WriteFile(const char* path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        std::abort();
    }
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

static int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

void RemoveTree(const char* path) {
    nftw(path, remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace fuzz
