/*
 * Scoped objects here take over or copy the game's global state on construction and undo it on
 * destruction, so the order in which a test declares them sets the order of clean-up. The other
 * helpers handle whole program runs: RunTree prepares a private copy of the run directory, RunSim
 * starts the simulator in it through the shell and collects its output, and ReadState turns a
 * state file into a map. Set-up failures in the directory classes throw, while clean-up failures
 * are only reported.
 */
#include "support.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/fixed.h"
#include "core/platform.h"
#include "records/hiscore.h"
#include "ship/input.h"
#include "core/screen.h"
#include "core/random.h"
#include "playfield/background.h"
#include "playfield/foreground.h"
#include "playfield/terrain.h"
#include "core/state.h"

namespace testing_support {

ScratchScreen::ScratchScreen() {
    // The masks give red the top 5 bits, green 6 and blue 5. The alpha mask of 0 means the surface
    // has no alpha channel.
    surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    screenBufferH = surface;
}

ScratchScreen::~ScratchScreen() {
    // Clear the global only while it still points here, or it would dangle after the free below. A
    // pointer that a test has since put in its place is left alone.
    if (screenBufferH == surface) screenBufferH = nullptr;
    SDL_FreeSurface(surface);
}

// Plain values and structs are copied in the initialiser list, arrays in the body because an array
// cannot be initialised from another. A further global needs three things: a member, a copy here
// and a line in the destructor.
SavedGlobals::SavedGlobals()
    : globalState_(GlobalState),
      gameState_(GameState),
      currentLine_(CurrentLine),
      heightToggle_(HeightToggle),
      levelBonusGiven_(levelBonusGiven),
      currentLevelMap_(pCurrentLevel),
      nextLevelMap_(pNextLevel),
      currentLevel_(CurrentLevel),
      terrainEdgeColour_(terrainEdgeColour),
      terrainFillColour_(terrainFillColour),
      foreBuffer_(ForeBufferH),
      backBuffer_(BackBufferH),
      screenBuffer_(screenBufferH),
      bottomSurface_(bottomSurface),
      font_(font),
      backgroundNumber_(backgroundNumber),
      levelScript_(ObjBack),
      mti_(mti),
      currentMenuSelection_(CurrentMenuSelection),
      currentGameMenu_(CurrentGameMenu),
      ship_(ship),
      padDirections_(ControlPadDirections), desktopConventions_(hostDesktopConventions),
      resultHoldFrames_(resultHoldFrames), newEntryTable_(HiNewEntryTable), newEntryRow_(HiNewEntryRow) {
    std::memcpy(controlMap_, ControlMap, sizeof controlMap_);
    // The header writes these array sizes as plain numbers, so a resized global must stop the
    // build here. Otherwise the copies below would take or put back the wrong number of bytes.
    static_assert(sizeof mt_ == sizeof ::mt, "generator state size");
    static_assert(sizeof randstate_ == sizeof ::randstate, "taus88 state size");
    static_assert(sizeof palette_ == sizeof RGBColour_range, "palette size");
    std::memcpy(mt_, ::mt, sizeof mt_);
    std::memcpy(randstate_, ::randstate, sizeof randstate_);
    std::memcpy(palette_, RGBColour_range, sizeof palette_);
}

SavedGlobals::~SavedGlobals() {
    GlobalState = globalState_;
    GameState = gameState_;
    CurrentLine = currentLine_;
    HeightToggle = heightToggle_;
    levelBonusGiven = levelBonusGiven_;
    pCurrentLevel = currentLevelMap_;
    pNextLevel = nextLevelMap_;
    CurrentLevel = currentLevel_;
    terrainEdgeColour = terrainEdgeColour_;
    terrainFillColour = terrainFillColour_;
    ForeBufferH = foreBuffer_;
    BackBufferH = backBuffer_;
    screenBufferH = screenBuffer_;
    bottomSurface = bottomSurface_;
    font = font_;
    backgroundNumber = backgroundNumber_;
    ObjBack = levelScript_;
    std::memcpy(::mt, mt_, sizeof mt_);
    mti = mti_;
    std::memcpy(::randstate, randstate_, sizeof randstate_);
    std::memcpy(RGBColour_range, palette_, sizeof palette_);
    CurrentMenuSelection = currentMenuSelection_;
    CurrentGameMenu = currentGameMenu_;
    ship = ship_;
    std::memcpy(ControlMap, controlMap_, sizeof controlMap_);
    ControlPadDirections = padDirections_;
    hostDesktopConventions = desktopConventions_;
    resultHoldFrames = resultHoldFrames_;
    HiNewEntryTable = newEntryTable_;
    HiNewEntryRow = newEntryRow_;
}

VideoSystem::VideoSystem() {
    // started_ stays false when video was already running or fails to start, so the destructor
    // shuts down only what this object started.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return;
    started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

VideoSystem::~VideoSystem() {
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would be made in the file system's
    // root.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velkaris-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

ScratchDir::~ScratchDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    // A destructor must not throw, so a failed removal only prints a message.
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
    std::ofstream out(file(name), std::ios::binary);
    out << content;
}

std::string ScratchDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    s << in.rdbuf();
    return s.str();
}

RunTree::RunTree() {
    // The trailing "/." copies what is in the directory, hidden files included, rather than
    // creating a subdirectory. The base constructor has already made the target, and its
    // destructor removes it if this constructor throws.
    std::string cmd = std::string("cp -r '") + VELKARIS_RUN_DIR + "/.' '" + path() + "/'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot copy the run tree");
    // A copied run tree must start from defaults, not from a developer's
    // saved settings, replays or high scores.
    std::string clean = "cd '" + path() + "' && rm -rf Velkaris.cfg Velkaris.cfg.tmp replay? replay?.tmp velkaris.lock HiScore controls.cfg desktop.cfg";
    // With -f, files that are absent are no error, so a failure here means a real one.
    if (std::system(clean.c_str()) != 0) throw std::runtime_error("cannot clean the run tree");
}

void RunTree::FillHighScores(const std::string& prefix, uint32_t score) const {
    std::string cmd = "mkdir -p '" + file("HiScore") + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make HiScore");
    for (int rank = 1; rank <= 5; ++rank) {
        // A replay header (format 1, mode and skill from the prefix do not
        // matter to the table) and one empty block.
        std::string entry(52 + 2000, '\0');
        entry[0] = 1;
        // The score goes in at byte 8 in the machine's own byte order: 1000 becomes E8 03 00 00 on
        // a little-endian processor. All five entries get the same score.
        std::memcpy(&entry[8], &score, 4);
        write("HiScore/" + prefix + "0" + std::to_string(rank), entry);
    }
}

int RunSim(const std::string& dir, const std::string& args, std::string* log) {
    std::string out = dir + "/sim.log";
    // The directory is quoted, but args is not, so the shell splits it into separate options. Each
    // run in the same directory overwrites sim.log.
    std::string cmd = std::string(VELKARIS_SIM_PATH) + " run --dir '" + dir + "' " + args + " >'" + out + "' 2>&1";
    int status = std::system(cmd.c_str());
    if (log) {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        *log = s.str();
    }
    // std::system returns a wait status, not the exit code itself, so it has to be unpacked. The
    // -1 cannot be mistaken for an exit code, which lies in 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, std::string> ReadState(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first space separates, so "pos 10 20" stores "10 20" under "pos". A repeated
        // name keeps its last value, and an unreadable file gives an empty map.
        size_t space = line.find(' ');
        if (space == std::string::npos)
            values[line] = "";
        else
            values[line.substr(0, space)] = line.substr(space + 1);
    }
    return values;
}

}  // namespace testing_support
