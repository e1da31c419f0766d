/*
 * Prepares the process and its files for a fuzz run. EnterRunTree comes first: it fixes up the
 * command line while the starting folder is still current, then moves into a temporary folder, so
 * the relative paths later given to WriteFile and RemoveTree land there. It also selects SDL's
 * dummy drivers, which OpenScreen's SDL_Init depends on. Failures in set-up end the process with a
 * message.
 */
#include "fuzz_support.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/screen.h"

namespace fuzz {

// Turns a path relative to start into an absolute one.
static std::string absolute(const std::string& start, const std::string& path) {
    // An empty path stays empty, so a flag given without a value keeps none.
    if (path.empty() || path[0] == '/') return path;
    return start + "/" + path;
}

void EnterRunTree(int* argc, char*** argv) {
    char here[4096];
    if (!getcwd(here, sizeof here)) {
        std::perror("velkaris fuzz: getcwd");
        std::exit(1);
    }
    // libFuzzer reads its arguments after this returns: rewrite them.
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    bool prefixGiven = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        // Arguments without a dash are corpus paths; argument 0, the program's name, is left as it
        // is.
        if (i > 0 && a[0] != '-') {
            a = absolute(here, a);
        } else {
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                     "-seed_inputs=", "-features_dir=", "-data_flow_trace="}) {
                size_t n = std::strlen(flag);
                if (a.compare(0, n, flag) == 0) a = flag + absolute(here, a.substr(n));
            }
            if (a.compare(0, 17, "-artifact_prefix=") == 0) prefixGiven = true;
        }
        args.push_back(a);
    }
    // libFuzzer puts the file name straight after the prefix, hence the closing slash.
    if (!prefixGiven) args.push_back(std::string("-artifact_prefix=") + here + "/");
    // Pointers are taken only once args is complete, since a push_back may move the strings. Both
    // vectors are static because libFuzzer uses them after the return.
    for (std::string& a : args) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    *argc = (int)args.size();
    *argv = pointers.data();

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkaris-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0]) || chdir(pattern.c_str()) != 0) {
        std::perror("velkaris fuzz: cannot make a run tree");
        std::exit(1);
    }
    for (const char* dir : {"bscript", "Images", "music", "sounds", "HiScore"}) mkdir(dir, 0755);
    // The run tree goes when the run ends normally; after a crash it stays
    // for a look at what the input left behind.
    static std::string tree = pattern;
    // The lambda passed to atexit cannot capture, so the path has to be static.
    std::atexit([] { RemoveTree(tree.c_str()); });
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
    // The screen's own masks give both surfaces its pixel layout.
    BackBufferH = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, f->Rmask, f->Gmask, f->Bmask, 0);
    ForeBufferH = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, f->Rmask, f->Gmask, f->Bmask, 0);
}

void WriteFile(const char* path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        std::abort();
    }
    // An empty file may come with a null data pointer.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

static int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

void RemoveTree(const char* path) {
    // FTW_DEPTH visits a folder after its contents, when remove can delete it; FTW_PHYS removes
    // symbolic links without following them.
    nftw(path, remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace fuzz
