#include "ship/flight.h"

#include "core/fixed.h"
#include "core/platform.h"
#include "core/screen.h"
#include "core/random.h"
#include "core/state.h"
#include "gfx/vector_ship.h"
#include "particles/emitters.h"
#include "particles/pool.h"
#include "playfield/foreground.h"
#include "playfield/background.h"
#include "playfield/terrain.h"
#include "audio/sound.h"
#include "records/replay.h"
#include "ship/input.h"
#include "ship/rules.h"
#include "ship/ship.h"

int FramesLeft = 60;

namespace {

const int kClimbLine = 100;
const int kSprayLife = 8;
const int kSprayLifeSlow = 10;
const int kSpecialParticles = 150;
const int kSpecialLife = 25;

// The exhaust is vertex 3 of the outline, (-2, 0) in model space, turned
// and placed by the previous frame's drawing.
void exhaust_float(float* x, float* y) {
    *x = (float)CopyShip.x0 + CopyVList[3].x;
    *y = (float)CopyShip.y0 + CopyVList[3].y;
}

void fire_special() {
    float ex, ey;
    exhaust_float(&ex, &ey);
    int ramp = Prange2(0, 7);
    Start_Particle_Burst_Up(PK_SPAWNER, ramp, kSpecialLife, (int)ex, (int)ey, 0, 0, kSpecialParticles);
    GlobalState.specialCharges -= 1;
}

void set_thrust(float* thrustX, float* thrustY, bool* thrusting) {
    *thrustX = (float)(cos_look2[ship.heading] / 6);
    *thrustY = (float)(sin_look2[ship.heading] / 6);
    *thrusting = true;
}

// The back action's press in play: a press held since the game or the
// playback started, or since it paused the game, counts only once let go.
bool back_pressed() {
    if (!actionBack) {
        backLatch = 0;
        return false;
    }
    return !backLatch;
}

// Turning and thrust from live controls; fills Console_data as it goes.
void live_input(float* thrustX, float* thrustY, bool* thrusting) {
    Console_data = 0;
    if (actionRight) {
        Console_data = actionFine ? INPUT_TURN_RIGHT : (INPUT_TURN_RIGHT | INPUT_TURN_FAST);
        ship.heading += actionFine ? 16 : 32;
    } else if (actionLeft) {
        Console_data = actionFine ? INPUT_TURN_LEFT : (INPUT_TURN_LEFT | INPUT_TURN_FAST);
        ship.heading -= actionFine ? 16 : 32;
    }
    ship.heading &= 1023;

    // Up, which play reads for nothing else, thrusts too on a desktop and
    // in the browser, where players try it first.
    const bool up_thrusts = hostDesktopConventions && actionUp;
    if (actionFire || up_thrusts || GlobalState.gameMode == 3) {
        Console_data |= INPUT_THRUST;
        set_thrust(thrustX, thrustY, thrusting);
    }

    if (actionSpecial) {
        if (!specialLatch && GlobalState.specialCharges > 0 && GlobalState.specialMode == 2) {
            Console_data |= INPUT_SPECIAL;
            fire_special();
            specialLatch = 1;
        }
    } else {
        specialLatch = 0;
    }

    if (back_pressed() && !paused) {
        paused = 1;
        CurrentMenuSelection = 0;
        backLatch = 1;
    }

    if (GlobalState.playMode == 1 && HostRecordingActive()) HostRecordFrame(Console_data);
}

// Turning and thrust from the replay's stored byte; the live controls count
// only for the back control, which leaves the playback.  Returns false when
// the back control ended the playback in this frame.
bool playback_input(float* thrustX, float* thrustY, bool* thrusting) {
    if (tickselapsed < 1) Console_data = HostReadConsoleInput(false, false);
    tickselapsed -= 1;

    const uint8_t in = Console_data;
    if (in & INPUT_TURN_RIGHT)
        ship.heading += (in & INPUT_TURN_FAST) ? 32 : 16;
    else if (in & INPUT_TURN_LEFT)
        ship.heading -= (in & INPUT_TURN_FAST) ? 32 : 16;
    ship.heading &= 1023;

    if (in & INPUT_THRUST) set_thrust(thrustX, thrustY, thrusting);
    if ((in & INPUT_SPECIAL) && GlobalState.specialMode == 2 && GlobalState.specialCharges > 0) fire_special();

    if (back_pressed()) {
        HostEndPlayback();
        HoststopMusic();
        HostLeavePlayback();
        return false;
    }
    return true;
}

// The sums wrap and the conversions saturate: a replay may carry gravity
// words far outside anything the options offer, and its playback must
// still compute defined results.  In range they are the plain operations.
void move_ship(float thrustX, float thrustY) {
    ship.velX = FloatToInt32(thrustX + (float)ship.velX);
    ship.velY = FloatToInt32(thrustY + (float)ship.velY);
    ship.posX = Wrap_Add(ship.posX, ship.velX);
    ship.posY = Wrap_Add(ship.posY, ship.velY);
    // Gravity acts after the move, so from the next frame on.
    ship.velX = Wrap_Add(ship.velX, GlobalState.shipGravityX);
    ship.velY = Wrap_Add(ship.velY, GlobalState.shipGravityY);

    int w2 = ship.width / 2;
    int X = ship.posX >> 16;
    if (X > 320 - w2) {
        ship.posX = (320 - w2) * 65536;
        ship.velX = Wrap_Neg(ship.velX);
        HostLoseLife();
    } else if (X < -w2) {
        ship.posX = 0;
        ship.velX = Wrap_Neg(ship.velX);
        HostLoseLife();
    }

    int Y = ship.posY >> 16;
    if (Y > 240 - ship.height) {
        // The floor bounces the ship without loss or damping.
        ship.posY = (240 - ship.height) * 65536;
        ship.velY = Wrap_Neg(ship.velY);
    } else if (Y < kClimbLine) {
        // Above the climb line the ship is held and the landscape scrolls.
        if (HeightToggle == 0) {
            ship.posY = kClimbLine * 65536;
            HeightToggle = 1;
        } else {
            HeightToggle += 1;
        }
    }

    if (Fixed_Fast_Distance_2D(ship.velX, ship.velY) >= GlobalState.maxSpeed) {
        ship.velX = (int)((double)ship.velX * 0.85);
        ship.velY = (int)((double)ship.velY * 0.85);
    }
    ship.x = ship.posX;
    ship.y = ship.posY;
}

// Ten fading particles out of the exhaust: straight back and along three
// spread headings, alternately at full and three-quarter speed.
void thrust_spray() {
    int s1 = (ship.heading + Prange2(480, 544)) & 1023;
    int s2 = (ship.heading + Prange2(480, 544)) & 1023;
    int s3 = (ship.heading + Prange2(480, 544)) & 1023;
    int r = (ship.heading + 512) & 1023;
    int X, Y;
    HostExhaustPoint(&X, &Y);
    const int one = 65536;
    struct Spray { int life, dx, dy, angle; bool slow; };
    const Spray sprays[10] = {
        {kSprayLife, 0, 0, r, false},       {kSprayLifeSlow, one, 0, r, true},
        {kSprayLife, 0, one, s1, false},    {kSprayLifeSlow, -one, 0, s1, true},
        {kSprayLife, 0, -one, s2, false},   {kSprayLifeSlow, 0, 0, s2, true},
        {kSprayLife, one, 0, s3, false},    {kSprayLifeSlow, 0, one, s3, true},
        {kSprayLife, -one, 0, r, false},    {kSprayLifeSlow, 0, -one, r, true},
    };
    int ramp = GlobalState.thrustColourRange;
    for (const Spray& s : sprays) {
        int xv = 2 * cos_look2[s.angle];
        int yv = 2 * sin_look2[s.angle];
        if (s.slow) {
            xv = (int)((double)xv * 0.75);
            yv = (int)((double)yv * 0.75);
        }
        // A full pool refuses quietly; the remaining starts are still tried.
        Start_Particle(PK_FADE, ramp, s.life, X + s.dx, Y + s.dy, xv, yv);
    }
}

}  // namespace

