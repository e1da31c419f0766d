#include "sim_verify.h"

#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/random.h"
#include "core/state.h"
#include "game/game.h"
#include "gfx/vector_ship.h"
#include "particles/pool.h"
#include "playfield/background.h"
#include "playfield/foreground.h"
#include "playfield/levelscript.h"
#include "playfield/terrain.h"
#include "screens/name_entry.h"
#include "screens/overlays.h"
#include "screens/playback.h"
#include "ship/flight.h"
#include "ship/input.h"
#include "ship/rules.h"
#include "ship/ship.h"

bool ReadReplayInfo(const std::string& path, ReplayInfo* out, std::string* error) {
    // The header and the file's size are checked before any block is read,
    // so a device or a file of any size is refused at once.
    if (const char* why = ReplayCheckFile(path.c_str(), &out->header)) {
        *error = path + ": " + why;
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fseek(f, kReplayHeaderSize, SEEK_SET) != 0) {
        if (f) std::fclose(f);
        *error = "cannot read " + path;
        return false;
    }
    // The frames as a playback reads them: block by block, the unread end of
    // a short block as zero bytes (so a lone last count byte is a pair with
    // input 0), count-0 pairs skipped.  The check above bounds the loop.
    out->recordedFrames = 0;
    unsigned char block[kReplayBlockSize];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
        for (size_t i = 0; i < got; i += 2) out->recordedFrames += block[i];
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool PlayReplay(const std::string& path, bool full, FrameTracer* tracer, PlayResult* out,
                const std::function<void()>& picture, long max_steps, long max_frames) {
    const bool pictures = full && picture;
    if (path.size() >= sizeof replay_filename) return false;
    std::snprintf(replay_filename, sizeof replay_filename, "%s", path.c_str());

    // The start frame: the main menu's logic step samples the controls and
    // starts the playback, which ends that logic step; the frame's drawing
    // follows and leaves the ship's outline that the first thrust leaves from.
    GameState = CurrentGameMenu = STATE_MAIN_MENU;
    paused = 0;
    pauseFrame = 0;
    if (full) SDL_Flip(screenBufferH);
    HostSampleInput();
    if (!HostStartPlayback()) return false;
    if (GameState != STATE_STARTING) full ? game_draw() : game_draw_unseen();
    if (pictures) picture();

    out->frames = 0;
    out->steps = 1;
    while ((GameState == STATE_PLAYING || GameState == STATE_LIFE_LOST) &&
           (max_steps <= 0 || out->steps < max_steps)) {
        const bool play = GameState == STATE_PLAYING && !paused;
        if (play && max_frames > 0 && out->frames >= max_frames) break;
        if (tracer) tracer->Before();
        full ? (void)game_advance() : game_advance_unseen();
        if (tracer) tracer->After();
        if (pictures) picture();
        if (play) ++out->frames;
        ++out->steps;
    }
    out->score = GlobalState.score;
    out->height = GlobalState.linesClimbed;
    return true;
}

namespace {

// What start-up leaves behind that a game reads, directly or through the
// choices it makes: the settings record, both generators (the playback
// seeds the Mersenne Twister, but taus88 picks each level's script, colours
// and music track), the level maps, the ship, the frame loop's state, the
// input latches and the game's timers.  Whatever lives behind a module's
// walls (the particle and frag pools, the water, the background and its
// level script, an open playback) is reset by the game's own functions.
// A game's start resets most of this again; putting all of it back keeps a
// replay's outcome from resting on how thoroughly it does.
struct StartUpState {
    GlobalStateRecord settings;
    uint32_t mt[624];
    int32_t mti;
    uint32_t randstate[3];
    uint16_t level1[kMapPixels], level2[kMapPixels];
    uint16_t terrainEdgeColour, terrainFillColour;
    int32_t heightToggle;
    int framesLeft, gameOverTimer;
    BOB ship;
    Polygon2D copyShip;
    Vertex2D copyVList[kShipVertices];
    int gameState, currentGameMenu, currentMenuSelection, paused, pauseFrame;
    uint8_t consoleData;
    int inputLatch, specialLatch, musicSkipLatch, backLatch, pauseLatch;

    void Keep() {
        settings = GlobalState;
        std::memcpy(this->mt, ::mt, sizeof this->mt);
        mti = ::mti;
        std::memcpy(this->randstate, ::randstate, sizeof this->randstate);
        std::memcpy(level1, Level1, sizeof level1);
        std::memcpy(level2, Level2, sizeof level2);
        terrainEdgeColour = ::terrainEdgeColour;
        terrainFillColour = ::terrainFillColour;
        heightToggle = HeightToggle;
        framesLeft = FramesLeft;
        gameOverTimer = ::gameOverTimer;
        ship = ::ship;
        copyShip = CopyShip;
        std::memcpy(copyVList, CopyVList, sizeof copyVList);
        gameState = GameState;
        currentGameMenu = CurrentGameMenu;
        currentMenuSelection = CurrentMenuSelection;
        paused = ::paused;
        pauseFrame = ::pauseFrame;
        consoleData = Console_data;
        inputLatch = ::inputLatch;
        specialLatch = ::specialLatch;
        musicSkipLatch = ::musicSkipLatch;
        backLatch = ::backLatch;
        pauseLatch = ::pauseLatch;
    }

    void Restore() const {
        // A playback stopped by the frame budget is still open: it ends as
        // closing the program would end it, giving back the player's own
        // skill and gravity.
        game_end_session();
        GlobalState = settings;
        // Empty pools, the title picture with still water and no level
        // script loaded, as start-up leaves them.
        Init_Reset_Particles();
        Init_Reset_Frags();
        FreeLevelScript();
        ChangeBackground(0);
        // The window back at the foot of a first level and no level bonus
        // paid (the flag a game leaves set at line 180), then start-up's
        // maps, colours and generators themselves: InitLevelMaps draws from
        // the generator.
        InitLevelMaps(1);
        std::memcpy(Level1, level1, sizeof level1);
        std::memcpy(Level2, level2, sizeof level2);
        ::terrainEdgeColour = terrainEdgeColour;
        ::terrainFillColour = terrainFillColour;
        HeightToggle = heightToggle;
        FramesLeft = framesLeft;
        ::gameOverTimer = gameOverTimer;
        std::memcpy(::mt, this->mt, sizeof this->mt);
        ::mti = mti;
        std::memcpy(::randstate, this->randstate, sizeof this->randstate);
        ::ship = ship;
        CopyShip = copyShip;
        std::memcpy(CopyVList, copyVList, sizeof copyVList);
        GameState = gameState;
        CurrentGameMenu = currentGameMenu;
        CurrentMenuSelection = currentMenuSelection;
        ::paused = paused;
        ::pauseFrame = pauseFrame;
        Console_data = consoleData;
        ::inputLatch = inputLatch;
        ::specialLatch = specialLatch;
        ::musicSkipLatch = musicSkipLatch;
        ::backLatch = backLatch;
        ::pauseLatch = pauseLatch;
    }
};

}  // namespace

bool NameFromKeyboard(const char (&name)[8]) {
    for (char c : name) {
        if (c == 0) return true;
        bool offered = false;
        for (int k = 0; k < kKeyboardKeys && !offered; ++k)
            offered = k != kKeyDelete && k != kKeyOK && (char)(EnterKeyboard[k].character & 0xFF) == c;
        if (!offered) return false;
    }
    return true;
}

Verdict JudgeReplay(const std::string& path, long max_frames, JudgeDetails* details) {
    static StartUpState start_up;
    static bool kept = false;
    if (kept) {
        start_up.Restore();
    } else {
        start_up.Keep();
        kept = true;
    }

    JudgeDetails local;
    JudgeDetails& d = details ? *details : local;
    d.read = d.played = false;
    d.error.clear();
    Verdict v;
    auto fail = [&v](const char* reason) {
        v.ok = false;
        v.reason = reason;
        return v;
    };

    ReplayHeader h;
    if (const char* why = ReplayCheckFile(path.c_str(), &h)) {
        d.error = path + ": " + why;
        if (why != kReplayNamesNoGame) return fail("unreadable");
        v.mode = h.gameMode;
        v.skill = h.skillLevel;
        return fail(h.gameMode < 1 || h.gameMode > 3 ? "bad mode" : "bad skill");
    }
    v.mode = h.gameMode;
    v.skill = h.skillLevel;
    v.name.assign(h.name, strnlen(h.name, sizeof h.name));
    if (!ReadReplayInfo(path, &d.info, &d.error)) return fail("unreadable");
    d.read = true;
    const bool name_ok = NameFromKeyboard(h.name);
    // A whole game plays exactly the frames its input holds: more than the
    // budget is too long without a frame played.
    if (max_frames > 0 && d.info.recordedFrames > max_frames) {
        d.error = path + ": too long: its input holds " + std::to_string(d.info.recordedFrames) +
                  " frames of play, over the budget of " + std::to_string(max_frames);
        return fail(name_ok ? "too long" : "bad name");
    }

    const auto played_from = std::chrono::steady_clock::now();
    d.played = PlayReplay(path, d.full, d.tracer, &d.result, {}, 0, max_frames);
    d.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - played_from).count();
    if (!d.played) {
        d.error = "the playback of " + path + " was refused";
        return fail("unreadable");
    }
    const PlayResult& r = d.result;
    v.score = r.score;
    v.height = r.height;
    v.frames = r.frames;
    const bool ended = GameState != STATE_PLAYING && GameState != STATE_LIFE_LOST;

    // The name is judged after the playback, which a name does not steer,
    // so that what the game scored is known either way.
    if (!name_ok) return fail("bad name");
    if (!ended) return fail("too long");
    // The recorder stores every frame of play up to the one that ends the
    // game: a whole replay ends exactly where its input does.
    if (r.frames > d.info.recordedFrames) return fail("cut short");
    if (r.frames < d.info.recordedFrames) return fail("extra input");
    if (r.score != h.score) return fail("score differs");
    if (r.height != h.height) return fail("height differs");
    v.ok = true;
    return v;
}