void HostExhaustPoint(int* x16, int* y16) {
    float ex, ey;
    exhaust_float(&ex, &ey);
    *x16 = FloatToFixed(ex);
    *y16 = FloatToFixed(ey);
}

int HostCheckPlayerCollision() {
    int cx = ((ship.x >> 16) + ship.width / 2) / 2;
    int cy = ((ship.y >> 16) + ship.height / 2) / 2;
    return *TerrainPixelAt(cx, cy) != 0 ? 1 : 0;
}

void HostPlayingStep() {
    if (--FramesLeft <= 0) {
        FramesLeft = 60;
        GlobalState.timeLeft -= 1;
    }
    // A lost life does not stop the step: the ship still moves and sprays.
    if (HostCheckPlayerCollision() == 1 || GlobalState.timeLeft < 1) HostLoseLife();

    float thrustX = 0.0f, thrustY = 0.0f;
    bool thrusting = false;
    if (GlobalState.playMode == 2) {
        // Once back has ended the playback the frame belongs to the menu:
        // a ship moved now could still hit a wall and lose a life, which
        // would bring the next one back as a live game.
        if (!playback_input(&thrustX, &thrustY, &thrusting)) return;
    } else {
        live_input(&thrustX, &thrustY, &thrusting);
    }
    move_ship(thrustX, thrustY);
    if (thrusting) thrust_spray();
}
